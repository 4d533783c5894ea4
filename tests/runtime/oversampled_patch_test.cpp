// Oversampled containers in a patch built by the graph builder and run
// through the shell: host controls 23 and 24 choose the factor and filter.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bundle/bundle_info.h"
#include "engine/dsp_patch_manager.h"
#include "engine/module_factory.h"
#include "engine/zv_audio_master.h"
#include "modules/framework/ug_container.h"
#include "modules/framework/ug_oversampler.h"
#include "runtime/patch_graph_builder.h"
#include "runtime/synth_runtime.h"
#include "tools/test_support/engine_rig.h"
#include "tools/test_support/oversampled_patch.h"
#include "tools/test_support/scoped_environment.h"

namespace
{
// Container 3, on the left channel only, is a pass-through whose host
// controls 23 and 24 are `rate` and `filter`; the right channel is the dry path.
std::string patch(const std::string& rate, const std::string& filter)
{
    return vt_test::oversampledPassThroughPatch(rate, filter, 1);
}

struct PatchRun
{
    // Not `realtime`: a restart rebuilds within the block that asks for it.
    PatchRun(const std::string& text, int sampleRate, bool realtime = true)
        : shell(BuildDspGraph, [text] { return text; })
    {
        CModuleFactory::Instance()->initialise_zorvane_modules(true);
        shell.prepareToPlay(&services, sampleRate, kBlock, realtime);
    }

    // The oversampler of container 3; null when it was built plain.
    ug_oversampler* oversampler()
    {
        ZvAudioMaster* master = shell.audioMaster();
        auto* c = master ? dynamic_cast<ug_container*>(master->HandleToObject(3)) : nullptr;
        auto* inner = c ? dynamic_cast<IInnerAudioMaster*>(c->AudioMaster()) : nullptr;
        return inner ? dynamic_cast<ug_oversampler*>(inner->ownerModule()) : nullptr;
    }

    // Both channels get `input`; returns the left and right outputs.
    void run(const std::vector<float>& input, std::vector<float>& left, std::vector<float>& right)
    {
        left.assign(input.size(), 0.0f);
        right.assign(input.size(), 0.0f);
        int64_t silent = 0;
        for (size_t at = 0; at + kBlock <= input.size(); at += kBlock)
        {
            const float* ins[] = {input.data() + at, input.data() + at};
            float* outs[] = {left.data() + at, right.data() + at};
            shell.process(kBlock, ins, outs, 2, 2, 0, silent);
        }
    }

