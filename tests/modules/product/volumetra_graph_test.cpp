// The peak history feed: frame and blob grid, what a frame keeps of each
// input, and the pins it takes from the host's list.

#include "modules/product/product_host.h"
#include "modules/product/volumetra_graph.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
using namespace product_test;

// Feeds known signals to the peak history module and decodes the float blobs it sends on pin 0. A
// blob is a header of sequence number and input count, followed by frames with one value per
// input. The tests check when blobs leave, how a frame reduces its samples, that block size has no
// influence on the result, and that the inputs follow the host's pin list. Most of them build
// input with constant or by hand, run it through a rig opened with databasePins, and read the
// result through blobsOf.
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

// The database order: the blob output, then the four audio inputs.
std::vector<HostPin> databasePins()
{
    return {{0, MP_OUT, DT_BLOB}, {1, MP_IN, DT_AUDIO}, {2, MP_IN, DT_AUDIO}, {3, MP_IN, DT_AUDIO}, {4, MP_IN, DT_AUDIO}};
}

struct Blob
{
    int64_t time;
    std::vector<float> values;
};

// Pairs each call with its time by index, as the rig keeps the two in parallel. Empty blobs are
// dropped, so the one sent at graph start does not count as the first blob.
std::vector<Blob> blobsOf(const ModuleRig<VolumetraGraph>& rig)
{
    std::vector<Blob> blobs;
    for (size_t i = 0; i < rig.host.calls.size(); ++i)
    {
        const auto& call = rig.host.calls[i];
        if (call.kind != zmpi_test::HostCall::SetPin || call.pin != 0 || call.bytes.empty())
            continue;
        Blob blob{rig.callTimes[i], std::vector<float>(call.bytes.size() / sizeof(float))};
        // Copied rather than cast, because the recorded bytes need not be aligned for floats.
        std::memcpy(blob.values.data(), call.bytes.data(), blob.values.size() * sizeof(float));
        blobs.push_back(std::move(blob));
    }
    return blobs;
}

std::vector<zmpi::MpEvent> start()
{
    return {graphStart(), streamingEvent(0, 1, true), streamingEvent(0, 2, true), streamingEvent(0, 3, true),
            streamingEvent(0, 4, true)};
}

// Pins 1 and 4 carry signals, of which a frame keeps the largest magnitude; pins 2 and 3 carry
// gains, of which it keeps the smallest.
Signals constant(size_t length, float signal, float compressor, float clipper, float output)
{
    return {{1, std::vector<float>(length, signal)},
            {2, std::vector<float>(length, compressor)},
            {3, std::vector<float>(length, clipper)},
            {4, std::vector<float>(length, output)}};
}

// At 48 kHz a frame is 481 samples, so five frames make a blob every 2405 samples; at 44.1 kHz it
// is 442 samples and 2210.
struct GridCase
{
    const char* name;
    float sampleRate;
    int32_t framesPerBlob;
    int32_t blobEvery;  // frames of D + 1 samples
    friend void PrintTo(const GridCase& c, std::ostream* os) { *os << c.name; }
};

class PeakHistoryGrid : public testing::TestWithParam<GridCase>
{
};

