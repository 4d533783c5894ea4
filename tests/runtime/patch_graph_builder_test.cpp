// The embedded patch built by the graph builder and run through the shell.
#include "runtime/patch_graph_builder.h"
#include "runtime/synth_runtime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/module_factory.h"
#include "engine/zv_audio_master.h"
#include "engine/zv_exception.h"
#include "modules/framework/ug_container.h"
#include "modules/framework/ug_flags.h"
#include "modules/framework/ug_vst_in.h"
#include "modules/framework/ug_vst_out.h"
#include "modules/framework/uplug.h"
#include "tests/runtime/built_patch.h"
#include "support/fixture_patches.h"
#include "tools/test_support/engine_rig.h"
#include "tools/test_support/oversampled_patch.h"

#include <tinyxml.h>

using runtime_test::BuiltPatch;

namespace
{
// The shell builds the patch, reports the build failed and plays silence.
void expectBuildFailsAndEngineIsSilent(const std::string& patch)
{
    // The lambda keeps its own copy of the patch text, so the shell can ask for it again without
    // depending on the caller's string.
    SynthRuntime shell(BuildDspGraph, [patch] { return patch; });
    engine_test::FakeServices services;
    shell.prepareToPlay(&services, 44100, 512, true);
    EXPECT_TRUE(shell.buildFailed());
    // The buffer starts at 9, so the final comparison passes only if the shell itself writes zeros
    // over all 512 samples. A block left untouched would fail just as a sounding one would.
    std::vector<float> out(512, 9.0f);
    float* outs[] = {out.data()};
    int64_t silent = 0;
    // No inputs and one output: the null input pointer goes with an input count of 0.
    shell.process(512, nullptr, outs, 0, 1, 0, silent);
    EXPECT_EQ(out, std::vector<float>(512, 0.0f));
}

} // namespace

