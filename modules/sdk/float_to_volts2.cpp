/*
 * Turns control changes into ramps that add a fixed increment per sample until the target is
 * reached. onSetPins reads the smoothing mode first, because the value branch below it uses the
 * ramp length, and then derives the increment from the distance between the current output and the
 * new value. subProcess advances current, lands exactly on target and clears the increment; a zero
 * increment is also its sign to stop streaming.
 */
#include "modules/sdk/float_to_volts2.h"

#include "engine/module_factory.h"
#include "modules/link_anchors.h"

#include <algorithm>
#include <cmath>

const char* const floatToVolts2Xml = R"(<?xml version="1.0" encoding="utf-8" ?>
<PluginList>
  <Plugin id="ZV Float to Volts2" name="Float to Volts2" category="Conversion">
    <Audio>
      <Pin name="Smoothing" datatype="enum" metadata="Auto, Fast (4 samp), Smooth (30ms), None" />
      <Pin name="Float In" datatype="float" />
      <Pin name="Volts Out" datatype="float" rate="audio" direction="out" />
    </Audio>
  </Plugin>
</PluginList>
)";

int32_t FloatToVolts2::open(zmpi::api::IUnknown* hostUnknown)
{
    const int32_t result = Processor::open(hostUnknown);
    const double x = 1.0 / static_cast<double>(host ? host->getSampleRate() : 0.0f);
    // Each rate is the share of a change covered per sample. At 48 kHz the adaptive rate starts at
    // 1/720 (15 ms) and stays between 1/2400 (50 ms) and 1/48 (1 ms) as it adapts.
    adaptiveRate = 66.66666666666667 * x;
    maximumRate = 1000.0 * x;
    minimumRate = 20.0 * x;
    return result;
}

void FloatToVolts2::jumpTo(double v)
{
    target = current = v;
    increment = 0.0;
}

void FloatToVolts2::onSetPins()
{
    if (smoothing.updated)
    {
        switch (smoothing.value)
        {
        case None: rampLength = 0.0f; break;
        case Smooth: rampLength = (host ? host->getSampleRate() : 0.0f) * 0.03f; break;
        case Fast: rampLength = 4.0f; break;
        default: rampLength = -1.0f; break;
        }
    }

    if (floatIn.updated)
    {
        const double v = static_cast<double>(floatIn.value * 0.1f);
        const int32_t m = smoothing.value;
        if (m == Fast || m == Smooth)
        {
            // A value that is not a number leaves nothing to ramp from.
            if (current == unset || !std::isfinite(v - current))
            {
                current = v;
                increment = 0.0;
            }
            else
            {
                // The maximum keeps the divisor at 1 or more. Smooth at 48 kHz gives 1440 samples,
                // so a change of 0.5 adds about 0.00035 per sample.
                const double r = 1.0 / static_cast<double>(std::max(rampLength, 1.0f));
                adaptiveRate = r;
                increment = (v - current) * r;
            }
            target = v;
        }
        else if (m == None)
        {
            jumpTo(v);
        }
        else
        {
            const double d = v - current;
            if (current == unset || std::fabs(d) < 9.999999974752427e-7 || std::isnan(d))
            {
                jumpTo(v);
            }
            else if (v != target)
            {
                // A change of more than 0.45, which is 4.5 on the pin, takes the fastest ramp and
                // leaves the adaptive rate as it was.
                if (std::fabs(d) > 0.45)
                {
                    increment = d * maximumRate;
                }
                else
                {
                    // Changes that come while a ramp runs speed it up; changes
                    // after the output settled slow it down.
                    if (current != target)
                        adaptiveRate = std::min(adaptiveRate * 1.05, maximumRate);
                    else
                        adaptiveRate = std::max(adaptiveRate * 0.9, minimumRate);
                    // The distance is measured from the current output, so a new target in
                    // mid-ramp bends the ramp without a step.
                    increment = d * adaptiveRate;
                }
                target = v;
            }
        }
        voltsOut.setStreaming(true, -1);
    }

    setSubProcess(&FloatToVolts2::subProcess);
}

void FloatToVolts2::subProcess(int32_t sampleFrames)
{
    // A ramp that ended in the last call is marked static only now, so its final span still went
    // out as streaming. The span is written below in either case.
    if (increment == 0.0 && voltsOut.isStreaming())
        voltsOut.setStreaming(false, blockPosition);
    float* out = voltsOut.getBuffer() + blockPosition;
    for (int32_t i = 0; i < sampleFrames; ++i)
    {
        current += increment;
        // Adding the increment rarely hits the target exactly, so reaching or passing it in the
        // ramp's direction ends the ramp there.
        if ((increment > 0.0 && current >= target) || (increment <= 0.0 && current <= target))
        {
            current = target;
            increment = 0.0;
        }
        out[i] = static_cast<float>(current);
    }
}

zmpi::api::IUnknown* createFloatToVolts2()
{
    return zmpi::makeZeroFilledProcessor<FloatToVolts2>();
}

namespace
{
// At load, before any patch is built.
[[maybe_unused]] const bool registered =
    zmpi::RegisterPluginWithXml(zmpi::api::PluginSubtype::Audio, floatToVolts2Xml, &createFloatToVolts2) == 0;
} // namespace

// The empty body is enough: a reference to this symbol makes the linker take this object file from
// a static library, and the registration above with it.
void zv_static_library_init_FloatToVolts2() {}
