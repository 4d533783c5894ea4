/*
 * Adapts a callback to the observer interface, wrapping each notification's pointer and size in a
 * view. The creator holds the first reference and gives it up with release; the private destructor
 * rules out a plain delete or an object on the stack.
 */
#pragma once
// A controller-internal observer of one parameter: a callback of (handle,
// field, voice, value). Reference counted; it deletes itself at zero.

#include "sdk/zmpi/controller_interfaces.h"
#include "sdk/core/raw_view.h"

#include <functional>

class ParameterAttachment final : public zmpi::api::IParameterObserver
{
public:
    using Callback = std::function<void(int32_t handle, zmpi::Field field, int32_t voice, RawView value)>;

    explicit ParameterAttachment(Callback callback) : callback_(std::move(callback)) {}

    int32_t setParameter(int32_t handle, ParameterFieldType field, int32_t voice, int32_t size,
                         const void* data) override
    {
        // A negative size becomes an empty view instead of a huge unsigned length.
        if (callback_)
            callback_(handle, field, voice, RawView(data, size > 0 ? static_cast<size_t>(size) : 0));
        return 0;
    }

    int32_t queryInterface(const zmpi::api::Guid* iid, void** out) override
    {
        *out = nullptr;
        if (*iid == IParameterObserver::guid || *iid == zmpi::api::IUnknown::guid)
        {
            *out = static_cast<IParameterObserver*>(this);
            // The pointer handed out carries its own reference, which the caller must release.
            addRef();
            return zmpi::MP_OK;
        }
        return zmpi::MP_NOSUPPORT;
    }
    int32_t addRef() override { return ++count_; }
    int32_t release() override
    {
        // Kept in a local because count_ no longer exists after the delete.
        const int32_t left = --count_;
        if (left == 0)
            delete this;
        return left;
    }

private:
    ~ParameterAttachment() = default;

    Callback callback_;
    int32_t count_ = 1;
};
