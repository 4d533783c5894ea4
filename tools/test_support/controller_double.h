#pragma once
// A concrete controller for tests: the queue to the engine (its size chosen
// by the test), host-visible parameters that record what the host is told,
// and the state manager's part of preset hand-over (every preset kept, handed
// back as the pending preset of the next tick).

#include "controller/mp_controller.h"
#include "sdk/queue/inter_thread_que.h"

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vt_test
{
class RecordingNativeParameter : public MpParameter_native
{
public:
    using MpParameter_native::MpParameter_native;
    void updateHostParameter() override { hostValues.push_back(hostValue()); }
    std::vector<float> hostValues;
};

// One record of a queue: handle, id and payload.
struct QueueMessage
{
    int32_t handle = 0;
    int32_t id = 0;
    std::string payload;

    friend bool operator==(const QueueMessage&, const QueueMessage&) = default;
    friend void PrintTo(const QueueMessage& m, std::ostream* os)
    {
        *os << "{handle " << m.handle << ", id 0x" << std::hex << m.id << std::dec << ", " << m.payload.size()
            << " bytes}";
    }
};

// Every complete record published so far, in order.
inline std::vector<QueueMessage> drain(zmpi::hosting::interThreadQue& queue)
{
    struct Collector : zmpi::hosting::interThreadQueUser
    {
        std::vector<QueueMessage> messages;
        bool onQueMessageReady(int handle, int id, zmpi::hosting::my_input_stream& stream) override
        {
            QueueMessage m{handle, id, std::string(static_cast<size_t>(stream.available()), '\0')};
            if (!m.payload.empty())
                stream.Read(m.payload.data(), static_cast<unsigned>(m.payload.size()));
            messages.push_back(std::move(m));
            return true;
        }
    } collector;
    queue.pollMessage(&collector);
    return collector.messages;
}

// Writes one record as the engine would.
inline void post(zmpi::hosting::interThreadQue& queue, int32_t handle, int32_t id, const std::string& payload)
{
    const int32_t size = static_cast<int32_t>(payload.size());
    queue.pushString(4, reinterpret_cast<const unsigned char*>(&handle));
    queue.pushString(4, reinterpret_cast<const unsigned char*>(&id));
    queue.pushString(4, reinterpret_cast<const unsigned char*>(&size));
    if (size > 0)
        queue.pushString(size, reinterpret_cast<const unsigned char*>(payload.data()));
    queue.Send();
}

class ControllerDouble : public MpController
{
public:
    explicit ControllerDouble(int queueToDspSize = 0x500000) : queueToDsp(queueToDspSize)
    {
        // As the product controller does before Initialize.
        undoManager.enabled = true;
    }

    // One 33 ms tick of the product controller: the pending preset, then the
    // controller's own part.
    void tick()
    {
        if (const DawPreset* preset = std::exchange(pending, nullptr))
            setPreset(preset);
        OnTimer();
    }
    void ticks(int count)
    {
        for (int i = 0; i < count; ++i)
            tick();
    }

    void ParamGrabbed(MpParameter_native* p) override { grabReports.emplace_back(p->handle, p->isGrabbedOrEmulated()); }
    void setPresetXmlFromSelf(const std::string& xml) override
    {
        presetTexts.push_back(xml);
        takeOver(DawPreset(parametersInfo, xml));
    }
    void setPresetFromSelf(const DawPreset* preset) override { takeOver(*preset); }
    std::string loadNativePreset(std::wstring) override { return {}; }
    void saveNativePreset(const char* path, const std::string& name, const std::string&) override
    {
        nativeSaves.emplace_back(path, name);
    }
    std::wstring getNativePresetExtension() override { return L"xmlpreset"; }
    // As the product controller lists its embedded presets.
    std::vector<presetInfo> scanFactoryPresets() override
    {
        std::vector<presetInfo> entries;
        for (const auto& [name, xml] : factoryPresets)
            entries.push_back(parsePreset(std::wstring(name.begin(), name.end()), xml));
        return entries;
    }
    std::string getFactoryPresetXml(std::string fileName) override
    {
        factoryRequests.push_back(fileName);
        const auto found = factoryPresets.find(fileName);
        return found == factoryPresets.end() ? std::string() : found->second;
    }
    zmpi::hosting::IWriteableQue* getQueueToDsp() override { return &queueToDsp; }
    MpParameter* makeNativeParameter(int, bool reversed) override
    {
        auto* p = new RecordingNativeParameter(this, reversed);
        native.push_back(p);
        return p;
    }
    void OnStartupTimerExpired() override
    {
        MpController::OnStartupTimerExpired();
        stateIgnoresProgramChange = true;
    }

    // Everything written toward the engine since the last call.
    std::vector<QueueMessage> sent() { return drain(queueToDsp); }

    MpParameter& parameter(int32_t handle) { return *findParameter(handle); }

    zmpi::hosting::interThreadQue queueToDsp;
    std::vector<RecordingNativeParameter*> native;  // owned by the controller
    std::vector<std::pair<int, bool>> grabReports;
    std::vector<std::string> presetTexts;
    std::vector<std::string> factoryRequests;
    std::vector<std::pair<std::string, std::string>> nativeSaves;  // (path, name)
    std::map<std::string, std::string> factoryPresets;  // recorded name -> preset XML
    std::vector<std::unique_ptr<DawPreset>> retained;
    const DawPreset* pending = nullptr;
    bool stateIgnoresProgramChange = false;

private:
    void takeOver(DawPreset preset)
    {
        preset.ignoreProgramChangeActive = stateIgnoresProgramChange;
        retained.push_back(std::make_unique<DawPreset>(std::move(preset)));
        pending = retained.back().get();
    }
};

// Records every observer call.
class RecordingObserver : public zmpi::api::IParameterObserver
{
public:
    struct Call
    {
        int32_t handle;
        ParameterFieldType field;
        int32_t voice;
        std::string value;
        friend bool operator==(const Call&, const Call&) = default;
    };

    int32_t setParameter(int32_t handle, ParameterFieldType field, int32_t voice, int32_t size,
                         const void* data) override
    {
        calls.push_back({handle, field, voice,
                         data && size > 0 ? std::string(static_cast<const char*>(data), static_cast<size_t>(size))
                                          : std::string()});
        return 0;
    }
    int32_t queryInterface(const zmpi::api::Guid*, void** out) override
    {
        *out = nullptr;
        return zmpi::MP_NOSUPPORT;
    }
    int32_t addRef() override { return 1; }
    int32_t release() override { return 1; }

    std::vector<Call> calls;
};
} // namespace vt_test
