// The octaves-to-Hz converters, the lookahead module and the object test
// module.

#include "modules/sdk/blob2_test.h"
#include "modules/sdk/butterworth_filters.h"
#include "modules/sdk/lookahead.h"
#include "modules/sdk/sdk_host.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
using namespace sdk_test;

// Pin 0 takes the centre and pin 1 the width in octaves on both converters. The expected
// first-version bandwidths agree with fc * 2 * (2^octaves - 1) / (2^octaves + 1): for 1000 Hz and
// 2 octaves that is 1000 * 2 * 3 / 5 = 1200. The second version gives the distance between its two
// edges and, as its centre, their arithmetic mean: edges 500 and 2000 Hz give 1500 and 1250.
TEST(OctavesToHz, BandwidthsAndCentresAtFortyEightKilohertz)
{
    struct Case
    {
        std::string name;
        float centre;
        float octaves;
        float bandwidth;   // first version
        // With the upper edge held at 23952 Hz, the 20 kHz case has edges 10000 and 23952, so the
        // bandwidth is 13952 and the centre 16976. The first version's 24000 shows no such clamp.
        float bandwidth2;  // second version
        float centre2;
    };
    // The second version's edges are fc / s and fc * s, s = 2^(octaves/2).
    const std::vector<Case> cases = {
        {"1 kHz, 1 octave", 1000.0f, 1.0f, 666.666687f, 707.106689f, 1060.66016f},
        {"1 kHz, 2 octaves: edges 500 and 2000 Hz", 1000.0f, 2.0f, 1200.0f, 1500.0f, 1250.0f},
        {"20 kHz, 2 octaves: the upper edge clamped to 23952 Hz", 20000.0f, 2.0f, 24000.0f, 13952.0f, 16976.0f},
    };
    for (const auto& c : cases)
    {
        SdkRig<OctavesToHzPassband> one;
        one.process(1, {graphStart(), floatEvent(0, 0, c.centre), floatEvent(0, 1, c.octaves)});
        EXPECT_EQ(one.lastSent(2), c.bandwidth) << c.name;

        SdkRig<OctavesToHzPassband2> two;
        two.process(1, {graphStart(), floatEvent(0, 0, c.centre), floatEvent(0, 1, c.octaves)});
        // The output pins differ between the versions: pin 2 is the bandwidth in the first but the
        // centre in the second, which has its bandwidth on pin 3.
        EXPECT_EQ(two.lastSent(3), c.bandwidth2) << c.name;
        EXPECT_EQ(two.lastSent(2), c.centre2) << c.name;
    }
}

TEST(OctavesToHz, WidthAndCentreBelowTheirMinimumAreTakenAtIt)
{
    // No width is 0.001 octave; a centre of 0 Hz or below is 0.001 Hz.
    SdkRig<OctavesToHzPassband> zeroWidth, minimalWidth, negativeCentre, minimalCentre;
    zeroWidth.process(1, {floatEvent(0, 0, 1000.0f), floatEvent(0, 1, -3.0f)});
    minimalWidth.process(1, {floatEvent(0, 0, 1000.0f), floatEvent(0, 1, 0.001f)});
    negativeCentre.process(1, {floatEvent(0, 0, -5.0f), floatEvent(0, 1, 1.0f)});
    minimalCentre.process(1, {floatEvent(0, 0, 0.001f), floatEvent(0, 1, 1.0f)});
    // lastSent gives an optional that is dereferenced below, so the test has to stop here if
    // nothing was sent.
    ASSERT_TRUE(zeroWidth.lastSent(2).has_value());
    EXPECT_EQ(zeroWidth.lastSent(2), minimalWidth.lastSent(2));
    // For a tiny width the bandwidth is close to fc * octaves * ln 2, here 1000 * 0.001 * 0.693.
    EXPECT_NEAR(*zeroWidth.lastSent(2), 0.693f, 0.01f);
    EXPECT_EQ(negativeCentre.lastSent(2), minimalCentre.lastSent(2));
}