namespace
{
// A patch refused, and the first thing that went wrong with it.
TEST(PatchGraph, RefusedPatchesSayWhy)
{
    // The patches name their modules by type, so the registry has to be filled before a build
    // looks them up. Doing it inside the test lets the test run on its own, whatever ran before
    // it.
    CModuleFactory::Instance()->initialise_zorvane_modules(true);
    const std::string halfLevel = vt_test::halfLevelPatch();
    // The helper below inserts at the position of this text. If the fixture patch loses it, find
    // gives npos and insert throws, so the test stops here with a readable failure instead.
    ASSERT_NE(halfLevel.find("<Module Type=\"Level Adj\" Id=\"5\">"), std::string::npos);
    // Puts an empty module with Id 9 just before module 5, inside the same Modules element. The
    // rest of the patch stays valid, so the type is the one thing the builder can object to.
    const auto withModule = [&](const std::string& type) {
        std::string patch = halfLevel;
        patch.insert(patch.find("<Module Type=\"Level Adj\" Id=\"5\">"), "<Module Type=\"" + type + "\" Id=\"9\"/>");
        return patch;
    };
    // Works on its own copy of the patch and changes the first occurrence only. Here that strips
    // the datatype from the first audio input plug written that way and leaves later ones alone.
    const auto untyped = [](std::string patch, const std::string& from, const std::string& to) {
        patch.replace(patch.find(from), from.size(), to);
        return patch;
    };
    // Opens elements and never closes them: depth 50000 gives 150,000 characters. The text is
    // therefore malformed as well as deep, and the expected message shows that the depth limit has
    // to be what stops it.
    const auto nested = [](int depth) {
        std::string patch;
        for (int i = 0; i < depth; ++i)
            patch += "<a>";
        return patch;
    };
    // Each "says" is only the start of the expected message. What follows it, such as the parser's
    // own words after "not well-formed XML: " or the module after "plug 3 of ", is left open.
    const struct
    {
        const char* name;
        std::string patch;
        std::string says;
    } cases[] = {
        {"a module the registry does not know", withModule("ZV Peek"),
         "the patch names a module this plug-in does not have: 'ZV Peek'"},
        {"elements nested 50 000 deep", nested(50000), "the patch nests its elements deeper than 256 levels"},
        {"half a patch", "<Document><DSP><Container Id=\"1\">", "the patch is not well-formed XML: "},
        {"no patch", "", "there is no patch"},
        {"no DSP element", "<Document/>", "the patch has no Document element with a DSP element"},
        {"no container for the audio", "<Document><DSP><Container Id=\"1\"/></DSP></Document>",
         "the patch has no container for the host's audio"},
        {"a container's plug of no datatype tied to the audio inside",
         untyped(halfLevel, "<Plug Direction=\"0\" Datatype=\"5\"/>", "<Plug Direction=\"0\"/>"),
         "plug 3 of "},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case gets a new shell, so an error reported for one patch cannot be mistaken for
        // the next one's.
        SynthRuntime shell(BuildDspGraph, [p = c.patch] { return p; });
        engine_test::FakeServices services;
        shell.prepareToPlay(&services, 44100, 512, true);
        EXPECT_TRUE(shell.buildFailed());
        // Compares as many characters as the expected text has. An error shorter than that yields
        // a shorter substring and fails too, and the streamed message then shows the whole error.
        EXPECT_EQ(shell.buildError().substr(0, c.says.size()), c.says) << shell.buildError();
    }

    // The counter-check: the same patch without the edits builds and leaves the error text empty,
    // so the refusals above come from the edits and not from the fixture.
    SynthRuntime good(BuildDspGraph, [&] { return halfLevel; });
    engine_test::FakeServices services;
    good.prepareToPlay(&services, 44100, 512, true);
    EXPECT_FALSE(good.buildFailed());
    EXPECT_EQ(good.buildError(), "");
}

// Patches that give no playable graph leave the engine silent.
TEST(PatchGraph, PatchesWithoutAMainContainerFailTheBuild)
{
    CModuleFactory::Instance()->initialise_zorvane_modules(true);
    // The outer container alone is not enough. The first patch lacks it, the second has it empty,
    // and the third gives it a plain module but no container inside that could take the host's
    // audio.
    const char* patches[] = {
        "<Document><DSP/></Document>",
        "<Document><DSP><Container Id=\"1\"/></DSP></Document>",
        "<Document><DSP><Container Id=\"1\"><Modules><Module Type=\"Level Adj\" Id=\"2\"/></Modules>"
        "</Container></DSP></Document>",
    };
    for (const char* patch : patches)
    {
        SCOPED_TRACE(patch);
        expectBuildFailsAndEngineIsSilent(patch);
    }
}

// The patch is built twice: once bare, to look at the modules and their parents, and once through
// the shell, to show that the skipped lines don't stop it from opening and reaching the running
// state.
TEST(PatchGraph, LinesToAModuleOrPinThePatchDoesNotHaveAreSkipped)
{
    // Module 3 is not in the patch and "Level Adj" has no pin 9: both lines
    // go, the rest of the patch builds and plays.
    const std::string patch = "<Document><DSP><Container Id=\"1\"><Modules>"
                              "<Module Type=\"Container\" Id=\"2\" ExpandInline=\"0\"><Modules>"
                              "<Module Type=\"Level Adj\" Id=\"4\"/><Module Type=\"Level Adj\" Id=\"5\"/>"
                              "</Modules><Lines><Line From=\"3\" FromPin=\"0\" To=\"4\" ToPin=\"0\"/>"
                              "<Line From=\"4\" FromPin=\"9\" To=\"5\" ToPin=\"0\"/></Lines></Module>"
                              "</Modules></Container></DSP></Document>";
    BuiltPatch g(patch);
    ASSERT_TRUE(g.built);
    // Id 3 appears only as the source of a line. Looking it up must give null, which shows that
    // the dangling line did not bring a module into being.
    EXPECT_EQ(g.module(3), nullptr);
    for (int id : {4, 5})
    {
        ug_base* known = g.module(id);
        ASSERT_NE(known, nullptr);
        // ParentContainer hands out the container interface, so module 2 is cast to that same
        // interface before the two pointers are compared.
        EXPECT_EQ(known->ParentContainer(), dynamic_cast<IUgContainer*>(g.module(2)));
    }

    SynthRuntime shell(BuildDspGraph, [patch] { return patch; });
    engine_test::FakeServices services;
    shell.prepareToPlay(&services, 44100, 512, true);
    EXPECT_FALSE(shell.buildFailed()) << shell.buildError();
    EXPECT_EQ(shell.runState(), ShellRunState::Running);
}

// Container 2 holds two sub-containers that differ in one attribute. Container 3 has no
// ExpandInline and is dissolved, so its module 4 runs in container 2. Container 5 says
// ExpandInline="0" and stays a container of its own, so module 6 runs in it.
TEST(PatchGraph, ASubContainerWithoutExpandInlineIsDissolvedIntoItsParent)
{
    BuiltPatch g("<Document><DSP><Container Id=\"1\"><Modules>"
                 "<Module Type=\"Container\" Id=\"2\" ExpandInline=\"0\"><Modules>"
                 "<Module Type=\"Container\" Id=\"3\"><Modules><Module Type=\"Level Adj\" Id=\"4\"/>"
                 "</Modules></Module>"
                 "<Module Type=\"Container\" Id=\"5\" ExpandInline=\"0\"><Modules>"
                 "<Module Type=\"Level Adj\" Id=\"6\"/></Modules></Module>"
                 "</Modules></Module></Modules></Container></DSP></Document>");
    ASSERT_TRUE(g.built);
    auto* main = dynamic_cast<ug_container*>(g.module(2));
    auto* inlined = dynamic_cast<ug_container*>(g.module(3));
    auto* nested = dynamic_cast<ug_container*>(g.module(5));
    ASSERT_TRUE(main && inlined && nested);
    EXPECT_TRUE(inlined->flags & MF_EXPANDED_INLINE) << "structure only: never executed";
    EXPECT_FALSE(nested->flags & MF_EXPANDED_INLINE);
    ASSERT_NE(g.module(4), nullptr);
    // A module has two parents that can differ: ParentContainer is the one that runs it,
    // parentModule the one it was written in. For module 4 these are containers 2 and 3, and code
    // that needs one must not use the other.
    EXPECT_EQ(g.module(4)->ParentContainer(), static_cast<IUgContainer*>(main)) << "run by the enclosing container";
    EXPECT_EQ(g.module(4)->parentModule, inlined) << "the inline container stays its parent module";
    ASSERT_NE(g.module(6), nullptr);
    EXPECT_EQ(g.module(6)->ParentContainer(), static_cast<IUgContainer*>(nested));
}

TEST(PatchGraph, TheHostIoFollowsTheMainContainersAudioAndMidiPlugsInOrder)
{
    // Audio in, MIDI in, audio in, audio out.
    BuiltPatch g("<Document><DSP><Container Id=\"1\"><Modules>"
                 "<Module Type=\"Container\" Id=\"2\" ExpandInline=\"0\"><Plugs>"
                 "<Plug Direction=\"0\" Datatype=\"5\"/><Plug Direction=\"0\" Datatype=\"2\"/>"
                 "<Plug Direction=\"0\" Datatype=\"5\"/><Plug Direction=\"1\" Datatype=\"5\"/>"
                 "</Plugs></Module></Modules></Container></DSP></Document>");
    ASSERT_TRUE(g.built);
    auto* main = dynamic_cast<ug_container*>(g.module(2));
    auto* in = g.builtIn<ug_vst_in>();
    auto* out = g.builtIn<ug_vst_out>();
    ASSERT_TRUE(main && in && out);
    std::vector<UPlug*> mainAudioIns, mainAudioOuts, mainMidiIns;
    // Sorts the container's plugs by type and direction while keeping their order. The counts
    // asserted below match the patch: two audio inputs, one audio output and one MIDI input.
    for (int i = 0; i < main->plugCount(); ++i)
    {
        UPlug* p = main->GetPlug(i);
        if (p->datatype == DT_AUDIO)
            (p->isOutput() ? mainAudioOuts : mainAudioIns).push_back(p);
        else if (p->datatype == DT_MIDI && !p->isOutput())
            mainMidiIns.push_back(p);
    }
    ASSERT_EQ(mainAudioIns.size(), 2u);
    ASSERT_EQ(mainAudioOuts.size(), 1u);
    ASSERT_EQ(mainMidiIns.size(), 1u);

    std::vector<UPlug*> hostIns;
    // Directions are seen from the module, not from the host: the host's inputs enter the graph
    // through output plugs of the input module.
    for (int i = 0; i < in->plugCount(); ++i)
        if (in->GetPlug(i)->datatype == DT_AUDIO && in->GetPlug(i)->isOutput())
            hostIns.push_back(in->GetPlug(i));
    ASSERT_EQ(hostIns.size(), 2u) << "one host input per audio input of the main container";
    for (size_t i = 0; i < hostIns.size(); ++i)
    {
        // Exactly one connection each, checked before the first one is followed, so a host input
        // that is also wired to a second place fails here.
        ASSERT_EQ(hostIns[i]->connections.size(), 1u) << i;
        // The MIDI plug stands between the two audio inputs in the patch but takes up no audio
        // channel: the second host input has to meet the audio plug declared after it.
        EXPECT_EQ(hostIns[i]->firstConnection(), mainAudioIns[i]) << "in order: " << i;
    }
    UPlug* midiOut = in->GetPlug(L"MIDI Out");
    ASSERT_NE(midiOut, nullptr);
    EXPECT_EQ(midiOut->firstConnection(), mainMidiIns[0]);

    std::vector<UPlug*> hostOuts;
    // The mirror image of the input side: the host's outputs are the audio input plugs of the
    // output module, and the main container's one audio output leads to the only one.
    for (int i = 0; i < out->plugCount(); ++i)
        if (out->GetPlug(i)->datatype == DT_AUDIO && !out->GetPlug(i)->isOutput())
            hostOuts.push_back(out->GetPlug(i));
    ASSERT_EQ(hostOuts.size(), 1u);
    ASSERT_EQ(mainAudioOuts[0]->connections.size(), 1u);
    EXPECT_EQ(mainAudioOuts[0]->firstConnection(), hostOuts[0]);
}
} // namespace

