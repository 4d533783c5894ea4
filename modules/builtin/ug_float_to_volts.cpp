/*
 * Turns float events into a ramped volts signal. A new value on the float pin gives the smart
 * output a target and a ramp length, and wakes the module. sub_process then writes the ramp and
 * holds the level reached until the output reports that it has nothing more to do, after which the
 * module sleeps until the next value.
 */
#include "modules/builtin/ug_float_to_volts.h"

#include <algorithm>

#include "engine/module_factory.h"
#include "modules/link_anchors.h"

namespace
{
const pin_description kPins[] = {
    {L"Smoothing", DR_IN, DT_ENUM, L"2", L"None,Fast (4 samp),Smooth (30ms)", 0, nullptr},
    {L"Float In", DR_IN, DT_FLOAT, L"", nullptr, 0, nullptr},
    {L"Volts Out", DR_OUT, DT_AUDIO, L"", nullptr, 0, nullptr},
};

module_description_dsp kDescription = {
    "FloatToVolts", 141, 299, &ug_float_to_volts::CreateObject, CF_STRUCTURE_VIEW, kPins,
    static_cast<int32_t>(std::size(kPins))};

[[maybe_unused]] const bool registered = CModuleFactory::Instance()->RegisterModule(kDescription);
} // namespace

void zv_static_library_init_ug_float_to_volts() {}

void ug_float_to_volts::assignPlugVariable(int pinId, UPlug* plug)
{
    if (pinId == Smoothing)
        plug->io_variable = &smoothing_;
    else if (pinId == FloatIn)
        plug->io_variable = &floatIn_;
    else if (pinId == VoltsOut)
        plug->bufferPointer = &output_.buffer;
}

int ug_float_to_volts::Open()
{
    ug_base::Open();
    const int blockSize = audioMaster ? audioMaster->BlockSize() : 0;
    output_.startAtZero(GetPlug(VoltsOut), blockSize);
    // Asleep until the first value arrives.
    SET_PROCESS_FUNC(&ug_base::process_sleep);
    return 0;
}

void ug_float_to_volts::Resume()
{
    ug_base::Resume();
    output_.rearmHold(audioMaster ? audioMaster->BlockSize() : 0);
}

void ug_float_to_volts::onSetPin(int64_t time, UPlug* plug, state_type /*state*/)
{
    // A changed smoothing choice wakes nothing by itself; it is read when the next float value
    // arrives.
    if (plug->plugIndex != FloatIn)
        return;
    int samples = 0;
    // The values sent as the graph starts are there at once.
    if (time != 0)
    {
        switch (smoothing_)
        {
        case Fast:
            samples = 4;
            break;
        case Smooth:
            // At 44100 Hz this gives 1378 samples, about 31 ms.
            samples = static_cast<int>(getSampleRate()) / 32;
            break;
        default:
            break;
        }
    }
    output_.Set(time, floatIn_ * 0.1f, samples);
    // Needed for each value, because sub_process puts the module to sleep once the previous one
    // has settled.
    SET_PROCESS_FUNC(&ug_float_to_volts::sub_process);
}

void ug_float_to_volts::sub_process(int start, int count)
{
    if (!output_.processOrHold(start, count, audioMaster ? audioMaster->BlockSize() : 0))
        SET_PROCESS_FUNC(&ug_base::process_sleep);
}
