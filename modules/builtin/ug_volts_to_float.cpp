/*
 * Follows a signal sample by sample and reports it at a slower pace. mode_change picks a detector
 * for the chosen response; the detector runs as process_function and only updates the running
 * level. monitor, called back every interval_ samples, converts that level or the pin's own value,
 * sends it if it has changed and schedules itself again. Once the input has stopped and the
 * reading has settled, monitor lets the module sleep, and onSetPin restarts the chain when the
 * input moves. Open runs mode_change before the first monitor call, which relies on detector_
 * being set.
 */
#include "modules/builtin/ug_volts_to_float.h"

#include <cmath>
#include <iterator>

#include "engine/module_factory.h"
#include "modules/link_anchors.h"

namespace
{
// The rows follow the order of enum Pin, since the pins are told apart by index. The "Response"
// items likewise stand in the order of ResponseChoice, so the default 4 selects VoltsDcFast.
const pin_description kPins[] = {
    {L"Volts In", DR_IN, DT_AUDIO, L"", L"None,Fast (4 samp),Smooth (30ms)", IO_LINEAR_INPUT, nullptr},
    {L"Response", DR_IN, DT_ENUM, L"4",
     L"dB VU,dB PPM,dB Peak,dB HeadRoom, Volts DC (Fast), Volts DC Average, Volts RMS, Clip Detect", 0, nullptr},
    {L"Update Rate", DR_IN, DT_ENUM, L"10", L"1 Hz=1,5 Hz=5,10 Hz=10,20 Hz=20,40 Hz=40,60 Hz=60", 0, nullptr},
    {L"Float Out", DR_OUT, DT_FLOAT, L"", nullptr, 0, nullptr},
};

module_description_dsp kVoltsToFloat = {
    "VoltsToFloat", 142, 144, &ug_volts_to_float::CreateObject, CF_STRUCTURE_VIEW, kPins,
    static_cast<int32_t>(std::size(kPins))};
module_description_dsp kVoltsToFloat2 = {
    "VoltsToFloat2", 156, 299, &ug_volts_to_float2::CreateObject, CF_STRUCTURE_VIEW, kPins,
    static_cast<int32_t>(std::size(kPins))};

[[maybe_unused]] const bool registered = CModuleFactory::Instance()->RegisterModule(kVoltsToFloat);
[[maybe_unused]] const bool registered2 = CModuleFactory::Instance()->RegisterModule(kVoltsToFloat2);

// A level below this reads as -160 dB.
constexpr float kSilence = 1e-8f;
// Beyond this (or NaN) a detector is taken to have run away.
constexpr float kRunaway = 1000000.0f;

float decibels(float level)
{
    // The floor keeps log10 away from zero, where it gives minus infinity. There is no jump at the
    // join, as 20 * log10(1e-8) is exactly -160.
    return level < kSilence ? -160.0f : 20.0f * std::log10(level);
}
} // namespace

// Empty on purpose: a reference to it makes the linker keep this object file, and with it the
// static registrations above, when it comes from a static library.
void zv_static_library_init_ug_volts_to_float() {}

ug_volts_to_float::ug_volts_to_float()
{
    flags |= MF_VOICE_AGGREGATOR | MF_SILENCES_VOICES;
}

ug_volts_to_float2::ug_volts_to_float2()
{
    // Passes polyphony on, as the converter the engine inserts.
    flags = (flags | MF_SILENCES_VOICES) & ~MF_VOICE_AGGREGATOR;
}

void ug_volts_to_float::assignPlugVariable(int pinId, UPlug* plug)
{
    switch (pinId)
    {
    case VoltsIn:
        plug->bufferPointer = &in_;
        break;
    case Response:
        plug->io_variable = &response_;
        break;
    case UpdateRate:
        plug->io_variable = &update_rate_;
        break;
    case FloatOut:
        plug->io_variable = &float_out_;
        break;
    default:
        break;
    }
}

