/*
 * Steps along a row of places on clock or gate edges, in two families. The step counters build on
 * the edge finder of their base class, which calls input_changed at the exact sample, and move a
 * high level from one output to the next. The SDK modules react in onSetPins instead: one sends a
 * count, the sequencers copy the selected input to their output. Reset takes priority over
 * stepping throughout.
 */
#include "modules/builtin/ug_logic_counter.h"

#include "engine/module_factory.h"
#include "modules/builtin/logic_level.h"
#include "modules/link_anchors.h"
#include "modules/sdk/sdk_registration.h"

void zv_static_library_init_ug_logic_counter() {}
void zv_static_library_init_StepSequencer2() {}
void zv_static_library_init_StepSequencer3() {}

namespace
{
const char* const kIntegerCounterXml = R"(<?xml version="1.0" encoding="utf-8" ?>
<PluginList>
  <Plugin id="ZV Integer Counter2" name="Integer Counter" category="Experimental">
    <Audio>
      <Pin name="Gate" datatype="bool" />
      <Pin name="Reset" datatype="bool" />
      <Pin name="Steps" datatype="int" default="4" />
      <Pin name="Out" datatype="int" direction="out" />
    </Audio>
  </Plugin>
</PluginList>
)";

const char* const kStepSequencer2Xml = R"(<?xml version="1.0" encoding="utf-8" ?>
<PluginList>
  <Plugin id="ZV StepSequencer2" name="Step Sequencer2" category="Old">
    <Audio>
      <Pin name="Gate" datatype="bool" />
      <Pin name="Reset" datatype="bool" />
      <Pin name="Out" datatype="float" rate="audio" direction="out" />
      <Pin name="In" datatype="float" rate="audio" autoDuplicate="true" />
    </Audio>
  </Plugin>
</PluginList>
)";

const char* const kStepSequencer3Xml = R"(<?xml version="1.0" encoding="utf-8" ?>
<PluginList>
  <Plugin id="ZV StepSequencer3" name="Step Sequencer3" category="Experimental">
    <Audio>
      <Pin name="Gate" datatype="bool" />
      <Pin name="Reset" datatype="bool" />
      <Pin name="Steps" datatype="int" default="8" />
      <Pin name="Out" datatype="float" rate="audio" direction="out" />
      <Pin name="In" datatype="float" rate="audio" autoDuplicate="true" />
    </Audio>
  </Plugin>
</PluginList>
)";

// The chain stops at the first registration that fails, and those after it are then not tried.
[[maybe_unused]] const bool registered =
    ModuleFactory_RegisterModule(L"Step Counter2", 525, 325, nullptr, &ug_logic_counter2::CreateObject, 256) &&
    ModuleFactory_RegisterModule(L"Step Counter", 493, 32829, nullptr, &ug_logic_counter::CreateObject, 256) &&
    RegisterPluginWithXml_lib(0, kIntegerCounterXml, &zvsdk::createModule<IntegerCounter>) == 0 &&
    RegisterPluginWithXml_lib(0, kStepSequencer2Xml, &zvsdk::createModule<StepSequencer2>) == 0 &&
    RegisterPluginWithXml_lib(0, kStepSequencer3Xml, &zvsdk::createModule<StepSequencer3>) == 0;
} // namespace

void ug_logic_counter::ListInterface2(std::vector<InterfaceObject*>& pins)
{
    ListPin(pins, nullptr, L"Clock", DR_IN, DT_AUDIO, L"", L"", IO_POLYPHONIC_ACTIVE);
    ListPin(pins, nullptr, L"Reset", DR_IN, DT_AUDIO, L"", L"", IO_POLYPHONIC_ACTIVE);
    ListPin(pins, nullptr, L"Out", DR_OUT, DT_AUDIO, L"", L"", IO_AUTODUPLICATE);
}

int ug_logic_counter::Open()
{
    // Must come first: it builds the output records that output(0) refers to.
    const int result = ug_logic_complex::Open();
    // Six plugs, for example, give four steps, as Clock and Reset take the first two places.
    step_count = plugCount() - FirstOut;
    if (step_count > 0)
        output(0).Set(m_clock, logic_level::kHigh, output(0).transition);
    return result;
}

void ug_logic_counter::input_changed()
{
    const float r = GetPlug(Reset)->getValue();
    const float c = GetPlug(Clock)->getValue();
    const int32_t before = step;

    // Reset is handled before the clock, so a clock edge on the same sample as a rising reset is
    // not counted. Once high, the latch falls only when the input drops below the low threshold,
    // so a value between the two thresholds changes nothing.
    if (reset_high)
    {
        if (!(r >= logic_level::kLowThreshold))
            reset_high = false;
    }
    else if (r > logic_level::kHighThreshold)
    {
        reset_high = true;
        step = 0;
    }

    if (clock_high)
    {
        if (!(c >= logic_level::kLowThreshold))
            clock_high = false;
    }
    else if (c > logic_level::kHighThreshold)
    {
        // Latched even when the edge is not counted, so a clock that stays high while Reset is
        // released does not count late.
        clock_high = true;
        if (!reset_high && countsAt(m_clock))
        {
            // With four steps the order is 0, 1, 2, 3, 0.
            if (++step >= step_count)
                step = 0;
        }
    }

    // Outputs are touched only when the place really moved. With a single step the wrap returns to
    // 0 and nothing is sent.
    if (step != before && step_count > 0)
    {
        output(before).Set(m_clock, logic_level::kLow, output(before).transition);
        output(step).Set(m_clock, logic_level::kHigh, output(step).transition);
    }
}

