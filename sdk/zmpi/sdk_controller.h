#pragma once
// Base of a module's controller part: reference counted, it keeps the host it
// is given and the module handle the host names. Every operation it does not
// override does nothing and succeeds. Message thread.

#include "sdk/zmpi/controller_interfaces.h"

#include <cstdint>

namespace ZmpiSdk
{
class Controller : public zmpi::IMpController
{
public:
    Controller() = default;
    Controller(const Controller&) = delete;
    Controller& operator=(const Controller&) = delete;

    int32_t queryInterface(const zmpi::MpGuid& iid, void** out) override;
    int32_t addRef() override { return ++refCount_; }
    // Destroys the object at 0.
    int32_t release() override;

    int32_t setParameter(int32_t, int32_t, int32_t, const void*, int32_t) override { return 0; }
    // Keeps the host's controller-host face; -2 when it has none.
    int32_t setHost(zmpi::IMpUnknown* host) override;
    int32_t preSaveState() override { return 0; }
    int32_t open() override { return 0; }
    int32_t setPinDefault(int32_t, int32_t, const char*) override { return 0; }
    int32_t setPin(int32_t, int32_t, int32_t, const void*) override { return 0; }
    int32_t notifyPin(int32_t, int32_t) override { return 0; }
    int32_t onDelete() override { return 0; }

    zmpi::IMpControllerHost* getHost() const { return host_; }
    int32_t moduleHandle() const { return moduleHandle_; }

protected:
    virtual ~Controller();

private:
    zmpi::IMpControllerHost* host_ = nullptr;  // one reference held
    int32_t moduleHandle_ = -1;
    int32_t refCount_ = 1;
};
} // namespace ZmpiSdk