TEST_P(PeakHistoryGrid, BlobsOfNumberedFramesOnTheirGrid)
{
    const auto& c = GetParam();
    ModuleRig<VolumetraGraph> rig(c.sampleRate, 256, databasePins());
    // Three full blobs and ten samples more, too few to complete a fourth.
    rig.run(constant(static_cast<size_t>(c.blobEvery) * 3 + 10, 0.0f, 1.0f, 1.0f, 0.0f), 256, start());

    const auto blobs = blobsOf(rig);
    ASSERT_EQ(blobs.size(), 3u);
    for (size_t b = 0; b < blobs.size(); ++b)
    {
        const auto& blob = blobs[b];
        // A blob leaves on the last sample of its last frame: at 48 kHz on samples 2404, 4809 and
        // 7214.
        EXPECT_EQ(blob.time, static_cast<int64_t>(b + 1) * c.blobEvery - 1) << b;
        ASSERT_EQ(blob.values.size(), static_cast<size_t>(2 + 4 * c.framesPerBlob)) << b;
        EXPECT_EQ(blob.values[0], static_cast<float>(b)) << "sequence";
        EXPECT_EQ(blob.values[1], 4.0f) << "inputs";
        // Constant inputs read the same in every frame, the first included.
        for (int32_t k = 0; k < c.framesPerBlob; ++k)
        {
            const float* frame = &blob.values[2 + 4 * static_cast<size_t>(k)];
            EXPECT_EQ(std::vector<float>(frame, frame + 4), (std::vector<float>{0.0f, 1.0f, 1.0f, 0.0f}))
                << b << ":" << k;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, PeakHistoryGrid,
                         testing::Values(GridCase{"48k", 48000.0f, 5, 2405}, GridCase{"44k1", 44100.0f, 5, 2210},
                                         GridCase{"96k", 96000.0f, 5, 4805},
                                         // 22050 / (221 x 20) truncates to 4 frames.
                                         GridCase{"22k05", 22050.0f, 4, 888}));

TEST(VolumetraGraph, FramesKeepLargestSignalsAndSmallestGains)
{
    // Sample 480 is the last of the first frame, so that row also checks the frame's end. In the
    // infinity row the gains stay at 0.9, since even -inf counts by magnitude as the largest float
    // and cannot be a minimum.
    const struct
    {
        const char* name;
        size_t at;         // sample inside the first frame (481 samples)
        float values[4];   // at that sample; elsewhere 0.1, 0.9, 0.9, 0.1
        float frame[4];
    } cases[] = {
        {"peaks and dips", 200, {0.8f, 0.3f, 0.4f, 0.6f}, {0.8f, 0.3f, 0.4f, 0.6f}},
        {"negative by magnitude", 480, {-0.7f, -0.5f, -0.25f, -0.9f}, {0.7f, 0.5f, 0.25f, 0.9f}},
        {"first sample", 0, {0.5f, 0.2f, 0.2f, 0.5f}, {0.5f, 0.2f, 0.2f, 0.5f}},
        {"NaN never wins", 17, {nan, nan, nan, nan}, {0.1f, 0.9f, 0.9f, 0.1f}},
        {"infinity is the largest float", 17, {inf, inf, -inf, -inf}, {FLT_MAX, 0.9f, 0.9f, FLT_MAX}},
    };
    for (const auto& c : cases)
    {
        ModuleRig<VolumetraGraph> rig(48000.0f, 512, databasePins());
        // Exactly one blob of five 481-sample frames.
        auto signals = constant(2405, 0.1f, 0.9f, 0.9f, 0.1f);
        for (int32_t j = 0; j < 4; ++j)
            signals[j + 1][c.at] = c.values[j];
        rig.run(signals, 512, start());
        const auto blobs = blobsOf(rig);
        ASSERT_EQ(blobs.size(), 1u) << c.name;
        // The first two values are the header, so the first frame is at 2 to 5 and the second at 6
        // to 9.
        EXPECT_EQ(std::vector<float>(blobs[0].values.begin() + 2, blobs[0].values.begin() + 6),
                  std::vector<float>(c.frame, c.frame + 4))
            << c.name;
        // The next frame starts afresh.
        EXPECT_EQ(std::vector<float>(blobs[0].values.begin() + 6, blobs[0].values.begin() + 10),
                  (std::vector<float>{0.1f, 0.9f, 0.9f, 0.1f}))
            << c.name;
    }
}

// The reference run uses blocks longer than a blob, the others blocks down to one sample. Lengths
// 480 and 481 lie just below and exactly on the frame length, where an error in carrying a partial
// frame would show. The 12000 samples hold four whole blobs, the last ending at sample 9619.
TEST(VolumetraGraph, SubBlocksCarryFramesOver)
{
    Signals signals;
    for (int32_t j = 1; j <= 4; ++j)
    {
        auto& s = signals[j];
        for (int n = 0; n < 12000; ++n)
            s.push_back(static_cast<float>(std::sin(n * 0.0007 * j) * std::cos(n * 0.011)));
    }
    ModuleRig<VolumetraGraph> whole(48000.0f, 4096, databasePins());
    whole.run(signals, 4096, start());
    const auto expected = blobsOf(whole);
    ASSERT_EQ(expected.size(), 4u);

    for (const int32_t chunk : {1, 7, 64, 480, 481, 1000})
    {
        ModuleRig<VolumetraGraph> rig(48000.0f, 4096, databasePins());
        rig.run(signals, chunk, start());
        const auto blobs = blobsOf(rig);
        ASSERT_EQ(blobs.size(), expected.size()) << chunk;
        for (size_t b = 0; b < blobs.size(); ++b)
        {
            EXPECT_EQ(blobs[b].time, expected[b].time) << chunk;
            EXPECT_EQ(blobs[b].values, expected[b].values) << chunk;
        }
    }
}

TEST(VolumetraGraph, InputsComeFromTheHostPinList)
{
    ModuleRig<VolumetraGraph> rig(48000.0f, 64, databasePins());
    EXPECT_EQ(rig.module->inputCount(), 4);
    for (int32_t id = 1; id <= 4; ++id)
    {
        ASSERT_NE(rig.module->getPin(id), nullptr) << id;
        EXPECT_EQ(rig.module->getPin(id)->getDatatype(), DT_AUDIO) << id;
        EXPECT_EQ(rig.module->getPin(id)->getDirection(), MP_IN) << id;
    }
    // Nothing is registered beyond the ids the host listed.
    EXPECT_EQ(rig.module->getPin(5), nullptr);
    // Graph start sends the empty blob held before the first frames.
    rig.process(1, start());
    ASSERT_FALSE(rig.host.calls.empty());
    EXPECT_TRUE(rig.host.calls.front().bytes.empty());

    // Without a pin list there are no inputs, and blobs carry only the header.
    ModuleRig<VolumetraGraph> bare(48000.0f, 512);
    EXPECT_EQ(bare.module->inputCount(), 0);
    // A block of no samples delivers graph start without advancing the frame grid.
    bare.process(0, {graphStart()});
    bare.module->onSetPins();  // no input pin to bring a pin event
    // These 5120 samples are more than the 2405 one blob needs at 48 kHz.
    for (int i = 0; i < 10; ++i)
        bare.process(512);
    const auto blobs = blobsOf(bare);
    ASSERT_FALSE(blobs.empty());
    // Sequence 0 and input count 0. The header alone is eight bytes, so blobsOf does not take it
    // for an empty blob.
    EXPECT_EQ(blobs[0].values, (std::vector<float>{0.0f, 0.0f}));
}
} // namespace