void ug_volts_to_float::mode_change()
{
    const float sampleRate = getSampleRate();
    // k is one over the time constant in seconds: 33.33 gives 30 ms, 10 gives 100 ms, 58.8 gives
    // 17 ms and 1.54 gives 650 ms. The result is the share of the distance to the target that
    // remains after one sample, so a coefficient of 0 jumps there at once.
    auto c = [sampleRate](float k) { return std::exp(-k / sampleRate); };
    const float fall30ms = c(33.333336f);
    switch (response_)
    {
    case DbVu:
    case VoltsRms:
        detector_ = static_cast<process_func_ptr>(&ug_volts_to_float::process_rms);
        coef_[0] = c(10.0f);
        coef_[1] = c(10.0f);
        break;
    case DbPpm:
        detector_ = static_cast<process_func_ptr>(&ug_volts_to_float::process_rms);
        coef_[0] = c(58.823524f);
        coef_[1] = c(1.5384616f);
        break;
    case DbPeak:
    case DbHeadroom:
        detector_ = static_cast<process_func_ptr>(&ug_volts_to_float::process_peak);
        coef_[0] = 0.0f;
        coef_[1] = fall30ms;
        break;
    case VoltsDcFast:
        // No detector is needed, because monitor reads the pin itself for this choice.
        detector_ = &ug_base::process_nothing;
        coef_[0] = 0.0f;
        coef_[1] = fall30ms;
        break;
    case VoltsDcAverage:
        detector_ = static_cast<process_func_ptr>(&ug_volts_to_float::process_dc);
        coef_[0] = c(10.0f);
        coef_[1] = c(10.0f);
        break;
    case ClipDetect:
        detector_ = static_cast<process_func_ptr>(&ug_volts_to_float::process_clip);
        coef_[0] = 0.0f;
        coef_[1] = fall30ms;
        break;
    default:
        // Out of the list either way: RMS with an instant rise.
        detector_ = static_cast<process_func_ptr>(&ug_volts_to_float::process_rms);
        coef_[0] = 0.0f;
        coef_[1] = fall30ms;
        break;
    }
    process_function = detector_;
}

float ug_volts_to_float::convertReading(float reading) const
{
    // A level of 0.5 reads as -6.02 for peak, +6.02 for headroom and 5 for the volts choices,
    // where 1.0 stands for 10 V.
    switch (response_)
    {
    case DbPeak:
        return decibels(reading);
    case DbHeadroom:
        return -decibels(reading);
    case VoltsDcFast:
    case VoltsDcAverage:
    case VoltsRms:
    case ClipDetect:
        return reading * 10.0f;
    default:
        // VU, PPM and a negative choice read RMS, 3 dB up to match a sine's peak.
        if (response_ > ClipDetect)
            return reading * 10.0f;
        return decibels(reading) + 3.0f;
    }
}

void ug_volts_to_float::scheduleMonitor(int64_t time)
{
    // The flag lets onSetPin see that a call is already on its way, so that it does not start a
    // second chain of monitor calls beside the first.
    RunDelayed<&ug_volts_to_float::monitor>(time);
    monitor_pending_ = true;
}

int ug_volts_to_float::Open()
{
    ug_base::Open();
    mode_change();
    // Far from a normal reading, so the first monitor call finds a change and sends a value.
    last_value_ = -1000.0f;
    // The interval is also set from "Update Rate" as it arrives; a rate that
    // gives less than a sample would have the monitor call itself forever.
    interval_ = std::max(1, static_cast<int>(getSampleRate() / (static_cast<float>(update_rate_) + 0.03f)));
    scheduleMonitor(0);
    rms_coef_ = static_cast<float>(std::exp(-628.3185307179587 / static_cast<double>(getSampleRate())));
    return 0;
}

