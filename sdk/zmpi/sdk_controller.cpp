/*
 * Provides the lifetime and host binding that module controllers share. The count starts at 1 for
 * the creator, queryInterface adds one, and the release that reaches 0 deletes the object, whose
 * destructor gives back the host.
 */
#include "sdk/zmpi/sdk_controller.h"

namespace ZmpiSdk
{
int32_t Controller::queryInterface(const zmpi::MpGuid& iid, void** out)
{
    if (!out)
        return zmpi::MP_NOSUPPORT;
    *out = nullptr;
    if (iid != zmpi::MP_IID_UNKNOWN && iid != zmpi::MP_IID_CONTROLLER)
        return zmpi::MP_NOSUPPORT;
    *out = static_cast<zmpi::IMpController*>(this);
    addRef();
    return zmpi::MP_OK;
}

int32_t Controller::release()
{
    const int32_t count = --refCount_;
    if (count == 0)
        delete this;
    return count;
}

int32_t Controller::setHost(zmpi::IMpUnknown* host)
{
    zmpi::IMpControllerHost* found = nullptr;
    if (!host || host->queryInterface(zmpi::MP_IID_CONTROLLER_HOST, reinterpret_cast<void**>(&found)) != zmpi::MP_OK ||
        !found)
        return zmpi::MP_NOSUPPORT;
    // A failed lookup has already returned, leaving the previous host and handle untouched.
    if (host_)
        host_->release();
    host_ = found;
    host_->getHandle(moduleHandle_);
    return zmpi::MP_OK;
}

Controller::~Controller()
{
    if (host_)
        host_->release();
}
} // namespace ZmpiSdk