    static constexpr int kBlock = 512;
    engine_test::FakeServices services;
    SynthRuntime shell;
};

std::vector<float> sine(double hz, int rate, int count)
{
    std::vector<float> s(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        s[static_cast<size_t>(i)] = static_cast<float>(0.5 * std::sin(2.0 * M_PI * hz * i / rate));
    return s;
}

TEST(OversampledPatch, FourTimesFirFourteenIsTheDrySineDelayedByTheReportedLatency)
{
    PatchRun r(patch("4", "14"), 44100);
    ASSERT_FALSE(r.shell.buildFailed());
    ug_oversampler* o = r.oversampler();
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->factor, 4);
    EXPECT_EQ(o->filterSetting, 14);
    EXPECT_EQ(o->SampleRate(), 4 * 44100.0f);
    // (13 x 4 + 260) / 4, reported to the host and compensated on the dry side.
    EXPECT_EQ(r.services.latency, 78);
    EXPECT_EQ(o->calcDelayCompensation(), 78);
    // Container 3 has no parameters of its own: a proxy asks the main
    // container's manager.
    ug_container* inner = o->innerContainer();
    ASSERT_NE(dynamic_cast<DspPatchManagerProxy*>(inner->patchManager), nullptr);
    EXPECT_NE(inner->get_patch_manager()->GetHostControl(HC_OVERSAMPLING_RATE, 3), nullptr);

    const std::vector<float> in = sine(1000.0, 44100, 16 * PatchRun::kBlock);
    std::vector<float> left, right;
    r.run(in, left, right);
    double worst = 0.0;
    for (size_t i = 2 * PatchRun::kBlock; i < in.size(); ++i)
    {
        // The dry path is delayed by the same 78 samples.
        EXPECT_EQ(right[i], in[i - 78]) << i;
        worst = std::max(worst, std::abs(static_cast<double>(left[i]) - right[i]));
    }
    // Flat pass band (0.01 dB of 0.5 is 6e-4), and in phase with the dry path.
    EXPECT_LT(worst, 5e-4);
}

TEST(OversampledPatch, AnOversampledMainContainerMeetsTheHostThroughItsOversampler)
{
    const std::string text = R"(<Document><DSP><Container Id="1">
        <PatchManager><Parameters>
          <Parameter Handle="20" DataType="21" HostControl="23" Module="2"><patch-list><s>4</s></patch-list></Parameter>
          <Parameter Handle="21" DataType="21" HostControl="24" Module="2"><patch-list><s>14</s></patch-list></Parameter>
        </Parameters></PatchManager>
        <Modules>
        <Module Type="Container" Id="2" ExpandInline="0">
          <Plugs>
            <Plug Direction="0" Datatype="5"/><Plug Direction="0" Datatype="5"/>
            <Plug Direction="1" Datatype="5"/><Plug Direction="1" Datatype="5"/>
          </Plugs>
          <Modules>
            <Module Type="IO Mod" Id="4"><Plugs>
              <Plug Direction="1" Datatype="5" TiedTo="2" TiedToPinIdx="3"/>
              <Plug Direction="1" Datatype="5" TiedTo="2" TiedToPinIdx="4"/>
              <Plug Direction="0" Datatype="5" TiedTo="2" TiedToPinIdx="5"/>
              <Plug Direction="0" Datatype="5" TiedTo="2" TiedToPinIdx="6"/>
            </Plugs></Module>
          </Modules>
          <Lines>
            <Line From="4" FromPin="0" To="4" ToPin="2"/>
            <Line From="4" FromPin="1" To="4" ToPin="3"/>
          </Lines>
        </Module>
      </Modules></Container></DSP></Document>)";
    PatchRun r(text, 48000);
    ASSERT_FALSE(r.shell.buildFailed());
    EXPECT_EQ(r.services.latency, 78);
    const std::vector<float> in = sine(1000.0, 48000, 8 * PatchRun::kBlock);
    std::vector<float> left, right;
    r.run(in, left, right);
    for (size_t i = 2 * PatchRun::kBlock; i < in.size(); ++i)
    {
        ASSERT_NEAR(left[i], in[i - 78], 5e-4) << i;
        ASSERT_NEAR(right[i], in[i - 78], 5e-4) << i;
    }
}