namespace
{
// A note source whose container clones its voices.
class CloningSource : public ug_base
{
public:
    // The flags are what make the module a voice source that clones; it processes nothing of its
    // own, which is enough for a test of the build alone.
    CloningSource() { flags |= MF_VOICE_SOURCE | MF_CLONES_VOICES | MF_POLYPHONIC; }
    ug_base* Create() override { return new CloningSource; }
    static ZvModule* CreateObject() { return new CloningSource; }
};
// The constant exists for its initialiser, which registers the type before the tests run. Patches
// then find it under "Test Cloning Source", like a built-in module.
[[maybe_unused]] const bool cloningSourceRegistered = ModuleFactory_RegisterModule(
    L"Test Cloning Source", L"Test Cloning Source", L"Tests", nullptr, &CloningSource::CreateObject, 0);

// Writes one integer parameter bound to a host control of the container given by its Id. For
// example, intParameter(10, 21, 3, 8) sets host control 21 of container 3 to 8.
std::string intParameter(int handle, int hostControl, int container, int value)
{
    return "<P DataType=\"24\" Handle=\"" + std::to_string(handle) + "\" HostControl=\"" +
           std::to_string(hostControl) + "\" Module=\"" + std::to_string(container) + "\"><patch-list><s>" +
           std::to_string(value) + "</s></patch-list></P>";
}

TEST(PatchGraph, PolyphonicContainersTakeTheirVoiceCountsFromTheirHostControls)
{
    CModuleFactory::Instance()->initialise_zorvane_modules(true);
    struct Case
    {
        const char* name;
        int container;
        int polyphony;
        int reserve;
    };
    // In the patch below, host control 21 carries the polyphony and 22 the reserve. Container 2
    // has neither and shows the defaults, container 3 gets 8 and 2 as written, and container 4
    // asks for 500 and 40 and is held to the upper limits.
    const Case cases[] = {
        {"no host controls: 6 and 3", 2, 6, 3},
        {"Polyphony 8, ReserveVoices 2", 3, 8, 2},
        {"500 and 40 are held to 128 and 32", 4, 128, 32},
    };
    // The parameters sit in the patch manager of container 1, outside the polyphonic containers.
    // Each finds its target through its Module attribute, not through its place in the document.
    const std::string patch =
        "<Document><DSP><Container Id=\"1\"><PatchManager><Parameters>" + intParameter(10, 21, 3, 8) +
        intParameter(11, 22, 3, 2) + intParameter(12, 21, 4, 500) + intParameter(13, 22, 4, 40) +
        "</Parameters></PatchManager><Modules>"
        "<Module Type=\"Container\" Id=\"2\" Polyphonic=\"1\" ExpandInline=\"0\"/>"
        "<Module Type=\"Container\" Id=\"3\" Polyphonic=\"1\" ExpandInline=\"0\"/>"
        "<Module Type=\"Container\" Id=\"4\" Polyphonic=\"1\" ExpandInline=\"0\"/>"
        "</Modules></Container></DSP></Document>";
    TiXmlDocument document;
    document.Parse(patch.c_str());
    ASSERT_FALSE(document.Error());
    ZvAudioMaster master(44100.0f, nullptr, 0);
    master.setBlockSize(96);
    // Built directly on a master instead of through a shell, so that the containers can be looked
    // up by Id afterwards. The empty braces mean that no preset states are carried over.
    ASSERT_TRUE(BuildDspGraph(master, document, {}));
    for (const Case& c : cases)
    {
        auto* container = dynamic_cast<ug_container*>(master.HandleToObject(c.container));
        ASSERT_NE(container, nullptr) << c.name;
        EXPECT_EQ(container->polyphony, c.polyphony) << c.name;
        EXPECT_EQ(container->voiceReserveCount(), c.reserve) << c.name;
    }
}

// Container 2 clones voices for source 3, and container 4 inside it would do so again for source
// 5. The builder refuses such nesting.
TEST(PatchGraph, ANestedVoiceCloningSourceFailsTheBuildAndTheEngineStaysSilent)
{
    CModuleFactory::Instance()->initialise_zorvane_modules(true);
    const std::string patch = "<Document><DSP><Container Id=\"1\"><Modules>"
                              "<Module Type=\"Container\" Id=\"2\" Polyphonic=\"1\" ExpandInline=\"0\"><Modules>"
                              "<Module Type=\"Test Cloning Source\" Id=\"3\"/>"
                              "<Module Type=\"Container\" Id=\"4\" Polyphonic=\"1\" ExpandInline=\"0\"><Modules>"
                              "<Module Type=\"Test Cloning Source\" Id=\"5\"/>"
                              "</Modules></Module></Modules></Module></Modules></Container></DSP></Document>";
    TiXmlDocument document;
    document.Parse(patch.c_str());
    ZvAudioMaster master(44100.0f, nullptr, 0);
    // Called directly, the builder throws. The same patch given to the shell below has to come out
    // as a failed build and silence, with no exception reaching the caller.
    EXPECT_THROW(BuildDspGraph(master, document, {}), ZvException);

    expectBuildFailsAndEngineIsSilent(patch);
}
} // namespace

