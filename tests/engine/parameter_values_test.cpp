// Values between a parameter and the GUI side: host and MIDI automation,
// grabs, GUI values and controller settings, raw access and timing ids.

#include "engine/dsp_patch_parameter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "tools/test_support/parameter_rig.h"

using namespace engine_test;
using zmpi::hosting::memory_input_stream;

namespace
{
// Sets up in a fixed order: the parameter is added from XML, initialised through the manager, then
// joined to one recording plug. p and plug are raw pointers obtained from g, and Opened does not
// delete them.
struct Opened
{
    // A parameter registered and serving, as after the container opened.
    explicit Opened(const std::string& xml)
    {
        p = g.add(xml);
        g.manager->InitializeAllParameters();
        plug = g.addPlug();
        p->ConnectPin2(plug);
        // Reports made while opening would otherwise count in the reports.size() checks of the
        // tests.
        g.shell.reports.clear();
    }
    ParameterRig g;
    dsp_patch_parameter_base* p = nullptr;
    RecordingPlug* plug = nullptr;
};

// The last argument of vst_automate selects the source, 0 for the host and 1 for MIDI. Both reach
// the plug, but requests stays at 0 after the host change and rises to 1 with the MIDI change.
TEST(ParameterValues, HostAndMidiAutomationTravelDifferently)
{
    Opened o(R"(<P DataType="22" Handle="40" RangeMaximum="10"/>)");
    o.p->vst_automate(100, 0, 0.25f, 0);
    ASSERT_EQ(o.plug->sent.size(), 1u);
    // The normalised 0.25 is scaled to 0.25 * 10 = 2.5 by RangeMaximum before it reaches the plug,
    // with the time 100 kept.
    EXPECT_EQ(o.plug->sent[0], (RecordingPlug::Sent{100, -1, rawOf(2.5f)}));
    ASSERT_EQ(o.g.shell.reports.size(), 1u);
    EXPECT_EQ(o.g.shell.reports[0], (RecordingShell::Report{40, 0, rawOf(2.5f), 0}));
    EXPECT_EQ(o.g.shell.requests, 0) << "host automation is not reported to the GUI side";

    // The same value again changes nothing and sends nothing.
    o.p->vst_automate(120, 0, 0.25f, 0);
    EXPECT_EQ(o.plug->sent.size(), 1u);
    EXPECT_EQ(o.g.shell.reports.size(), 1u);

    // From MIDI: also a value record, origin 0 (processing side).
    o.p->vst_automate(130, 0, 0.5f, 1);
    EXPECT_EQ(o.plug->sent.size(), 2u);
    EXPECT_EQ(o.g.shell.requests, 1);
    // Has to run before drainGui: until then the MIDI change has raised a request, and the record
    // is collected after service.
    o.g.shell.serviceAll();
    const auto records = o.g.shell.drainGui();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].handle, 40);
    EXPECT_EQ(records[0].id, kPpc);
    const ValueRecord r = decode(records[0].payload, 4, false);
    EXPECT_EQ(r.origin, 0);
    ASSERT_EQ(r.entries.size(), 1u);
    EXPECT_EQ(r.entries[0].first, 0);
    EXPECT_EQ(floatOf(r.entries[0].second), 5.0f);
    EXPECT_TRUE(r.ended);
    EXPECT_FALSE(o.p->changedByDsp);
}

// A payload byte of 1 sets the grab and 0 releases it. While it is held, MIDI 0.5 sends nothing
// and host 0.5 goes through; after the release, MIDI 0.1 makes the second send.
TEST(ParameterValues, GrabHoldsOffMidiButNotTheHost)
{
    Opened o(R"(<P DataType="22" Handle="40" RangeMaximum="10"/>)");
    send(o.p, 0x47524142, Payload() << static_cast<unsigned char>(1));
    EXPECT_TRUE(o.p->grabbed);
    o.p->vst_automate(0, 0, 0.5f, 1);
    EXPECT_TRUE(o.plug->sent.empty());
    o.p->vst_automate(0, 0, 0.5f, 0);
    EXPECT_EQ(o.plug->sent.size(), 1u);
    send(o.p, 0x47524142, Payload() << static_cast<unsigned char>(0));
    o.p->vst_automate(0, 0, 0.1f, 1);
    EXPECT_EQ(o.plug->sent.size(), 2u);
}

TEST(ParameterValues, ChangesBeforeServiceTravelAsOneRecord)
{
    for (const char* xml : {R"(<P DataType="22" Handle="40"/>)", R"(<P DataType="30" Handle="40"/>)"})
    {
        SCOPED_TRACE(xml);
        Opened o(xml);
        const bool text = o.p->typeIsVariableSize();
        // The middle text has two characters and the last has one, so the record must take its
        // size from the latest value and not the longest.
        const std::vector<std::string> values =
            text ? std::vector<std::string>{rawOf(L'a'), rawOf(L'b') + rawOf(L'c'), rawOf(L'd')}
                 : std::vector<std::string>{rawOf(1.0f), rawOf(2.0f), rawOf(3.0f)};
        for (const std::string& v : values)
            o.p->vst_automate2(0, 0, v.data(), static_cast<int>(v.size()), 2);
        // An idle parameter answers 5, as the check after service shows. A pending number adds 4 +
        // 4 for 13 in total; text has one more 4-byte field, for 17. The final 4 is the value, a
        // float or a wide character of four bytes.
        EXPECT_EQ(o.p->queryQueMessageLength(0), 5 + 4 + (text ? 4 : 0) + 4);

        o.g.shell.serviceAll();
        const auto records = o.g.shell.drainGui();
        ASSERT_EQ(records.size(), 1u);
        const ValueRecord r = decode(records[0].payload, 4, text);
        EXPECT_EQ(r.origin, 0);
        ASSERT_EQ(r.entries.size(), 1u);
        EXPECT_EQ(r.entries[0], (std::pair<int, std::string>{0, values.back()}));
        EXPECT_EQ(o.p->queryQueMessageLength(0), 5) << "nothing left to send";
    }
}

