#pragma once
// Controller parts of modules, beside the plug-in's controller: each child
// reaches the controller through its own ControllerHost, and parameter changes
// reach the children registered under the parameter's module handle.

#include "sdk/core/reference_count.h"
#include "sdk/zmpi/controller_interfaces.h"
#include "sdk/zmpi/mp_shared_ptr.h"

#include <memory>
#include <utility>
#include <vector>

class MpController;

class ControllerHost : public zmpi::IMpControllerHost
{
public:
    ControllerHost(MpController* owner, int32_t handle, zmpi_sdk::mp_shared_ptr<zmpi::IMpController> child);

    // The host lives as long as its manager entry; counting is a formality.
    int32_t queryInterface(const zmpi::MpGuid& iid, void** out) override;
    int32_t addRef() override { return 1; }
    int32_t release() override { return 1; }

    int32_t getHandle(int32_t& handle) override;
    int32_t setParameter(int32_t handle, int32_t field, int32_t voice, const void* data, int32_t size) override;
    // Sends the child the field's value of every voice of the parameter.
    int32_t updateParameter(int32_t handle, int32_t field, int32_t voice) override;
    int32_t getParameterHandle(int32_t moduleHandle, int32_t moduleParamId) override;
    int32_t getParameterModuleAndParamId(int32_t handle, int32_t* moduleHandle, int32_t* moduleParamId) override;
    int32_t setLatency(int32_t) override { return 0; }
    // *out = a new iterator (one reference) that walks nothing.
    int32_t createControllerIterator(zmpi::IMpControllerIterator** out) override;
    // Not supported.
    int32_t pinTransmit(int32_t, int32_t, int64_t, const void*) override { return -1; }

    zmpi::IMpController* child() const { return child_.get(); }
    int32_t handle() const { return handle_; }

private:
    zmpi_sdk::mp_shared_ptr<zmpi::IMpController> child_;
    int32_t handle_;
    MpController* owner_;
};

// The controllers a child could walk: this plug-in hands out none.
class ControllerIterator final : public zmpi::IMpControllerIterator
{
public:
    int32_t queryInterface(const zmpi::MpGuid& iid, void** out) override;
    int32_t addRef() override { return references_.add(); }
    int32_t release() override { return references_.release(this); }
    int32_t getCount() override { return 0; }
    int32_t first() override { return 0; }
    int32_t next() override { return 0; }
    int32_t getCurrent(zmpi::IMpControllerIteratorItem**) override { return 0; }

private:
    friend class vt::ReferenceCount;
    ~ControllerIterator() = default;
    vt::ReferenceCount references_;
};

class ControllerManager : public zmpi::api::IParameterObserver
{
public:
    explicit ControllerManager(MpController* owner) : owner_(owner) {}
    ControllerManager(const ControllerManager&) = delete;
    ControllerManager& operator=(const ControllerManager&) = delete;

    // Takes a reference to the child and gives it its host.
    void addController(int32_t handle, zmpi_sdk::mp_shared_ptr<zmpi::IMpController> controller);

    // Passes the change to the children of the parameter's module.
    int32_t setParameter(int32_t handle, ParameterFieldType field, int32_t voice, int32_t size,
                         const void* data) override;

    // The owner controls the lifetime; counting is a formality.
    int32_t queryInterface(const zmpi::api::Guid* iid, void** out) override;
    int32_t addRef() override { return 1; }
    int32_t release() override { return 1; }

    std::vector<std::pair<int32_t, std::unique_ptr<ControllerHost>>> children;

private:
    MpController* owner_;
};