namespace
{
// An oversampled container whose IO module ties an output, not an input, to
// the container's output: the oversampler deletes that plug while it wires
// the stages, after the plug took a block of the pin pool. The pool must not
// keep it (the sanitizer build sees a freed plug given a buffer at open).
TEST(PatchGraph, APlugTheOversamplerDeletesLeavesThePinPool)
{
    CModuleFactory::Instance()->initialise_zorvane_modules(true);
    // The plug in question is the third of module 51: Direction 1 makes it an output, yet it is
    // tied to container 50 and the line from module 55 runs to it.
    const std::string patch = R"(<Document><DSP><Container Id="1"><Modules>
  <Module Type="Container" Id="2">
    <PatchManager><Parameters>
      <Parameter Handle="100223" DataType="24" HostControl="23" Module="50"><patch-list><s>4</s></patch-list></Parameter>
    </Parameters></PatchManager>
    <Modules>
      <Module Type="Container" Id="50">
        <Plugs><Plug Direction="0"/><Plug Direction="0"/><Plug Direction="1" Datatype="5"/></Plugs>
        <Modules>
          <Module Type="IO Mod" Id="51"><Plugs>
            <Plug Direction="1"/><Plug Direction="1"/>
            <Plug Direction="1" Datatype="5" TiedTo="50" TiedToPinIdx="5"/>
          </Plugs></Module>
          <Module Type="ZV SmootherG" Id="55"/>
        </Modules>
        <Lines><Line From="55" FromPin="2" To="51" ToPin="2"/></Lines>
      </Module>
    </Modules>
  </Module>
</Modules></Container></DSP></Document>)";
    SynthRuntime shell(BuildDspGraph, [&] { return patch; });
    engine_test::FakeServices services;
    shell.prepareToPlay(&services, 44100, 64, false);
    std::vector<float> out(64, 9.0f);
    float* outs[] = {out.data()};
    int64_t silent = 0;
    // Several blocks are played so that the buffers are used again after the open. The values
    // themselves don't matter here, only that each sample is a finite number.
    for (int block = 0; block < 4; ++block)
        shell.process(64, nullptr, outs, 0, 1, 0, silent);
    for (const float x : out)
        EXPECT_TRUE(std::isfinite(x));
}
} // namespace