// Lines of the main container that reach straight into a x4 container:
// the host's left input into its "Level Adj" (x 0.8 by the default of its
// second input) and the Level Adj's output to the host's left output.
TEST(OversampledPatch, LinesAcrossTheWallOfAnOversampledContainerPassThroughItsOwnPlugs)
{
    const std::string text = vt_test::mainContainerPatch(
        R"(<Parameter Handle="20" DataType="21" HostControl="23" Module="3"><patch-list><s>4</s></patch-list></Parameter>
           <Parameter Handle="21" DataType="21" HostControl="24" Module="3"><patch-list><s>14</s></patch-list></Parameter>)",
        R"(<Module Type="Container" Id="3" ExpandInline="0"><Modules><Module Type="Level Adj" Id="6"/></Modules></Module>)",
        R"(<Line From="4" FromPin="0" To="6" ToPin="0"/><Line From="6" FromPin="2" To="4" ToPin="2"/>
           <Line From="4" FromPin="1" To="4" ToPin="3"/>)");
    PatchRun r(text, 44100);
    ASSERT_FALSE(r.shell.buildFailed());
    ug_oversampler* o = r.oversampler();
    ASSERT_NE(o, nullptr);
    auto* level = dynamic_cast<ug_base*>(r.shell.audioMaster()->HandleToObject(6));
    ASSERT_NE(level, nullptr);
    // Each end inside meets a stage; outside, a plug of the oversampler.
    EXPECT_EQ(level->GetPlug(0)->firstConnection()->Owner(), o->inputStage);
    EXPECT_EQ(level->GetPlug(2)->firstConnection()->Owner(), o->outputStage);
    EXPECT_EQ(o->plugCount(), 2);
    EXPECT_TRUE(o->plugCount() == 2 && !o->GetPlug(0)->isOutput() && o->GetPlug(1)->isOutput());
    EXPECT_EQ(r.services.latency, 78);

    const std::vector<float> in = sine(1000.0, 44100, 16 * PatchRun::kBlock);
    std::vector<float> left, right;
    r.run(in, left, right);
    for (size_t i = 2 * PatchRun::kBlock; i < in.size(); ++i)
    {
        ASSERT_EQ(right[i], in[i - 78]) << i;
        ASSERT_NEAR(left[i], 0.8f * in[i - 78], 5e-4) << i;
    }
}

TEST(OversampledPatch, RateLimitAndFilterDefaultDecideTheOversampler)
{
    struct Case
    {
        const char* name;
        std::string rate;
        std::string filter;
        int sampleRate;
        int factor;  // 0: a plain container
        int setting;
    };
    const Case cases[] = {
        {"no rate control: plain", "", "14", 44100, 0, 0},
        {"rate off: plain", "0", "14", 44100, 0, 0},
        {"x4 at 48 kHz stands", "4", "14", 48000, 4, 14},
        {"x4 at 96 kHz halves to x2", "4", "14", 96000, 2, 14},
        {"x4 at 192 kHz: plain", "4", "14", 192000, 0, 0},
        {"no filter control: setting 7", "2", "", 44100, 2, 7},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        PatchRun r(patch(c.rate, c.filter), c.sampleRate);
        ASSERT_FALSE(r.shell.buildFailed());
        ug_oversampler* o = r.oversampler();
        if (c.factor == 0)
        {
            EXPECT_EQ(o, nullptr);
            continue;
        }
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(o->factor, c.factor);
        EXPECT_EQ(o->filterSetting, c.setting);
    }
}

