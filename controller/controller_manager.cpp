/*
 * Connects the child controllers of modules with the plug-in's controller in both directions. A
 * child's parameter calls arrive at its own host, which forwards them to the owner; a parameter
 * change is mapped to its module handle and passed to the children stored under it. Both ways need
 * the owner to outlive these objects, since they hold plain pointers to it.
 */
#include "controller/controller_manager.h"

#include "controller/mp_controller.h"

namespace
{
// Hands a child the values of a parameter in the older observer order.
class LegacyObserverAdapter : public zmpi::api::IParameterObserver
{
public:
    explicit LegacyObserverAdapter(zmpi::IMpController* child) : child_(child) {}

    int32_t setParameter(int32_t handle, ParameterFieldType field, int32_t voice, int32_t size,
                         const void* data) override
    {
        // Size and data change places here; the child takes the data first.
        child_->setParameter(handle, static_cast<int32_t>(field), voice, data, size);
        return 0;
    }
    int32_t queryInterface(const zmpi::api::Guid*, void** out) override
    {
        *out = nullptr;
        return zmpi::MP_NOSUPPORT;
    }
    int32_t addRef() override { return 1; }
    int32_t release() override { return 1; }

private:
    zmpi::IMpController* child_;
};
} // namespace

ControllerHost::ControllerHost(MpController* owner, int32_t handle, zmpi_sdk::mp_shared_ptr<zmpi::IMpController> child)
    : child_(std::move(child)), handle_(handle), owner_(owner)
{
}

int32_t ControllerHost::queryInterface(const zmpi::MpGuid& iid, void** out)
{
    *out = nullptr;
    if (iid == zmpi::MP_IID_UNKNOWN || iid == zmpi::MP_IID_CONTROLLER_HOST)
    {
        *out = static_cast<zmpi::IMpControllerHost*>(this);
        return zmpi::MP_OK;
    }
    return zmpi::MP_NOSUPPORT;
}

int32_t ControllerHost::createControllerIterator(zmpi::IMpControllerIterator** out)
{
    if (!out)
        return zmpi::MP_FAIL;
    *out = new ControllerIterator();
    return zmpi::MP_OK;
}

int32_t ControllerIterator::queryInterface(const zmpi::MpGuid& iid, void** out)
{
    *out = nullptr;
    if (iid == zmpi::MP_IID_UNKNOWN || iid == zmpi::MP_IID_CONTROLLER_ITERATOR)
    {
        *out = static_cast<zmpi::IMpControllerIterator*>(this);
        // Unlike the host, whose count is fixed, the iterator is counted, so each pointer handed
        // out needs its own release.
        addRef();
        return zmpi::MP_OK;
    }
    return zmpi::MP_NOSUPPORT;
}

int32_t ControllerHost::getHandle(int32_t& handle)
{
    handle = handle_;
    return 0;
}

int32_t ControllerHost::setParameter(int32_t handle, int32_t field, int32_t voice, const void* data, int32_t size)
{
    // A negative size becomes 0; cast directly, it would turn into a huge length.
    owner_->setParameterValue(RawView(data, size > 0 ? static_cast<size_t>(size) : 0), handle,
                              static_cast<zmpi::FieldType>(field), voice);
    return 0;
}

int32_t ControllerHost::updateParameter(int32_t handle, int32_t field, int32_t)
{
    // The adapter lives on the stack for this one call, so the owner must not keep the pointer.
    LegacyObserverAdapter adapter(child_.get());
    owner_->initializeGui(&adapter, handle, static_cast<zmpi::Field>(field));
    return 0;
}

int32_t ControllerHost::getParameterHandle(int32_t moduleHandle, int32_t moduleParamId)
{
    return owner_->getParameterHandle(moduleHandle, moduleParamId);
}

int32_t ControllerHost::getParameterModuleAndParamId(int32_t handle, int32_t* moduleHandle, int32_t* moduleParamId)
{
    return owner_->getParameterModuleAndParamId(handle, moduleHandle, moduleParamId);
}

void ControllerManager::addController(int32_t handle, zmpi_sdk::mp_shared_ptr<zmpi::IMpController> controller)
{
    // The host gets a copy of the pointer because controller, which must not be null, is used
    // again below. raw is taken before the move empties host, and stays valid when children grows,
    // since the vector moves the unique_ptr and not the host.
    auto host = std::make_unique<ControllerHost>(owner_, handle, controller);
    ControllerHost* raw = host.get();
    children.emplace_back(handle, std::move(host));
    controller->setHost(raw);
}

int32_t ControllerManager::setParameter(int32_t handle, ParameterFieldType field, int32_t voice, int32_t size,
                                        const void* data)
{
    int32_t moduleHandle = -1;
    int32_t moduleParamId = -1;
    // A handle the owner cannot map to a module is skipped and still answers 0.
    if (owner_->getParameterModuleAndParamId(handle, &moduleHandle, &moduleParamId) != 0)
        return 0;
    // Several children may share a module handle, and each gets the change. None may add a
    // controller from its setParameter: growing children would invalidate this loop.
    for (auto& [childHandle, host] : children)
        if (childHandle == moduleHandle)
            host->child()->setParameter(handle, static_cast<int32_t>(field), voice, data, size);
    return 0;
}

int32_t ControllerManager::queryInterface(const zmpi::api::Guid* iid, void** out)
{
    *out = nullptr;
    if (*iid == IParameterObserver::guid || *iid == zmpi::api::IUnknown::guid)
    {
        *out = static_cast<IParameterObserver*>(this);
        return zmpi::MP_OK;
    }
    return zmpi::MP_NOSUPPORT;
}
