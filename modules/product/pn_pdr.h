#pragma once
// "PN PDR": smooths a gain signal (1.0 = no reduction) the way a limiter's
// gain follows its detector. A drop passes at once; a recovery follows a
// fixed release or, in automatic mode, one whose speed depends on the depth
// of the reduction and on the distance to a slow envelope of the input.

#include "sdk/zmpi/mp_base.h"

#include <array>
#include <cstdint>

class PN_PDR : public MpBase2
{
public:
    struct piecewiseApprox
    {
        double x, y, slope;
    };

    static constexpr int releaseTableSize = 512;

    PN_PDR();

    int32_t open() override;
    void onSetPins() override;
    void subProcess(int32_t sampleFrames);

    MpControlPin<bool, MP_IN> autoRelease;
    MpControlPin<float, MP_IN> attackMs;
    MpControlPin<float, MP_IN> releaseMs;
    AudioInPin gainIn;
    AudioOutPin gainOut;

private:
    static constexpr double programDependent = -1.0;

    // in is null exactly when HasInput is false (the input is then 0);
    // WithinRange: every input lies in [0, FLT_MAX].
    template <bool Automatic, bool HasInput, bool WithinRange>
    void run(const float* in, float* out, int32_t sampleFrames);

    double envelope_ = 1.0;
    double previous_ = 1.0;
    double release_ = 0.99;
    double kDown_ = 0.0;
    double kUp_ = 0.0;
    double mode_ = programDependent;
    std::array<piecewiseApprox, 4> piecewise_{};
    std::array<double, releaseTableSize> releaseTable_{};
};
