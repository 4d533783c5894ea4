#pragma once
// Butterworth filter modules of the first generation: a setting change takes
// effect at the next sample, on the running filter state. Also the
// octaves-to-Hz passband converters that feed the band filters.
//
// Real-time contract: onSetPins and the sub-processes run on the audio
// thread and never allocate.

#include "modules/sdk/butterworth_layouts.h"
#include "modules/sdk/filter_base.h"

#include <cstdint>

// One audio signal through a design F; Layout holds the setting pins.
template <typename F, typename Layout>
class DspFilterBase : public FilterBase
{
public:
    DspFilterBase() { settings.registerPins(*this, signalIn, signalOut); }

    bool isFilterSettling() override { return !signalIn.isStreaming(); }
    AudioOutPin& getOutputPin() override { return signalOut; }
    void StabilityCheck() override {}

    virtual void setupFilter()
    {
        settings.template design<butterworth::FirstGenerationMapping>(filter, butterworth::sampleRateOf(*this));
    }

    void onSetPins() override
    {
        setupFilter();
        signalOut.setStreaming(true, -1);
        setSubProcess(&DspFilterBase::subProcess);
        if (isFilterSettling())
            startSettling();
    }

    void subProcess(int32_t sampleFrames)
    {
        stepStabilityCountdown();
        butterworth::copySpan(signalIn, signalOut, blockPosition, sampleFrames);
        float* channels[] = {signalOut.getBuffer() + blockPosition};
        filter.process(sampleFrames, channels);
    }

    AudioInPin signalIn;
    Layout settings;
    AudioOutPin signalOut;
    F filter;
};

template <typename F>
using ButterworthBase = DspFilterBase<F, butterworth::CutoffLayout>;
template <typename F>
using ButterworthBandBase = DspFilterBase<F, butterworth::BandLayout>;
template <typename F>
using ButterworthShelf = DspFilterBase<F, butterworth::ShelfLayout>;

class ButterworthLp final : public ButterworthBase<butterworth::Filter<Dsp::Butterworth::LowPass<12>>>
{
};
class ButterworthHp final : public ButterworthBase<butterworth::Filter<Dsp::Butterworth::HighPass<12>>>
{
};
class ButterworthBp final : public ButterworthBandBase<butterworth::Filter<Dsp::Butterworth::BandPass<12>>>
{
};
class ButterworthBr final : public ButterworthBandBase<butterworth::Filter<Dsp::Butterworth::BandStop<12>>>
{
};
class ButterworthBandShelf final
    : public DspFilterBase<butterworth::Filter<Dsp::Butterworth::BandShelf<12>>, butterworth::BandShelfLayout>
{
};
class ButterworthLowShelf final : public ButterworthShelf<butterworth::Filter<Dsp::Butterworth::LowShelf<12>>>
{
};
class ButterworthHighShelf final : public ButterworthShelf<butterworth::Filter<Dsp::Butterworth::HighShelf<12>>>
{
};

// Centre (Hz) and width (octaves) to the band's width in Hz, for edges whose
// ratio is 2^octaves and whose arithmetic mean is the centre.
class OctavesToHzPassband final : public MpBase2
{
public:
    OctavesToHzPassband();
    void onSetPins() override;

    MpControlPin<float, MP_IN> centre;
    MpControlPin<float, MP_IN> octaves;
    MpControlPin<float, MP_OUT> bandwidth;
};

// Centre (Hz, geometric) and width (octaves) to the arithmetic centre and
// width of the band, with both edges pulled into 0.001 Hz .. 0.499 fs.
class OctavesToHzPassband2 final : public MpBase2
{
public:
    OctavesToHzPassband2();
    void onSetPins() override;

    MpControlPin<float, MP_IN> centre;
    MpControlPin<float, MP_IN> octaves;
    MpControlPin<float, MP_OUT> centreOut;
    MpControlPin<float, MP_OUT> bandwidth;
};