TEST(OctavesToHz, AnUnchangedResultSendsNothing)
{
    SdkRig<OctavesToHzPassband2> rig;
    rig.process(1, {graphStart(), floatEvent(0, 0, 1000.0f), floatEvent(0, 1, 2.0f)});
    // The same values again send nothing; a new width sends both outputs.
    rig.process(1, {floatEvent(0, 0, 1000.0f), floatEvent(0, 1, 2.0f)});
    rig.process(1, {floatEvent(0, 1, 1.0f)});
    // Three values for three blocks of input: the 0 comes before the first computed result, 1500
    // from the first block, nothing from the repeated one, and 707.1 from the new width. A resend
    // would show up as a second 1500.
    EXPECT_EQ(rig.sent<float>(3), (std::vector<float>{0.0f, 1500.0f, 707.106689f}));
    EXPECT_EQ(rig.sent<float>(2), (std::vector<float>{0.0f, 1250.0f, 1060.66016f}));
}

TEST(Lookahead, ReportsItsTimeAsLatencyRoundedHalfUp)
{
    struct Case
    {
        std::string name;
        float sampleRate;
        float milliseconds;
        int32_t samples;
    };
    // The time in samples gets 0.5 added and is then truncated: 1.5 ms at 44.1 kHz is 66.15, plus
    // 0.5 is 66.65, so 66. For 0.01 ms at 48 kHz it is 0.48 + 0.5 = 0.98, so 0.
    const std::vector<Case> cases = {
        {"5 ms at 48 kHz", 48000.0f, 5.0f, 240},
        {"1.5 ms at 44.1 kHz", 44100.0f, 1.5f, 66},
        {"2.5 ms at 44.1 kHz", 44100.0f, 2.5f, 110},
        {"10 ms at 44.1 kHz", 44100.0f, 10.0f, 441},
        {"0 ms", 48000.0f, 0.0f, 0},
        {"0.01 ms at 48 kHz truncates 0.98", 48000.0f, 0.01f, 0},
        {"a negative time is taken as 0", 48000.0f, -1.0f, 0},
    };
    for (const auto& c : cases)
    {
        SdkRig<Lookahead> rig(c.sampleRate, 64);
        rig.process(16, {graphStart(), floatEvent(0, 0, c.milliseconds)});
        // The whole list is compared, so one set time must give exactly one report, even when the
        // latency is 0.
        EXPECT_EQ(rig.host.latencies, std::vector<int32_t>{c.samples}) << c.name;
    }
}

TEST(Lookahead, PassesAudioUnchangedAndReportsAgainOnEveryTime)
{
    SdkRig<Lookahead> rig(48000.0f, 64);
    std::vector<float> x(256);
    // Neighbouring samples all differ, so an output shifted by even one sample would fail the
    // exact comparison below. The module reports 240 samples of latency but must not delay the
    // signal itself.
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = static_cast<float>(i) * 0.37f - 20.0f;
    const auto out = rig.run({{1, x}}, 64, {graphStart(), floatEvent(0, 0, 5.0f), streamingEvent(0, 1, true)});
    EXPECT_EQ(out.at(2), x);
    // The same time again reports the same latency again; the output streams
    // as the input does.
    rig.process(16, {floatEvent(0, 0, 5.0f), streamingEvent(0, 1, false)});
    EXPECT_EQ(rig.host.latencies, (std::vector<int32_t>{240, 240}));
    EXPECT_FALSE(rig.streamingReports(2).back());
}

TEST(Lookahead, WithoutTheProcessorHostNoLatencyIsReportedButAudioPasses)
{
    SdkRig<Lookahead> rig(48000.0f, 64);
    // The flag has to be cleared before setHost, so that the module is handed a host that does not
    // answer for the processor interface.
    rig.host.answersProcessorHost = false;
    rig.module->setHost(static_cast<zmpi::IMpHost*>(&rig.host));
    const auto out = rig.run({{1, constant(64, 0.5f)}}, 64, {floatEvent(0, 0, 5.0f), streamingEvent(0, 1, true)});
    EXPECT_TRUE(rig.host.latencies.empty());
    EXPECT_EQ(out.at(2), constant(64, 0.5f));
}

