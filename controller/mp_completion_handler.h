#pragma once
// The completion of an asynchronous GUI request (a file dialog): the
// requester keeps the function to run and hands this object to the dialog,
// which calls OnComplete with its result and releases it.

#include "sdk/zmpi/mp_interfaces.h"

#include <cstdint>
#include <functional>
#include <utility>

namespace zmpi_gui
{
inline constexpr zmpi::MpGuid MP_IID_COMPLETION_CALLBACK = {
    0x709582BA, 0x3A7F, 0x4B57, {0x8D, 0x46, 0x5B, 0x55, 0x4C, 0x2D, 0x6E, 0x0A}};

class ICompletionCallback : public zmpi::IMpUnknown
{
public:
    virtual void OnComplete(int32_t result) = 0;
};

// Made with new and a count of one; the last release deletes it.
class MpCompletionHandler final : public ICompletionCallback
{
public:
    MpCompletionHandler() = default;
    explicit MpCompletionHandler(std::function<void(int32_t)> onComplete) : callback(std::move(onComplete)) {}
    MpCompletionHandler(const MpCompletionHandler&) = delete;
    MpCompletionHandler& operator=(const MpCompletionHandler&) = delete;

    int32_t queryInterface(const zmpi::MpGuid& iid, void** out) override;
    int32_t addRef() override { return ++count_; }
    int32_t release() override;
    // Runs the callback; without one nothing happens (a dialog that answers
    // late, after its requester let go, is not an error).
    void OnComplete(int32_t result) override;

    std::function<void(int32_t)> callback;

private:
    ~MpCompletionHandler() = default;
    int32_t count_ = 1;
};
} // namespace zmpi_gui
