// Library modules in patches built by the graph builder and run through the
// shell, where the build passes (polyphony, delay compensation) shape what
// they do.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bundle/bundle_info.h"
#include "engine/lookup_table.h"
#include "engine/module_factory.h"
#include "engine/zv_audio_master.h"
#include "modules/builtin/ug_delay.h"
#include "modules/framework/ug_base.h"
#include "modules/framework/ug_container.h"
#include "runtime/patch_graph_builder.h"
#include "runtime/synth_runtime.h"
#include "sdk/wav/wav_file.h"
#include "tools/test_support/engine_rig.h"
#include "tools/test_support/oversampled_patch.h"
#include "tools/test_support/scoped_environment.h"

namespace
{
struct PatchRun
{
    // `files`: the folder file names resolve into; the bundle's when empty.
    PatchRun(const std::string& text, int sampleRate, bool realtime = true, int blockSize = kBlock,
             const std::filesystem::path& files = {})
        : block(blockSize), shell(BuildDspGraph, [text] { return text; })
    {
        CModuleFactory::Instance()->initialise_zorvane_modules(true);
        if (!files.empty())
            shell.setResourceFolder(files.wstring());
        shell.prepareToPlay(&services, sampleRate, block, realtime);
    }

    // Both channels get `input`, in host blocks; returns the left and right
    // outputs.
    void run(const std::vector<float>& input, std::vector<float>& left, std::vector<float>& right)
    {
        left.assign(input.size(), 0.0f);
        right.assign(input.size(), 0.0f);
        int64_t silent = 0;
        for (size_t at = 0; at + static_cast<size_t>(block) <= input.size(); at += static_cast<size_t>(block))
        {
            const float* ins[] = {input.data() + at, input.data() + at};
            float* outs[] = {left.data() + at, right.data() + at};
            shell.process(block, ins, outs, 2, 2, 0, silent);
        }
    }

    static constexpr int kBlock = 512;
    int block;
    engine_test::FakeServices services;
    SynthRuntime shell;
};

std::vector<size_t> nonZeroAt(const std::vector<float>& v)
{
    std::vector<size_t> at;
    for (size_t i = 0; i < v.size(); ++i)
        if (v[i] != 0.0f)
            at.push_back(i);
    return at;
}

// The left channel through one module (its input pin `in`, output pin
// `out`, time pin 0 at `ms`), the right straight through: the engine's delay
// compensation decides whether the right waits for the left.
TEST(LibraryPatch, CompensatedDelayIsReportedToTheHostButLeavesParallelPathsAlone)
{
    struct Case
    {
        std::string name;
        std::string type;
        int in;
        int out;
        size_t left;  // where the impulse leaves on each side
        size_t right;
    };
    const std::vector<Case> cases = {
        {"Compensated Delay: only the host is told", "Compensated Delay", 1, 2, 240, 0},
        {"Lookahead2: the parallel path waits for it", "Lookahead2", 1, 2, 0, 240},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string module = R"(<Module Type=")" + c.type +
                                   R"(" Id="10"><Plugs><Plug Idx="0" Default="5"/></Plugs></Module>)";
        const std::string lines = R"(<Line From="4" FromPin="0" To="10" ToPin=")" + std::to_string(c.in) +
                                  R"("/><Line From="10" FromPin=")" + std::to_string(c.out) +
                                  R"(" To="4" ToPin="2"/><Line From="4" FromPin="1" To="4" ToPin="3"/>)";
        PatchRun r(vt_test::mainContainerPatch("", module, lines), 48000);
        ASSERT_FALSE(r.shell.buildFailed());
        EXPECT_EQ(r.services.latency, 240);

        // After a quiet start: a latency adjuster holds its first input until
        // its line has filled.
        constexpr size_t kAt = 10;
        std::vector<float> in(4 * PatchRun::kBlock, 0.0f);
        in[kAt] = 1.0f;
        std::vector<float> left, right;
        r.run(in, left, right);
        EXPECT_EQ(nonZeroAt(left), std::vector<size_t>{kAt + c.left});
        EXPECT_EQ(nonZeroAt(right), std::vector<size_t>{kAt + c.right});
    }
}
float noise(int64_t t)
{
    // A fixed pseudo-random sequence in -0.5 .. 0.5.
    uint32_t x = static_cast<uint32_t>(t) * 2654435761u + 12345u;
    x ^= x >> 13;
    x *= 0x5bd1e995u;
    x ^= x >> 15;
    return static_cast<float>(x & 0xFFFF) / 65536.0f - 0.5f;
}