void ug_volts_to_float::onSetPin(int64_t time, UPlug* plug, state_type state)
{
    switch (plug->plugIndex)
    {
    case Response:
        mode_change();
        break;
    case UpdateRate:
        interval_ = std::max(1, static_cast<int>(getSampleRate() / (static_cast<float>(update_rate_) + 0.03f)));
        break;
    case VoltsIn:
        // A single step is sent at its own time instead of up to an interval later, and needs
        // neither detector nor monitor.
        if (state == ST_ONE_OFF && response_ == VoltsDcFast)
        {
            float_out_ = plug->getValue() * 10.0f;
            SendPinsCurrentValue(time, GetPlug(FloatOut));
            break;
        }
        // Moving input wakes a sleeping module: the detector goes back in place, and monitor is
        // scheduled only if its chain has stopped.
        process_function = detector_;
        if (!monitor_pending_)
            scheduleMonitor(m_clock + interval_);
        idle_ = false;
        break;
    default:
        break;
    }
}

void ug_volts_to_float::monitor()
{
    // Written as a negated comparison because that is also true for NaN, which the recursive
    // filters would otherwise carry along for good.
    if (!(level_ < kRunaway))
        level_ = 0.0f;
    if (!(mean_square_ < kRunaway))
        mean_square_ = 0.0f;

    UPlug* in = GetPlug(VoltsIn);
    const float reading = response_ == VoltsDcFast ? (in ? in->getValue() : 0.0f) : level_;
    // The raw reading is compared, not the converted one. A NaN from the pin fails this test and
    // is therefore not sent.
    if (std::fabs(last_value_ - reading) >= 1e-8f)
    {
        idle_ = false;
        last_value_ = reading;
        float_out_ = convertReading(reading);
        SendPinsCurrentValue(m_clock, GetPlug(FloatOut));
    }
    // process_clip only sets the level, so it is cleared after each report. A clip shows as 10 for
    // one interval and drops to 0 at the next if no further clip came.
    if (response_ == ClipDetect)
        level_ = 0.0f;

    if (idle_)
    {
        monitor_pending_ = false;
        SET_PROCESS_FUNC(&ug_base::process_sleep);
    }
    else
    {
        process_function = detector_;
        scheduleMonitor(m_clock + interval_);
    }
    // Set after the decision above, so sleep takes one more call that finds the reading unchanged.
    // A level still falling after the input stops clears idle_ each time and is reported until it
    // settles.
    if (!in || in->state != ST_RUN)
        idle_ = true;
}

void ug_volts_to_float::process_rms(int start, int count)
{
    const float* in = in_ + start;
    float ms = mean_square_;
    float level = level_;
    const float k = rms_coef_;
    const float rise = coef_[0];
    const float fall = coef_[1];
    for (int i = 0; i < count; ++i)
    {
        // A one-pole average of the square comes first; its root is then the target that level
        // approaches at the rise or fall rate. With level 0.8, root 0.5 and fall 0.9, d is 0.3 and
        // the new level 0.5 + 0.27 = 0.77.
        const float x2 = in[i] * in[i];
        ms = (ms - x2) * k + x2;
        const float r = std::sqrt(ms);
        const float d = level - r;
        level = r + d * (d >= 0.0f ? fall : rise);
    }
    mean_square_ = ms;
    level_ = level;
}

void ug_volts_to_float::process_peak(int start, int count)
{
    const float* in = in_ + start;
    float level = level_;
    const float rise = coef_[0];
    const float fall = coef_[1];
    for (int i = 0; i < count; ++i)
    {
        const float a = std::fabs(in[i]);
        const float d = level - a;
        level = a + d * (d >= 0.0f ? fall : rise);
    }
    level_ = level;
}

void ug_volts_to_float::process_dc(int start, int count)
{
    const float* in = in_ + start;
    float level = level_;
    // One coefficient serves both directions, as mode_change sets the two alike for this response.
    // The level keeps its sign here.
    const float k = coef_[1];
    for (int i = 0; i < count; ++i)
        level = in[i] + (level - in[i]) * k;
    level_ = level;
}

void ug_volts_to_float::process_clip(int start, int count)
{
    const float* in = in_ + start;
    for (int i = 0; i < count; ++i)
    {
        // Full scale is 1.0 in either direction, and a NaN counts as a clip. The level stays set
        // until monitor has reported it.
        const float x = in[i];
        if (x >= 1.0f || x <= -1.0f || std::isnan(x))
            level_ = 1.0f;
    }
}