TEST(OversampledPatch, IirSettingThreeAtTwoTimesDelaysByFourteen)
{
    PatchRun r(patch("2", "3"), 44100);
    ASSERT_FALSE(r.shell.buildFailed());
    EXPECT_EQ(r.services.latency, 14);
    // An impulse comes out 14 samples late on the dry side, and the filtered
    // side peaks there too.
    std::vector<float> in(8 * PatchRun::kBlock, 0.0f);
    in[PatchRun::kBlock] = 1.0f;
    std::vector<float> left, right;
    r.run(in, left, right);
    EXPECT_EQ(right[PatchRun::kBlock + 14], 1.0f);
    const auto peak = std::max_element(left.begin(), left.end()) - left.begin();
    EXPECT_NEAR(static_cast<double>(peak), PatchRun::kBlock + 14, 2.0);
}
TEST(OversampledPatch, ASnapshotWritesTheInnerGraphRightAfterTheOversamplerAndNoInnerContainer)
{
    vt_test::TemporaryFolder folder;
    std::ofstream(folder.file("marker.xml")) << R"(<Marker SnapshotTimestamp="0"/>)";
    CModuleFactory::Instance()->initialise_zorvane_modules(true);
    const std::string text = patch("2", "3");
    SynthRuntime shell(BuildDspGraph, [text] { return text; });
    shell.setDiagnosticPaths(folder.file("marker.xml"), folder.path() / "snapshots");
    engine_test::FakeServices services;
    shell.prepareToPlay(&services, 44100, PatchRun::kBlock, true);
    ASSERT_FALSE(shell.buildFailed());
    auto* inner = dynamic_cast<ug_container*>(shell.audioMaster()->HandleToObject(3));
    ASSERT_NE(inner, nullptr);
    auto* o = dynamic_cast<ug_oversampler*>(dynamic_cast<IInnerAudioMaster*>(inner->AudioMaster())->ownerModule());
    ASSERT_NE(o, nullptr);
    // Modules are known by their addresses in a snapshot.
    auto idOf = [](const ZvModule* m) { return static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(m)); };
    std::vector<unsigned long long> innerIds;
    for (int i = 0; i < o->moduleList.size(); ++i)
    {
        if (auto* m = dynamic_cast<ZvModule*>(o->moduleList.at(i)))
            innerIds.push_back(idOf(m));
    }

    std::vector<float> in(PatchRun::kBlock, 0.25f), out(PatchRun::kBlock);
    const float* ins[] = {in.data(), in.data()};
    float* outs[] = {out.data(), out.data()};
    int64_t silent = 0;
    for (int block = 0; block < 2; ++block)
    {
        shell.process(PatchRun::kBlock, ins, outs, 2, 2, 0, silent);
        shell.serviceSnapshot();
    }

    const std::vector<std::filesystem::path> files = vt_test::filesIn(folder.path() / "snapshots");
    ASSERT_EQ(files.size(), 2u);
    std::ifstream names(files[0]);
    std::vector<unsigned long long> ids;
    std::vector<int32_t> handles;
    for (std::string line; std::getline(names, line);)
    {
        std::istringstream fields(line);
        unsigned long long id = 0;
        int32_t handle = 0;
        fields >> id >> handle;
        ids.push_back(id);
        handles.push_back(handle);
    }
    EXPECT_EQ(std::count(ids.begin(), ids.end(), idOf(inner)), 0) << "the inner container is left out";
    EXPECT_EQ(std::count(handles.begin(), handles.end(), 5), 1) << "the inner IO Mod is written";
    const auto own = std::find(ids.begin(), ids.end(), idOf(o));
    ASSERT_NE(own, ids.end());
    ASSERT_NE(own + 1, ids.end());
    EXPECT_NE(std::find(innerIds.begin(), innerIds.end(), *(own + 1)), innerIds.end())
        << "the inner graph follows the oversampler's own record";
}

// Oversampled container `id` (x4, FIR 14 where the rate allows) with an
// audio input, a float input (default 1) and an audio output; inside, the
// audio is multiplied by the float, so both plug kinds cross the stages.
std::string gainContainer(int id)
{
    const std::string c = std::to_string(id);
    const std::string io = std::to_string(id + 1);
    const std::string mul = std::to_string(id + 2);
    return R"(<Module Type="Container" Id=")" + c + R"(" ExpandInline="0"><Plugs>
          <Plug Direction="0" Datatype="5"/><Plug Direction="0" Datatype="6" Default="1"/>
          <Plug Direction="1" Datatype="5"/>
        </Plugs><Modules><Module Type="IO Mod" Id=")" + io + R"("><Plugs>
          <Plug Direction="1" Datatype="5" TiedTo=")" + c + R"(" TiedToPinIdx="3"/>
          <Plug Direction="1" Datatype="6" TiedTo=")" + c + R"(" TiedToPinIdx="4"/>
          <Plug Direction="0" Datatype="5" TiedTo=")" + c + R"(" TiedToPinIdx="5"/>
        </Plugs></Module><Module Type="Level Adj" Id=")" + mul + R"("/></Modules><Lines>
          <Line From=")" + io + R"(" FromPin="0" To=")" + mul + R"(" ToPin="0"/>
          <Line From=")" + io + R"(" FromPin="1" To=")" + mul + R"(" ToPin="1"/>
          <Line From=")" + mul + R"(" FromPin="2" To=")" + io + R"(" ToPin="2"/>
        </Lines></Module>)";
}

