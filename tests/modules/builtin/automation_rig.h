#pragma once
// Parameters, the patch automator and the automation output in a hand-built
// graph: a container with a real patch manager whose inputs bound to module
// parameters are fed by the registry's parameter setter and whose watched
// outputs go to its parameter watcher; a shell that hands the queued
// messages of the controller to their parameters when the GUI queue is
// serviced; and a patch manager stand-in that records the automation the
// patch automator sends.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <tinyxml.h>

#include "engine/dsp_patch_manager.h"
#include "modules/framework/ug_patch_param_setter.h"
#include "modules/framework/ug_patch_param_watcher.h"
#include "sdk/queue/streams.h"
#include "tests/modules/builtin/builtin_rig.h"
#include "tools/test_support/parameter_rig.h"

namespace automation_test
{

// The controller's queue toward the processing side, as the shell drains it.
class QueueShell : public engine_test::RecordingShell
{
public:
    void ServiceDspRingBuffers() override
    {
        RecordingShell::ServiceDspRingBuffers();
        for (auto& [target, bytes] : fromController)
        {
            zmpi::hosting::memory_input_stream in(bytes);
            target->OnUiMsg(dsp_patch_parameter_base::kMsgValue, in);
        }
        fromController.clear();
    }
    // A new value of the parameter, written by the controller.
    void post(dsp_patch_parameter_base* target, float value)
    {
        std::vector<unsigned char> bytes(sizeof(value));
        std::memcpy(bytes.data(), &value, sizeof(value));
        fromController.emplace_back(target, std::move(bytes));
    }
    std::vector<std::pair<dsp_patch_parameter_base*, std::vector<unsigned char>>> fromController;
};

// Records what the patch automator sends.
class RecordingManager : public engine_test::FakePatchManager
{
public:
    struct Sent
    {
        int64_t time;
        int automationId;
        float value; // ints converted
        friend bool operator==(const Sent&, const Sent&) = default;
        friend void PrintTo(const Sent& s, std::ostream* os)
        {
            *os << "{t " << s.time << " id 0x" << std::hex << s.automationId << std::dec << " " << s.value << "}";
        }
    };
    void vst_Automation(IZvContainer*, int64_t time, int automationId, float value, bool, bool) override
    {
        sent.push_back({time, automationId, value});
    }
    void vst_Automation2(int64_t time, int automationId, const void* data, int size) override
    {
        float f = 0.0f;
        int32_t i = 0;
        if (size == 4 && (automationId == 0x1D000000 || automationId == 0x1E000000))
        {
            std::memcpy(&i, data, 4);
            f = static_cast<float>(i);
        }
        else if (size == 4)
        {
            std::memcpy(&f, data, 4);
        }
        sent.push_back({time, automationId, f});
    }
    void OnMidi(VoiceControlState*, int64_t time, const unsigned char* message, int size, bool) override
    {
        midi.emplace_back(time, std::vector<unsigned char>(message, message + size));
    }
    std::vector<Sent> sent;
    std::vector<std::pair<int64_t, std::vector<unsigned char>>> midi;
};

// A container with a patch manager, the registry's parameter setter and
// watcher, answering the bindings of its modules' parameter pins.
class ParameterContainer : public builtin_test::Container
{
public:
    IDspPatchManager* get_patch_manager() override { return manager; }
    // As a container opens: its modules, then its parameters.
    int Open() override
    {
        builtin_test::Container::Open();
        if (manager)
            manager->InitializeAllParameters();
        return 0;
    }

    IZvParameterSetter* GetParameterSetter() override
    {
        if (!setter)
        {
            setter = static_cast<ug_patch_param_setter*>(build(L"ZV Patch Parameter Setter"));
            setter->sortOrder = -2;
        }
        return setter;
    }
    ug_patch_param_watcher* watcher()
    {
        if (!watcher_)
            watcher_ = static_cast<ug_patch_param_watcher*>(build(L"ZV Patch Parameter Watcher"));
        return watcher_;
    }
    void ConnectParameterInput(int moduleHandle, int parameterId, UPlug* input) override
    {
        GetParameterSetter();
        setter->ConnectParameter(moduleHandle, parameterId, input);
    }
    void WatchParameterOutput(int moduleHandle, int parameterId, UPlug* output) override
    {
        watcher()->CreateParameterPlug(moduleHandle, parameterId, output);
    }

    ug_base* build(const wchar_t* id)
    {
        Module_Info* info = CModuleFactory::Instance()->GetById(id);
        auto* m = adopt(static_cast<ug_base*>(info->BuildSynthOb()));
        m->parameterContainer = this;
        m->SetupWithoutCug();
        m->sortOrder = 900;
        return m;
    }

    IDspPatchManager* manager = nullptr;
    ug_patch_param_setter* setter = nullptr;
    ug_patch_param_watcher* watcher_ = nullptr;
};

// A graph with a real patch manager of the top container.
struct ParameterGraph : engine_test::MasterRig<ParameterContainer, QueueShell>
{
    explicit ParameterGraph(int blockSize = 96, float sampleRate = 44100.0f) : MasterRig(blockSize, sampleRate)
    {
        manager = std::make_unique<DspPatchManager>(top);
        top->manager = manager.get();
        top->parameterContainer = top;
    }

    // A parameter from one element of patch XML.
    dsp_patch_parameter_base* parameter(const std::string& xml)
    {
        TiXmlDocument doc;
        doc.Parse(xml.c_str());
        int type = -1;
        doc.RootElement()->QueryIntAttribute("DataType", &type);
        dsp_patch_parameter_base* p = manager->createPatchParameter(type);
        p->Initialize(doc.RootElement());
        return p;
    }
    ug_base* add(ug_base* m, int order)
    {
        top->adopt(m);
        m->parameterContainer = top;
        m->SetupWithoutCug();
        if (!m->moduleInfo)
        {
            // Pins straight from the instance, as the registry lists them.
            std::vector<InterfaceObject*> pins;
            m->ListInterface2(pins);
            for (InterfaceObject* pin : pins)
            {
                m->AddPlug(new UPlug(m, *pin));
                delete pin;
            }
            m->SetupDynamicPlugs();
        }
        m->sortOrder = order;
        return m;
    }
    ug_base* add(const wchar_t* id, int order)
    {
        Module_Info* info = CModuleFactory::Instance()->GetById(id);
        return info ? add(static_cast<ug_base*>(info->BuildSynthOb()), order) : nullptr;
    }

    std::unique_ptr<DspPatchManager> manager;
};

} // namespace automation_test