// A reader of object pins: holds a reference to a view as a receiving pin
// does.
std::string textOf(zmpi::ISharedBlob* view)
{
    // The length comes from the reported size and not from a terminator. The text is copied, so
    // the result stays valid after the view is reused.
    uint8_t* data = nullptr;
    int64_t size = 0;
    view->read(&data, &size);
    return std::string(reinterpret_cast<const char*>(data), static_cast<size_t>(size));
}

zmpi::ISharedBlob* sentView(const zmpi_test::HostCall& call)
{
    // An object pin's payload is the pointer itself, stored as raw bytes. A payload of another
    // size yields null, and no reference is taken on the view.
    zmpi::ISharedBlob* view = nullptr;
    if (call.bytes.size() == sizeof(view))
        std::memcpy(&view, call.bytes.data(), sizeof(view));
    return view;
}

TEST(ObjectTest, TriggersPublishTheCounterThroughAFreeView)
{
    SdkRig<ObjectTest> rig;
    const auto trigger = [&rig](bool on) {
        // The host's call log keeps growing, so only calls made after this point belong to this
        // trigger.
        const size_t before = rig.host.calls.size();
        rig.process(1, {boolEvent(0, 0, on)});
        std::vector<zmpi::ISharedBlob*> views;
        for (size_t i = before; i < rig.host.calls.size(); ++i)
        {
            if (rig.host.calls[i].kind == zmpi_test::HostCall::SetPin)
                views.push_back(sentView(rig.host.calls[i]));
        }
        return views;
    };

    // Free views: 1234 and 1235 both through view 0.
    auto sent = trigger(true);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], &rig.module->views[0]);
    EXPECT_EQ(textOf(sent[0]), "1234");
    EXPECT_TRUE(trigger(false).empty()) << "a falling trigger sends nothing";
    sent = trigger(true);
    EXPECT_EQ(sent.at(0), &rig.module->views[0]);
    EXPECT_EQ(textOf(sent[0]), "1235");

    // A reader holds view 0: the next text goes through view 1.
    rig.module->views[0].addRef();
    sent = trigger(true);
    EXPECT_EQ(sent.at(0), &rig.module->views[1]);
    EXPECT_EQ(textOf(sent[0]), "1236");
    EXPECT_EQ(textOf(&rig.module->views[0]), "1235") << "a held view is not overwritten";

    // Both held: nothing is published and the number is skipped.
    rig.module->views[1].addRef();
    EXPECT_TRUE(trigger(true).empty());
    rig.module->views[0].release();
    sent = trigger(true);
    EXPECT_EQ(sent.at(0), &rig.module->views[0]);
    // Rising triggers count 1234, 1235, 1236, 1237 and 1238. The fourth found no free view, so
    // 1237 was used up without being sent.
    EXPECT_EQ(textOf(sent[0]), "1238");
}

TEST(ObjectTest, ForwardsAnIncomingObjectAndHoldsOneReferenceToIt)
{
    SdkRig<ObjectTest> rig;
    SharedBlobView upstream;
    // The payload must hold the interface pointer, so the address is converted to that type before
    // its bytes are taken.
    zmpi::ISharedBlob* address = &upstream;
    rig.process(1, {zmpi_test::mpEvent(0, zmpi::EVENT_PIN_SET, 1, zmpi_test::bytesOf(address))});
    ASSERT_EQ(rig.sent<zmpi::ISharedBlob*>(2).size(), 1u);
    EXPECT_EQ(rig.sent<zmpi::ISharedBlob*>(2)[0], &upstream);
    // One reference belongs to the local view itself and one to the module.
    EXPECT_EQ(upstream.refCount, 2);

    // A null object is forwarded as null and the old view let go.
    zmpi::ISharedBlob* none = nullptr;
    // Locals are destroyed in reverse order, so upstream goes before the rig. The null object
    // makes the module drop its reference while the view still exists.
    rig.process(1, {zmpi_test::mpEvent(0, zmpi::EVENT_PIN_SET, 1, zmpi_test::bytesOf(none))});
    EXPECT_EQ(rig.sent<zmpi::ISharedBlob*>(2).back(), nullptr);
    EXPECT_EQ(upstream.refCount, 1);
}
} // namespace