TEST(ParameterValues, GuiValuesPassOnButNeverReturn)
{
    Opened o(R"(<P DataType="22" Handle="40"/>)");
    // Routed by handle, as the audio master delivers controller records.
    const Payload payload = Payload() << 4.5f;
    memory_input_stream in(payload.bytes);
    ASSERT_TRUE(o.g.master.onQueMessageReady(40, kPpc, in));
    EXPECT_EQ(o.plug->sent.size(), 1u);
    EXPECT_EQ(o.g.shell.reports.size(), 1u);
    EXPECT_EQ(o.g.shell.requests, 0);
    EXPECT_EQ(o.p->queryQueMessageLength(0), 5);

    send(o.p, kPpc, Payload() << 4.5f);
    EXPECT_EQ(o.plug->sent.size(), 1u) << "unchanged";
    EXPECT_EQ(o.g.shell.reports.size(), 1u);

    // A truncated value is refused.
    send(o.p, kPpc, Payload() << static_cast<int16_t>(1));
    // Two bytes cannot fill a float, so the earlier 4.5 stays.
    EXPECT_EQ(dynamic_cast<dsp_parameter_float*>(o.p)->getValue(0), 4.5f);
    EXPECT_EQ(o.plug->sent.size(), 1u);
}

TEST(ParameterValues, ControllerSettingsMessages)
{
    // The decimal 33554439 is 0x02000007, the key that must leave the automation map when the new
    // id arrives. A leftover entry would keep the parameter filed under an id it no longer has.
    Opened o(R"(<P DataType="22" Handle="40" MIDI="33554439"/>)");
    send(o.p, 0x43434944, Payload() << int32_t{0x0200004A});
    EXPECT_EQ(o.p->automationId, 0x0200004A);
    EXPECT_EQ(o.g.manager->automationMap.count(0x02000007), 0u);
    EXPECT_EQ(o.g.manager->automationMap.count(0x0200004A), 1u);

    send(o.p, 0x43435358, Payload().wide(L"F0 41 xx F7"));
    EXPECT_EQ(o.p->automationSysex, L"F0 41 xx F7");
    // A count longer than the message gives empty text.
    send(o.p, 0x43435358, Payload() << int32_t{1000});
    // The sysex text set before is replaced by empty text, unlike a truncated value, which leaves
    // the old one in place.
    EXPECT_TRUE(o.p->automationSysex.empty());

    // Unknown ids read nothing.
    const Payload payload = Payload() << 1.0f;
    memory_input_stream in(payload.bytes);
    // Called directly and not through send, so that the stream position can be read afterwards.
    o.p->OnUiMsg(0x12345678, in);
    EXPECT_EQ(in.position(), 0u);
    EXPECT_TRUE(o.plug->sent.empty());
}

TEST(ParameterValues, AccessorsAndTiming)
{
    ParameterRig g;
    auto* p = g.addAs<dsp_parameter_int>(R"(<P DataType="24" VoiceCount="2"/>)");
    const int32_t v = 42;
    EXPECT_TRUE(p->SetValueRaw2(&v, 4, 0, 1));
    EXPECT_FALSE(p->SetValueRaw2(&v, 4, 0, 2)) << "no third slot";
    EXPECT_FALSE(p->SetValueRaw2(&v, 2, 0, 0)) << "shorter than the value";
    const void* data = nullptr;
    EXPECT_EQ(p->GetValueRaw(data, 0, 1), 4);
    EXPECT_EQ(std::memcmp(data, &v, 4), 0);
    int size = 0;
    // Both calls give the same pointer, so they share one buffer for slot 1.
    EXPECT_EQ(p->SerialiseForEvent(1, size), data);
    EXPECT_EQ(size, 4);
    EXPECT_EQ(p->GetValueRaw2(0, 5).size, 0u);

    struct TimingCase
    {
        int id;
        bool timing;
    };
    // The timing range runs from 0x08000000 to 0x0A000000 with both ends included. The ids one
    // below and one above it are outside, and so is -1.
    for (const TimingCase& t : {TimingCase{0x07FFFFFF, false}, TimingCase{0x08000000, true},
                                TimingCase{0x09000000, true}, TimingCase{0x0A000000, true},
                                TimingCase{0x0A000001, false}, TimingCase{-1, false}})
    {
        p->automationId = t.id;
        EXPECT_EQ(p->isTiming(), t.timing) << std::hex << t.id;
    }
}
} // namespace