// Left: Lookahead2 5 ms -> VCA at 10 V -> Switch, the signal ahead of the
// rest bit for bit. Right: Compensated Delay 5 ms -> 1 Pole LP minus Delay2
// 5 ms -> 1 Pole LP, two paths delayed alike whose difference is exactly 0.
TEST(LibraryPatch, LatencyIsExactPathsStayAlignedAndTheLookaheadRunsAhead)
{
    const std::string modules = R"xml(
        <Module Type="Lookahead2" Id="10"><Plugs><Plug Idx="0" Default="5"/></Plugs></Module>
        <Module Type="VCA" Id="11"><Plugs><Plug Idx="1" Default="10"/></Plugs></Module>
        <Module Type="Switch (Many->1)" Id="12"><Plugs><Plug AutoCopy="2"/><Plug AutoCopy="2"/></Plugs></Module>
        <Module Type="Compensated Delay" Id="13"><Plugs><Plug Idx="0" Default="5"/></Plugs></Module>
        <Module Type="1 Pole LP" Id="14"><Plugs><Plug Idx="1" Default="8"/></Plugs></Module>
        <Module Type="Delay2" Id="15"><Plugs><Plug Idx="3" Default="0.005"/></Plugs></Module>
        <Module Type="1 Pole LP" Id="16"><Plugs><Plug Idx="1" Default="8"/></Plugs></Module>
        <Module Type="Subtract" Id="17"/>)xml";
    const std::string lines = R"(
        <Line From="4" FromPin="0" To="10" ToPin="1"/><Line From="10" FromPin="2" To="11" ToPin="0"/>
        <Line From="11" FromPin="2" To="12" ToPin="2"/><Line From="12" FromPin="1" To="4" ToPin="2"/>
        <Line From="4" FromPin="0" To="13" ToPin="1"/><Line From="13" FromPin="2" To="14" ToPin="0"/>
        <Line From="4" FromPin="0" To="15" ToPin="0"/><Line From="15" FromPin="2" To="16" ToPin="0"/>
        <Line From="14" FromPin="2" To="17" ToPin="0"/><Line From="16" FromPin="2" To="17" ToPin="1"/>
        <Line From="17" FromPin="2" To="4" ToPin="3"/>)";
    PatchRun r(vt_test::mainContainerPatch("", modules, lines), 48000);
    ASSERT_FALSE(r.shell.buildFailed());
    // The right side: 240 samples of Compensated Delay, then the 240 the
    // engine holds it back to stay in line with the look-ahead on the left.
    EXPECT_EQ(r.services.latency, 480);

    std::vector<float> in(40 * PatchRun::kBlock);
    for (size_t t = 0; t < in.size(); ++t)
        in[t] = noise(static_cast<int64_t>(t));
    std::vector<float> left, right;
    r.run(in, left, right);
    for (size_t t = 0; t < in.size(); ++t)
    {
        ASSERT_EQ(left[t], in[t]) << t;
        ASSERT_EQ(right[t], 0.0f) << t;
    }
    // The delayed paths carry the signal, not silence.
    auto* lp = dynamic_cast<ug_base*>(r.shell.audioMaster()->HandleToObject(14));
    ASSERT_NE(lp, nullptr);
    EXPECT_NE(lp->GetPlug(2)->buffer[7], 0.0f);

    int coefficientTables = 0;
    for (const lookup_table_entry* e : sharedLookupTables().entries)
        coefficientTables += e->name == L"1 pole l" && e->sampleRate == 48000;
    EXPECT_EQ(coefficientTables, 1);
}
// Host MIDI into a polyphonic container 3 whose "Midi to CV" 6 feeds the
// voices' pitch into "ZV Poly to Mono" 7, whose output is the left channel.
const char* const kPolyToMonoPatch = R"xml(<Document><DSP><Container Id="1"><Modules>
  <Module Type="Container" Id="2" ExpandInline="0">
    <PatchManager><Parameters/></PatchManager>
    <Plugs><Plug Direction="0" Datatype="2"/><Plug Direction="1" Datatype="5"/><Plug Direction="1" Datatype="5"/></Plugs>
    <Modules>
      <Module Type="IO Mod" Id="4"><Plugs>
        <Plug Direction="1" Datatype="2" TiedTo="2" TiedToPinIdx="3"/>
        <Plug Direction="0" Datatype="5" TiedTo="2" TiedToPinIdx="4"/>
        <Plug Direction="0" Datatype="5" TiedTo="2" TiedToPinIdx="5"/>
      </Plugs></Module>
      <Module Type="Container" Id="3" Polyphonic="1" ExpandInline="0">
        <Plugs><Plug Direction="0" Datatype="2"/><Plug Direction="1" Datatype="5"/></Plugs>
        <Modules>
          <Module Type="IO Mod" Id="5"><Plugs>
            <Plug Direction="1" Datatype="2" TiedTo="3" TiedToPinIdx="3"/>
            <Plug Direction="0" Datatype="5" TiedTo="3" TiedToPinIdx="4"/>
          </Plugs></Module>
          <Module Type="Midi to CV" Id="6"/>
          <Module Type="ZV Poly to Mono" Id="7"/>
        </Modules>
        <Lines>
          <Line From="5" FromPin="0" To="6" ToPin="0"/>
          <Line From="6" FromPin="4" To="7" ToPin="2"/>
          <Line From="7" FromPin="0" To="5" ToPin="1"/>
        </Lines>
      </Module>
    </Modules>
    <Lines>
      <Line From="4" FromPin="0" To="3" ToPin="3"/>
      <Line From="3" FromPin="4" To="4" ToPin="1"/>
    </Lines>
  </Module>
