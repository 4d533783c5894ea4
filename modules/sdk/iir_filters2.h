#pragma once
// Butterworth filter modules of the second generation: a setting change
// designs the spare of two filters, feeds it the input with a 50 ms fade-in
// and then cross-fades the output to it over another 50 ms, so that no
// change steps the output.
//
// A pin event that changes no setting lets a running fade go on, and a new
// setting that arrives during a fade waits until that fade has finished.
//
// Real-time contract: the scratch buffer is sized at open; onSetPins,
// onGraphStart and the sub-processes run on the audio thread and never
// allocate.

#include "modules/sdk/butterworth_layouts.h"
#include "modules/sdk/filter_base.h"

#include <algorithm>
#include <cstdint>
#include <vector>

template <typename F, typename Layout>
class DspFilterBase2 : public FilterBase
{
public:
    // Each half of a change (fade-in, then cross-fade) lasts this long.
    static constexpr float fadeSeconds = 0.05f;

    DspFilterBase2() { settings.registerPins(*this, signalIn, signalOut); }

    int32_t open() override
    {
        int32_t blockSize = 0;
        if (host)
            host->getBlockSize(blockSize);
        scratch.assign(static_cast<size_t>(std::max(blockSize, 1)), 0.0f);
        fadeIncrement = 1.0f / (butterworth::sampleRateOf(*this) * fadeSeconds);
        return FilterBase::open();
    }

    bool isFilterSettling() override { return !signalIn.isStreaming(); }
    AudioOutPin& getOutputPin() override { return signalOut; }
    void StabilityCheck() override {}

    virtual void setupFilter(F& f)
    {
        settings.template design<butterworth::SecondGenerationMapping>(f, butterworth::sampleRateOf(*this));
    }

    void onGraphStart() override
    {
        MpBase2::onGraphStart();
        setupFilter(filterOne);
        setupFilter(filterTwo);
        spare = &filterOne;
        active = &filterTwo;
        setSubProcess(&DspFilterBase2::template subProcess<false>);
        signalOut.setStreaming(true, -1);
    }

    void onSetPins() override
    {
        if (settings.settingArrived())
            changed = true;
        signalOut.setStreaming(true, -1);
        // A running fade goes on; its end settles the filter if the input
        // holds then. Settling it now would take the old filter's output,
        // still alone in the fade's first half, for the settled value.
        if (fading())
            return;
        setSubProcess(&DspFilterBase2::template subProcess<false>);
        if (isFilterSettling())
            startSettling();
    }

    template <bool CrossFading>
    void subProcess(int32_t sampleFrames)
    {
        stepStabilityCountdown();
        if constexpr (!CrossFading)
        {
            if (changed)
            {
                changed = false;
                fadePosition = -1.0f;
                setupFilter(*spare);
                spare->reset();
                setSubProcess(&DspFilterBase2::template subProcess<true>);
                subProcess<true>(sampleFrames);
                return;
            }
            butterworth::copySpan(signalIn, signalOut, blockPosition, sampleFrames);
            float* channels[] = {signalOut.getBuffer() + blockPosition};
            active->process(sampleFrames, channels);
        }
        else
        {
            if (fadePosition == 1.0f)
            {
                std::swap(active, spare);
                setSubProcess(&DspFilterBase2::template subProcess<false>);
                if (isFilterSettling())
                    startSettling();
                subProcess<false>(sampleFrames);
                return;
            }
            // A span longer than the scratch buffer goes in pieces.
            const int32_t piece = static_cast<int32_t>(scratch.size());
            for (int32_t done = 0; done < sampleFrames; done += piece)
                crossFade(blockPosition + done, std::min(piece, sampleFrames - done));
        }
    }

    AudioInPin signalIn;
    Layout settings;
    AudioOutPin signalOut;

    F filterOne;
    F filterTwo;
    F* active = &filterTwo;
    F* spare = &filterOne;
    float fadePosition = -1.0f;
    float fadeIncrement = 0.0f;
    bool changed = false;
    std::vector<float> scratch;

private:
    bool fading() const
    {
        return moduleSubProcess == static_cast<SubProcess>(&DspFilterBase2::template subProcess<true>);
    }

    // The old filter on the output, the new one on the scratch buffer with
    // its input faded in over the first half and the output moved over to it
    // in the second.
    void crossFade(int32_t position, int32_t n)
    {
        const float* in = signalIn.getBuffer() + position;
        float* out = signalOut.getBuffer() + position;
        std::copy_n(in, n, out);
        float* oldChannel[] = {out};
        active->process(n, oldChannel);

        float x = fadePosition;
        for (int32_t i = 0; i < n; ++i)
        {
            x = std::min(x + fadeIncrement, 1.0f);
            scratch[static_cast<size_t>(i)] = in[i] * std::min(x + 1.0f, 1.0f);
        }
        float* newChannel[] = {scratch.data()};
        spare->process(n, newChannel);

        for (int32_t i = 0; i < n; ++i)
        {
            fadePosition = std::min(fadePosition + fadeIncrement, 1.0f);
            const float o = out[i];
            out[i] = o + (scratch[static_cast<size_t>(i)] - o) * std::max(fadePosition, 0.0f);
        }
    }
};

template <typename F>
using ButterworthBase2 = DspFilterBase2<F, butterworth::CutoffLayout>;
template <typename F>
using ButterworthBandBase2 = DspFilterBase2<F, butterworth::BandLayout>;
template <typename F>
using ButterworthShelf2 = DspFilterBase2<F, butterworth::ShelfLayout>;

class ButterworthLp2 final : public ButterworthBase2<butterworth::Filter<Dsp::Butterworth::LowPass<12>>>
{
};
class ButterworthHp2 final : public ButterworthBase2<butterworth::Filter<Dsp::Butterworth::HighPass<12>>>
{
};
class ButterworthBp2 final : public ButterworthBandBase2<butterworth::Filter<Dsp::Butterworth::BandPass<12>>>
{
};
class ButterworthBr2 final : public ButterworthBandBase2<butterworth::Filter<Dsp::Butterworth::BandStop<12>>>
{
};
class ButterworthLowShelf2 final : public ButterworthShelf2<butterworth::Filter<Dsp::Butterworth::LowShelf<12>>>
{
};
class ButterworthHighShelf2 final
    : public ButterworthShelf2<butterworth::Filter<Dsp::Butterworth::HighShelf<12>>>
{
};
class ButterworthBandShelf2 final
    : public DspFilterBase2<butterworth::Filter<Dsp::Butterworth::BandShelf<12>>, butterworth::BandShelfLayout>
{
};
