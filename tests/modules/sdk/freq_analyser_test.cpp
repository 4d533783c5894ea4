// The spectrum analysers: when spectra are sent, what a known signal reads,
// and how sizes are taken.

#include "modules/sdk/freq_analyser.h"
#include "modules/sdk/sdk_host.h"
#include "tools/test_support/no_allocations.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

namespace
{
using namespace sdk_test;

// Feeds known signals to both spectrum analysers and checks when spectra appear, how long they are
// and what they hold. analyse() sets up a rig, streams a sine through it block by block and has
// spectra() pick the results out of the host's call record, with their times. intervals() turns
// those times into distances that the pace test compares. Other tests drive the rig directly for
// constant or static input and for counting allocations.
constexpr float kRate = 44100.0f;

// The values are size / 2 bins followed by the sample rate, so 1024 samples give 513 values.
struct Spectrum
{
    int64_t time;
    std::vector<float> values;
};

// callTimes runs parallel to host.calls, so one index finds a call and its time. Results are in
// the order in which they were sent, from the graph start on.
template <typename Module>
std::vector<Spectrum> spectra(const SdkRig<Module>& rig)
{
    std::vector<Spectrum> out;
    for (size_t i = 0; i < rig.host.calls.size(); ++i)
    {
        const auto& call = rig.host.calls[i];
        // Graph start sends the empty blob the output holds.
        if (call.kind != zmpi_test::HostCall::SetPin || call.pin != 0 || call.bytes.empty())
            continue;
        Spectrum s{rig.callTimes[i], std::vector<float>(call.bytes.size() / sizeof(float))};
        // The blob is plain bytes, so the floats are copied out rather than read through a cast
        // pointer.
        std::memcpy(s.values.data(), call.bytes.data(), s.values.size() * sizeof(float));
        out.push_back(std::move(s));
    }
    return out;
}

// A streaming sine of `bin` cycles per `size` samples, in blocks of `block`.
template <typename Module>
std::vector<Spectrum> analyse(int32_t size, int32_t rate, int64_t samples, int32_t block = 1, double bin = 8.0,
                              float amplitude = 1.0f)
{
    SdkRig<Module> rig(kRate, block);
    // A process call of zero samples delivers the settings before any audio, so the capture starts
    // with the first sample at the chosen size.
    rig.process(0, {graphStart(), streamingEvent(0, 1, true), intEvent(0, 2, size), intEvent(0, 3, rate)});
    for (int64_t at = 0; at < samples; at += block)
    {
        auto& x = rig.buffers.at(1);
        // The phase comes from the absolute position at + i, so the sine runs on smoothly across
        // block borders.
        for (int32_t i = 0; i < block; ++i)
            x[i] = amplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * bin * double(at + i) / size));
        rig.process(block);
    }
    return spectra(rig);
}

// Gives one entry fewer than there are spectra, and none for an empty list or a single spectrum.
std::vector<int64_t> intervals(const std::vector<Spectrum>& s)
{
    std::vector<int64_t> out;
    for (size_t i = 1; i < s.size(); ++i)
        out.push_back(s[i].time - s[i - 1].time);
    return out;
}

struct PaceCase
{
    std::string name;
    bool overlapping;  // FreqAnalyser3
    int32_t size;
    int32_t rate;
    int32_t block;
    int64_t interval;  // samples between spectra
};

TEST(FreqAnalyser, SpectraFollowEachOtherAtTheRatesPace)
{
    // The disjoint pauses match (44100 - size) / rate with the fraction cut: (44100 - 1024) / 10
    // gives 4307. The overlapping one is 44100 / 10 - 1024 = 3386. Where there is a pause, the
    // next capture starts one sample after it, hence the 4308 and 3387. With blocks of 64, the
    // capture takes 16 blocks and the pause of 4307 rounds up to 68.
    const std::vector<PaceCase> cases = {
        {"disjoint 1024 at rate 10: capture, then pause 4307", false, 1024, 10, 1, 1024 + 4308},
        {"overlapping 1024 at rate 10: pause 3386", true, 1024, 10, 1, 1024 + 3387},
        {"disjoint 8192 at rate 10: pause 3590", false, 8192, 10, 1, 8192 + 3591},
        {"disjoint 8192 at rate 400: the 100-sample minimum pause", false, 8192, 400, 1, 8192 + 101},
        {"overlapping 8192 at rate 10: one hop of 4410", true, 8192, 10, 1, 4410},
        {"overlapping with a rate beyond the sample rate: back to back", true, 128, 100000, 1, 128},
        {"a pause rounds up to whole blocks", false, 1024, 10, 64, 64 * (16 + 68)},
        {"a rate of 0 counts as 1", false, 1024, 0, 1, 1024 + 43077},
    };
    for (const auto& c : cases)
    {
        // Long enough for the first spectrum and three more intervals, so at least two distances
        // get compared.
        const int64_t samples = c.size + 3 * c.interval;
        const auto s = c.overlapping ? analyse<FreqAnalyser3>(c.size, c.rate, samples, c.block)
                                     : analyse<FreqAnalyser>(c.size, c.rate, samples, c.block);
        ASSERT_GE(s.size(), 3u) << c.name;
        EXPECT_EQ(s[0].values.size(), static_cast<size_t>(c.size / 2 + 1)) << c.name;
        for (int64_t interval : intervals(s))
            EXPECT_EQ(interval, c.interval) << c.name;
    }
}