</Modules></Container></DSP></Document>)xml";

// 1 V per octave, 5 V at A 440: the pitch output of a note, in engine units.
float pitchOf(int note)
{
    return 0.5f + static_cast<float>(note - 69) / 120.0f;
}

// Host MIDI reaches the engine as MIDI 2.0: a note-on packet of channel 1.
std::vector<unsigned char> noteOn(int note)
{
    return {0x40, 0x90, static_cast<unsigned char>(note), 0, 0x80, 0x00, 0, 0};
}

std::vector<unsigned char> noteOff(int note)
{
    return {0x40, 0x80, static_cast<unsigned char>(note), 0, 0, 0, 0, 0};
}

TEST(LibraryPatch, PolyToMonoFollowsTheVoiceSwitchedOnLast)
{
    PatchRun r(kPolyToMonoPatch, 48000);
    ASSERT_FALSE(r.shell.buildFailed());
    const std::vector<float> silence(PatchRun::kBlock, 0.0f);
    std::vector<float> left, right;
    auto block = [&](std::vector<std::vector<unsigned char>> messages = {}) {
        for (const auto& m : messages)
            r.shell.audioMaster()->MidiIn(0, m.data(), static_cast<int>(m.size()));
        r.run(silence, left, right);
        return left.back();
    };
    block();
    EXPECT_NEAR(block({noteOn(60)}), pitchOf(60), 1e-6);
    EXPECT_NEAR(block(), pitchOf(60), 1e-6);
    EXPECT_NEAR(block({noteOn(72)}), pitchOf(72), 1e-6) << "the voice switched on last";
    EXPECT_NEAR(block({noteOn(64)}), pitchOf(64), 1e-6);
    EXPECT_NEAR(block({noteOff(64)}), pitchOf(72), 1e-6) << "the latest voice still on";
    EXPECT_NEAR(block({noteOff(72)}), pitchOf(60), 1e-6);
}
// The bytes the delay lines of a built graph hold: every "Delay" and
// "Delay2" line and every "Compensated Delay" ring, in every container.
size_t delayLineBytes(ZvAudioMaster& master)
{
    size_t bytes = 0;
    std::function<void(ug_container*)> visit = [&bytes](ug_container* c) {
        std::vector<ug_base*> modules;
        c->ExportUgs(modules);
        for (ug_base* m : modules)
        {
            if (auto* d = dynamic_cast<ug_delay*>(m))
                bytes += (static_cast<size_t>(d->line().longest()) + 2) * sizeof(float);
            else if (auto* f = dynamic_cast<ug_compensated_delay*>(m))
                bytes += static_cast<size_t>(f->ringSize()) * sizeof(float);
        }
    };
    if (auto* top = dynamic_cast<ug_container*>(master.topContainer()))
        top->IterateContainersDepthFirst(visit);
    return bytes;
}