// ---- integer counter

IntegerCounter::IntegerCounter()
{
    initializePin(gate);
    initializePin(reset);
    initializePin(steps);
    initializePin(out);
}

void IntegerCounter::sendCount(int32_t count)
{
    out.value = count;
    out.sendPinUpdate(out.rawSize(), out.rawData());
}

void IntegerCounter::onSetPins()
{
    // A gate pulse counts only on its rising update and while Reset is low. With Steps at 4 the
    // count runs 0, 1, 2, 3, 0; with Steps at 1 or less it stays at 0 and sends nothing. If Steps
    // is lowered below the count, the next pulse returns it to 0.
    if (gate.updated && gate.value && !reset.value)
    {
        // The count stays below the largest "Steps" seen, so this never overflows.
        const int32_t n = out.value + 1;
        if (n < steps.value)
            sendCount(n);
        else if (out.value != 0)
            sendCount(0);
    }
    if (reset.updated && reset.value && out.value != 0)
        sendCount(0);
}

// ---- step sequencers

int32_t StepSequencer::open()
{
    // Stays 0 when the host offers no iterator, and no inputs are made then.
    int32_t hostPins = 0;
    zmpi::IMpPinIterator* iterator = nullptr;
    if (host && host->createPinIterator(&iterator) == zmpi::MP_OK && iterator)
    {
        iterator->getCount(hostPins);
        iterator->release();
    }
    // The constructors have registered the fixed pins by now, so whatever the host has beyond them
    // are the duplicated inputs. With 3 fixed pins and 11 host pins, 8 inputs are made.
    const auto registered = static_cast<int32_t>(pins.size());
    if (hostPins > registered)
        inputs.reserve(static_cast<size_t>(hostPins - registered));
    for (int32_t i = registered; i < hostPins; ++i)
    {
        // Held by pointer, so a pin keeps its address if the vector moves its elements.
        inputs.push_back(std::make_unique<AudioInPin>());
        initializePin(*inputs.back());
    }
    selected_input = 0;
    cycle_end = inputs.size();
    return MpBase2::open();
}

void StepSequencer::onSetPins()
{
    // Without inputs there is nothing to index, so this must return before the selection is used
    // and before subProcess is set.
    if (inputs.empty())
    {
        out.setStreaming(false);
        return;
    }
    const size_t before = selected_input;
    if (gate.updated && gate.value && !reset.value)
    {
        const size_t next = selected_input + 1;
        // The cycle end is tested for equality. If it drops to 3 while input 5 of 8 is selected,
        // the pulses go on to 6 and 7, then to 0, and from there stay within 0 to 2.
        selected_input = next == cycle_end || next >= inputs.size() ? 0 : next;
    }
    if (reset.updated && reset.value)
        selected_input = 0;

    const AudioInPin& selected = *inputs[selected_input];
    // The output's streaming state follows the selected input, so it is sent again when the
    // selection moves or that input reports a change; updates of the other inputs are ignored.
    if (selected_input != before || selected.isUpdated())
        out.setStreaming(selected.isStreaming());
    setSubProcess(&StepSequencer::subProcess);
}

void StepSequencer::subProcess(int32_t sampleFrames)
{
    const float* x = inputs[selected_input]->getBuffer() + blockPosition;
    float* y = out.getBuffer() + blockPosition;
    for (int32_t i = 0; i < sampleFrames; ++i)
        y[i] = x[i];
}

StepSequencer2::StepSequencer2()
{
    // Same order as the pins in kStepSequencer2Xml; the inputs come after these, in open.
    initializePin(gate);
    initializePin(reset);
    initializePin(out);
}

StepSequencer3::StepSequencer3()
{
    initializePin(gate);
    initializePin(reset);
    initializePin(steps);
    initializePin(out);
}

void StepSequencer3::onSetPins()
{
    // Done before the base handler, so a gate pulse in the same event already wraps at the new
    // length. With 8 inputs, Steps at 3 gives a cycle of 3, while 0, a negative number or anything
    // from 8 up uses all of them.
    if (steps.updated)
    {
        const int32_t n = steps.value;
        cycle_end = n > 0 && static_cast<size_t>(n) < inputs.size() ? static_cast<size_t>(n) : inputs.size();
    }
    StepSequencer::onSetPins();
}