TEST(FreqAnalyser, AFullScaleSineReadsAQuarterOfTheSizeSquaredAtItsBin)
{
    // The window's coherent gain is 0.5: a bin holds (N/2 * 0.5)^2.
    for (bool overlapping : {false, true})
    {
        // 1024 samples are one full capture and no more, so exactly one spectrum is expected.
        // Eight whole cycles fit into it, which puts the sine exactly on bin 8.
        const auto s = overlapping ? analyse<FreqAnalyser3>(1024, 10, 1024, 64, 8.0)
                                   : analyse<FreqAnalyser>(1024, 10, 1024, 64, 8.0);
        ASSERT_EQ(s.size(), 1u);
        const auto& v = s[0].values;
        ASSERT_EQ(v.size(), 513u);
        EXPECT_NEAR(v[8], 65536.0f, 65536.0f * 1e-3f);
        // The Hann window leaks into the neighbours only, at a quarter of
        // the amplitude.
        EXPECT_NEAR(v[7], 65536.0f / 4.0f, 65536.0f * 1e-3f);
        EXPECT_NEAR(v[9], 65536.0f / 4.0f, 65536.0f * 1e-3f);
        EXPECT_LT(v[20], 1e-3f);
        EXPECT_LT(v[0], 1e-3f);
        // Index 512 is therefore not a frequency bin and must not be read as one.
        EXPECT_EQ(v[512], kRate) << "the last value is the sample rate";
    }
}

TEST(FreqAnalyser, ConstantInputShowsInBinZeroOnly)
{
    SdkRig<FreqAnalyser> rig(kRate, 64);
    rig.process(0, {graphStart(), streamingEvent(0, 1, true), intEvent(0, 2, 256), intEvent(0, 3, 10)});
    // Four blocks of 64 fill one capture of 256.
    for (int i = 0; i < 4; ++i)
    {
        std::fill(rig.buffers.at(1).begin(), rig.buffers.at(1).end(), 0.5f);
        rig.process(64);
    }
    const auto v = spectra(rig).at(0).values;
    // DC of the windowed block: 0.5 * 256 * 0.5 = 64; halved and squared.
    EXPECT_NEAR(v[0], 32.0f * 32.0f, 0.01f);
    // The window's own first bin is -N/4 of its DC term N/2.
    EXPECT_NEAR(v[1], 32.0f * 32.0f, 0.01f);
    EXPECT_LT(v[2], 1e-6f);
}

TEST(FreqAnalyser, AStaticInputGetsTwoMoreSpectraThenTheModuleSleeps)
{
    SdkRig<FreqAnalyser3> rig(kRate, 64);
    rig.process(0, {graphStart(), streamingEvent(0, 1, false), intEvent(0, 2, 128), intEvent(0, 3, 1000)});
    for (int i = 0; i < 400; ++i)
        rig.process(64);
    // 400 blocks are 25600 samples, room for far more than two spectra of 128, so the count shows
    // that the module stopped by itself.
    EXPECT_EQ(spectra(rig).size(), 2u);
    EXPECT_GE(rig.host.sleeps(), 1);

    // A new pin value starts it again.
    rig.process(64, {intEvent(0, 3, 500)});
    for (int i = 0; i < 400; ++i)
        rig.process(64);
    // The record still holds the first two, so four in total means two new ones.
    EXPECT_EQ(spectra(rig).size(), 4u);
}

TEST(FreqAnalyser, SizesAreTakenAsPowersOfTwoWithinTheirRange)
{
    // Negative sizes become 0 and sizes below 100 stay as they are. From 100 up, the size is
    // rounded down to a power of two but kept between 128 and 65536: 1000 gives 512, while 100 is
    // raised to 128.
    const std::vector<std::pair<int32_t, int32_t>> cases = {
        {-5, 0},      {0, 0},      {64, 64},        {99, 99},       {100, 128},     {129, 128},
        {1000, 512},  {1024, 1024}, {65536, 65536}, {70000, 65536}, {INT32_MAX, 65536},
    };
    for (const auto& [requested, taken] : cases)
        EXPECT_EQ(FreqAnalyserBase::fftSize(requested), taken) << requested;

    // Below 100 nothing is ever sent.
    EXPECT_TRUE(analyse<FreqAnalyser>(64, 400, 20000).empty());
    EXPECT_TRUE(analyse<FreqAnalyser3>(64, 400, 20000).empty());
}

TEST(FreqAnalyser, NeitherSizeChangesNorSpectraAllocate)
{
    SKIP_WITHOUT_COUNTING();
    SdkRig<FreqAnalyser3> rig(kRate, 512);
    // A recording host would store each spectrum and allocate for it, which would count against
    // the module.
    rig.host.recording = false;
    rig.process(0, {graphStart(), streamingEvent(0, 1, true), intEvent(0, 2, 1024), intEvent(0, 3, 100)});
    std::vector<zmpi::MpEvent> sizes = {intEvent(0, 2, 65536), intEvent(0, 2, 128), intEvent(0, 2, 4096)};
    vt_test::NoAllocations none;
    for (auto& size : sizes)
    {
        rig.module->process(512, static_cast<const zmpi::MpEvent*>(&size));
        // 300 blocks of 512 are 153600 samples, enough to capture even the largest size completely
        // before the next change.
        for (int i = 0; i < 300; ++i)
            rig.module->process(512, static_cast<const zmpi::MpEvent*>(nullptr));
    }
    EXPECT_EQ(none.count(), 0);
}
} // namespace