TEST(LibraryPatch, TheProductsDelayLinesHoldUnderAMegabyteAtAnyRate)
{
    const std::string patch = BundleInfo::instance().getResource("dsp.zv.xml");
    std::vector<size_t> bytes;
    for (int rate : {44100, 48000, 96000, 192000})
    {
        PatchRun r(patch, rate);
        ASSERT_FALSE(r.shell.buildFailed()) << rate;
        bytes.push_back(delayLineBytes(*r.shell.audioMaster()));
        EXPECT_GT(bytes.back(), 0u) << rate << " Hz: the four Delay2 are found";
        EXPECT_LT(bytes.back(), 1u << 20) << rate << " Hz";
    }
    EXPECT_LT(bytes[3] - bytes[1], 2u << 20) << "192 kHz against 48 kHz";
}
// A ramp over the waveshaper's whole input range, -0.75 .. 0.75 and back.
float ramp(size_t t)
{
    const auto phase = static_cast<float>(t % 1000) / 1000.0f;
    return 1.5f * (phase < 0.5f ? phase : 1.0f - phase) * 2.0f - 0.75f;
}

TEST(LibraryPatch, OfflineAWaveshaperShapesFromTheFirstSample)
{
    // The formula x: the input within +-0.5 unchanged, clipped beyond.
    const std::string modules =
        R"(<Module Type="ZV Waveshaper2B" Id="10"><Plugs><Plug Idx="0" Default="x"/></Plugs></Module>)";
    const std::string lines = R"(<Line From="4" FromPin="0" To="10" ToPin="1"/>)"
                              R"(<Line From="10" FromPin="2" To="4" ToPin="2"/>)";
    PatchRun r(vt_test::mainContainerPatch("", modules, lines), 48000, false, 64);
    ASSERT_FALSE(r.shell.buildFailed());
    std::vector<float> in(64 * 64);
    for (size_t t = 0; t < in.size(); ++t)
        in[t] = ramp(t);
    std::vector<float> left, right;
    r.run(in, left, right);
    for (size_t t = 0; t < in.size(); ++t)
        ASSERT_NEAR(left[t], std::clamp(in[t], -0.5f, 0.5f), 1e-6f) << t;
}
TEST(LibraryPatch, AWaveshaperAndAWavePlayerRenderTheSameInEveryOfflineRun)
{
    // Left: the input through "ZV Waveshaper2B"; right: "Wave Player" with
    // its gate at the default, in blocks of 64 as fast as they come.
    vt_test::TemporaryFolder folder;
    std::vector<float> file(30000);
    for (size_t k = 0; k < file.size(); ++k)
        file[k] = 0.8f * std::sin(0.01f * static_cast<float>(k)) * (k < 100 ? 1.0f : 0.5f);
    WavFile(1, 48000.0, file).write((folder.path() / "tone.wav").string(), 16);
    const std::string modules =
        R"xml(<Module Type="ZV Waveshaper2B" Id="10"><Plugs><Plug Idx="0" Default="5 * sin(x/PI)"/></Plugs></Module>)xml"
        R"(<Module Type="Wave Player" Id="11"><Plugs><Plug Idx="4" Default="tone.wav"/></Plugs></Module>)";
    const std::string lines = R"(<Line From="4" FromPin="0" To="10" ToPin="1"/>)"
                              R"(<Line From="10" FromPin="2" To="4" ToPin="2"/>)"
                              R"(<Line From="11" FromPin="2" To="4" ToPin="3"/>)";
    const std::string patch = vt_test::mainContainerPatch("", modules, lines);

    std::vector<float> in(64 * 600);
    for (size_t t = 0; t < in.size(); ++t)
        in[t] = ramp(t);
    std::vector<float> firstLeft, firstRight;
    for (int run = 0; run < 5; ++run)
    {
        SCOPED_TRACE("run " + std::to_string(run + 1));
        PatchRun r(patch, 48000, false, 64, folder.path());
        ASSERT_FALSE(r.shell.buildFailed());
        std::vector<float> left, right;
        r.run(in, left, right);
        if (run == 0)
        {
            // Shaped and playing from the first sample.
            EXPECT_NEAR(left[0], 0.5f * std::sin(10.0f * std::clamp(in[0], -0.5f, 0.5f) / 3.14159265f), 1e-3f);
            EXPECT_NE(right[1], 0.0f);
            firstLeft = left;
            firstRight = right;
            continue;
        }
        EXPECT_EQ(left, firstLeft);
        EXPECT_EQ(right, firstRight);
    }
}
} // namespace
