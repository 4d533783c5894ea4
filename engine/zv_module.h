#pragma once
// What the engine core needs of the graph's modules, pins, containers and
// patch automators. The module framework's `ug_base`, `UPlug`, `ug_container`
// and `ug_patch_automator` derive from these and add their own behaviour;
// the engine reaches them only through what is declared here.

#include <cstdint>
#include <vector>

#include "engine/event_processor.h"
#include "sdk/core/plug_data_type.h"

class IDspPatchManager;
class IZvContainer;
class Module_Info;
class ZvModule;
struct my_VstTimeInfo;

enum EDirection : int32_t
{
    DR_IN = 0,
    DR_OUT = 1,
};

// Plug flag bits read by the engine core.
constexpr int32_t PF_PENDING_CHANGE = 0x0020;
constexpr int32_t PF_PARAMETER = 0x0080;
constexpr int32_t PF_HOST_CONTROL = 0x0100;
constexpr int32_t PF_POLYPHONIC = 0x0400;
constexpr int32_t PF_SECONDARY_SETTER = 0x0800;
constexpr int32_t PF_VOICE_HOST_CONTROL = 0x1000;

// Base of every pin of the graph (`UPlug`).
class ZvPlug
{
public:
    ZvPlug(ZvModule* owner, EDirection direction, EPlugDataType datatype)
        : owner(owner), direction(direction), datatype(datatype)
    {
    }
    virtual ~ZvPlug() = default;
    ZvPlug(const ZvPlug&) = delete;
    ZvPlug& operator=(const ZvPlug&) = delete;

    // Gives this plug and every plug connected to it the buffer.
    virtual void AssignBuffer(float* buffer);

    ZvModule* UG() const { return owner; }
    bool isOutput() const { return direction == DR_OUT; }

    ZvModule* owner;
    int16_t plugIndex = -1;
    EDirection direction;
    EPlugDataType datatype;
    float* buffer = nullptr;
    std::vector<ZvPlug*> connections; // in connection order, not owned
    int32_t flags = 0;
};

// Base of every engine module (`ug_base`).
class ZvModule : public EventProcessor
{
public:
    ZvModule() = default;
    ~ZvModule() override;

    // Lists the module with its audio master and posts graph start at time 0.
    virtual int Open();
    virtual void Close();
    // Type 17 runs the delayed call; the framework handles the rest.
    void HandleEvent(ZorvaneEvent* e) override;
    virtual void BypassRedundentModules(int /*voice*/) {}
    virtual int getReportedSelfLatency() const { return latency; }
    // The patch manager that holds this module's parameters.
    virtual IDspPatchManager* get_patch_manager();

    // Appends the plug (taking ownership) and sets its index.
    void AddPlug(ZvPlug* plug);
    ZvPlug* plug(int index) const
    {
        return index >= 0 && index < static_cast<int>(plugs.size()) ? plugs[static_cast<size_t>(index)]
                                                                     : nullptr;
    }
    // Suspends the module when nothing is pending for it.
    void SleepMode();

    std::vector<ZvPlug*> plugs; // owned; a plug's index is its position
    IZvContainer* parentContainer = nullptr;
    IZvContainer* parameterContainer = nullptr;
    ZvModule* parentModule = nullptr; // enclosing inline container or oversampler
    Module_Info* moduleInfo = nullptr;
    int32_t voiceNumber = -1;
    int32_t latency = 0;
    ZvModule* cloneOf = this;
    ZvModule* nextClone = nullptr;
    ZvModule* cpuParent = nullptr;
};

// What the engine asks of a container (`ug_container`, which is also a module).
class IZvContainer
{
public:
    virtual ZvModule* containerModule() = 0;
    virtual IDspPatchManager* get_patch_manager() = 0;
    // A time on the clock of container `from` converted to this one's clock.
    virtual int64_t CalculateOversampledTimestamp(IZvContainer* from, int64_t time) = 0;

protected:
    ~IZvContainer() = default;
};

// What the engine asks of a patch automator (`ug_patch_automator`).
class IZvPatchAutomator
{
public:
    virtual void UpdateTempo(my_VstTimeInfo* timeInfo) = 0;
    // The container whose patch manager the automator serves.
    virtual IZvContainer* automatorContainer() = 0;

protected:
    ~IZvPatchAutomator() = default;
};