namespace
{
TEST(PatchGraph, PinDefaultChangesReachThePlugsTheyNameAndSkipTheRest)
{
    // "Level Adj" 6 multiplies its two audio inputs, the second 8 V (0.8)
    // by default.
    BuiltPatch g(vt_test::mainContainerPatch("", R"(<Module Type="Level Adj" Id="6"/>)", ""));
    ASSERT_TRUE(g.built);
    auto* level = g.module(6);
    ASSERT_NE(level, nullptr);
    // The graph is opened and runs two blocks first, so both plugs hold their defaults in their
    // buffers before any change is made.
    g.master.Open();
    g.process(2);
    ASSERT_EQ(level->GetPlug(0)->buffer[0], 0.8f);
    ASSERT_EQ(level->GetPlug(1)->buffer[0], 0.8f);

    // Packs the module handle into the upper 32 bits and the plug index into the lower 32. key(6,
    // 1) is 6 * 2^32 + 1 = 25769803777.
    auto key = [](int64_t handle, int64_t plug) { return (handle << 32) | plug; };
    // Only the first entry names a real plug; its "5" is in volts and arrives as 0.5. Adding 1000
    // to key(6, 2) gives plug 1002 of the same module, and 0xFFFFFFFF fills the lower half without
    // touching the handle.
    ApplyPinDefaultChanges(g.master, {{key(6, 1), "5"},
                                      {key(6, 2) + 1000, "3"}, // no such plug
                                      {key(77, 0), "3"},       // no such module
                                      {key(6, 0xFFFFFFFF), "3"}}); // plug -1
    g.process(1);
    EXPECT_EQ(level->GetPlug(1)->buffer[0], 0.5f);
    // First and last sample are both checked, so the new default has to fill the whole block.
    EXPECT_EQ(level->GetPlug(1)->buffer[BuiltPatch::kBlock - 1], 0.5f);
    EXPECT_EQ(level->GetPlug(0)->buffer[0], 0.8f) << "the other input keeps its default";
}
} // namespace