// The main container (2): the right channel straight through, the left one
// through `modules` as `lines` wire them (IO Mod 4: pin 0 in, pin 2 out).
// `oversampled` lists the containers given host controls 23 = 4 and 24 = 14.
std::string leftChainPatch(const std::string& modules, const std::string& lines, const std::vector<int>& oversampled)
{
    std::string parameters;
    int handle = 20;
    for (int id : oversampled)
    {
        for (const auto& [control, value] : {std::pair{"23", "4"}, std::pair{"24", "14"}})
            parameters += R"(<Parameter Handle=")" + std::to_string(handle++) + R"(" DataType="21" HostControl=")" +
                          control + R"(" Module=")" + std::to_string(id) + R"("><patch-list><s>)" + value +
                          "</s></patch-list></Parameter>";
    }
    return vt_test::mainContainerPatch(parameters, modules, R"(<Line From="4" FromPin="1" To="4" ToPin="3"/>)" + lines);
}

TEST(OversampledPatch, AnImpulseLeavesBothPathsAtTheReportedLatency)
{
    // Container 10 alone; or 10, a 0.5 ms "Delay2" declared by a 0.5 ms
    // "Lookahead2", then container 20.
    const std::string one = leftChainPatch(gainContainer(10), R"(
        <Line From="4" FromPin="0" To="10" ToPin="3"/><Line From="10" FromPin="5" To="4" ToPin="2"/>)",
                                           {10});
    const std::string two = leftChainPatch(gainContainer(10) + R"(
        <Module Type="Delay2" Id="30"><Plugs><Plug Idx="3" Default="0.0005"/></Plugs></Module>
        <Module Type="Lookahead2" Id="31"><Plugs><Plug Idx="0" Default="0.5"/></Plugs></Module>)" +
                                               gainContainer(20),
                                           R"(
        <Line From="4" FromPin="0" To="10" ToPin="3"/><Line From="10" FromPin="5" To="30" ToPin="0"/>
        <Line From="30" FromPin="2" To="31" ToPin="1"/><Line From="31" FromPin="2" To="20" ToPin="3"/>
        <Line From="20" FromPin="5" To="4" ToPin="2"/>)",
                                           {10, 20});
    struct Case
    {
        const char* name;
        const std::string& text;
        int sampleRate;
        int latency;
    };
    // Each x4 FIR-14 oversampler adds (13 x 4 + 260) / 4 = 78, each x2 one
    // (13 x 2 + 130) / 2 = 78; 0.5 ms is 22 samples at 44.1 kHz, 48 at 96.
    const Case cases[] = {
        {"float plug, x4", one, 44100, 78},
        {"float plug, x2 at 96 kHz", one, 96000, 78},
        {"look-ahead between two, x4", two, 44100, 78 + 22 + 78},
        {"look-ahead between two, x2 at 96 kHz", two, 96000, 78 + 48 + 78},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The look-ahead's latency restarts the engine once; render past it.
        PatchRun r(c.text, c.sampleRate, false);
        ASSERT_FALSE(r.shell.buildFailed());
        std::vector<float> in(48 * PatchRun::kBlock, 0.0f);
        const size_t at = 40 * PatchRun::kBlock;
        in[at] = 1.0f;
        std::vector<float> left, right;
        r.run(in, left, right);
        EXPECT_EQ(r.shell.getLatencySamples(), c.latency);
        EXPECT_EQ(right[at + static_cast<size_t>(c.latency)], 1.0f) << "the dry path is compensated";
        const auto peak = std::max_element(left.begin(), left.end()) - left.begin();
        EXPECT_EQ(peak - static_cast<long>(at), c.latency) << "the oversampled path";
    }
}

} // namespace
