/*
 * Runs a patch through the synth runtime without a plug-in or a host, so that a caller can set
 * parameters by handle, push audio through and look at what came out. A constructor gives the
 * runtime a source of patch text and prepares it; from then on parameter changes go straight to
 * the objects of its audio master, and audio goes through block by block. Parameter reports come
 * back through the shell services object, which appends them to the rig's update list while
 * recording is on. The running frame count ties the two together: it stamps each update and grows
 * after each processed block.
 */
#include "tools/test_support/patch_rig.h"

#include <algorithm>
#include <cstring>

#include <tinyxml2.h>

#include "bundle/bundle_info.h"
#include "engine/dsp_patch_parameter_base.h"
#include "engine/module_factory.h"
#include "engine/zv_audio_master.h"
#include "runtime/patch_graph_builder.h"
#include "sdk/text/conversion.h"

namespace vt_test
{
class PatchRig::Services : public IShellServices
{
public:
    explicit Services(PatchRig& rig) : rig_(rig) {}
    void onQueDataAvailable() override {}
    void flushPendingParameterUpdates() override {}
    void onSetParameter(int handle, int, RawView value, int) override
    {
        if (!rig_.recording)
            return;
        const auto* bytes = static_cast<const unsigned char*>(value.data);
        // The bytes are copied because the view does not own them. A report made while a block is
        // processed carries the frame count at that block's start: with blocks of 512, one from
        // the second block is stamped 512.
        rig_.updates.push_back({handle, rig_.rendered_, std::vector<unsigned char>(bytes, bytes + value.size)});
    }
    void EnableIgnoreProgramChange() override {}
    void latencyChanged(int) override {}

private:
    PatchRig& rig_;
};

// Gives 0 unless the value has exactly the size of a float, so a 0 can also mean a value of
// another type.
float PatchRig::Update::asFloat() const
{
    float f = 0.0f;
    if (value.size() == sizeof(f))
        std::memcpy(&f, value.data(), sizeof(f));
    return f;
}

PatchRig::PatchRig(int sampleRate, int blockSize, bool realtime)
    : sampleRate_(sampleRate), blockSize_(blockSize), services_(std::make_unique<Services>(*this))
{
    CModuleFactory::Instance()->initialise_zorvane_modules(true);
    shell_ = std::make_unique<SynthRuntime>(BuildDspGraph,
                                            [] { return BundleInfo::instance().getResource("dsp.zv.xml"); });
    shell_->prepareToPlay(services_.get(), sampleRate, blockSize, realtime);
}

PatchRig::PatchRig(int sampleRate, std::string patch, int blockSize)
    : sampleRate_(sampleRate), blockSize_(blockSize), services_(std::make_unique<Services>(*this))
{
    CModuleFactory::Instance()->initialise_zorvane_modules(true);
    // The lambda owns the text and returns a copy, so the text outlives the constructor and can be
    // asked for again.
    shell_ = std::make_unique<SynthRuntime>(BuildDspGraph, [patch = std::move(patch)] { return patch; });
    shell_->prepareToPlay(services_.get(), sampleRate, blockSize, false);
}

PatchRig::~PatchRig() = default;

std::string PatchRig::embeddedPatch()
{
    std::string text = BundleInfo::instance().getResource("dsp.zv.xml");
    if (!text.empty() && text[0] != '<')
        Scramble(text);
    return text;
}

bool PatchRig::built() const
{
    return !shell_->buildFailed() && shell_->audioMaster();
}

int PatchRig::latency()
{
    return shell_->getLatencySamples();
}

bool PatchRig::set(int handle, const std::string& value)
{
    ZvAudioMaster* master = shell_->audioMaster();
    auto* parameter = master ? dynamic_cast<dsp_patch_parameter_base*>(master->HandleToObject(handle)) : nullptr;
    if (!parameter)
        return false;
    // The change is announced, at the current sample clock, only when SetValueFromXml() returns
    // true; the caller gets true either way, since the result only says that the handle names a
    // parameter.
    if (parameter->SetValueFromXml(value.c_str(), 0, 0))
        parameter->OnValueChanged(0, master->SampleClock(), false);
    return true;
}

bool PatchRig::set(int handle, double value)
{
    // std::to_string() keeps six decimals, so 0.1234567 arrives as 0.123457 and 0.0000001 as zero;
    // pass a text where finer steps matter.
    return set(handle, std::to_string(value));
}

bool PatchRig::applyPreset(const std::string& name)
{
    const std::string text = BundleInfo::instance().getResource((name + ".xmlpreset").c_str());
    tinyxml2::XMLDocument document;
    if (text.empty() || document.Parse(text.c_str()) != tinyxml2::XML_SUCCESS)
        return false;
    const auto* root = document.FirstChildElement("Preset");
    if (!root)
        return false;
    for (const auto* p = root->FirstChildElement("Param"); p; p = p->NextSiblingElement("Param"))
    {
        const char* val = p->Attribute("val");
        // The result is dropped: entries whose handle names no parameter are passed over, and the
        // preset still counts as applied.
        if (val)
            set(p->IntAttribute("id", -1), val);
    }
    return true;
}

std::string PatchRig::value(int handle)
{
    ZvAudioMaster* master = shell_->audioMaster();
    auto* parameter = master ? dynamic_cast<dsp_patch_parameter_base*>(master->HandleToObject(handle)) : nullptr;
    return parameter ? parameter->GetValueAsXml(0) : std::string();
}

void PatchRig::process(int frames, const float* const* inputs, float* const* outputs)
{
    int64_t silent = 0;
    shell_->process(frames, inputs, outputs, 2, 2, 0, silent);
    rendered_ += frames;
}

std::vector<float> PatchRig::render(const std::vector<float>& interleaved)
{
    const auto frames = static_cast<int64_t>(interleaved.size() / 2);
    std::vector<float> out(interleaved.size());
    std::vector<float> inL(static_cast<size_t>(blockSize_)), inR(inL.size()), outL(inL.size()), outR(inL.size());
    for (int64_t at = 0; at < frames; at += blockSize_)
    {
        // The last block may be shorter: 1000 frames at a block size of 512 run as 512 and 488.
        // The block size must be above zero, or the loop would not advance.
        const int n = static_cast<int>(std::min<int64_t>(blockSize_, frames - at));
        for (int i = 0; i < n; ++i)
        {
            inL[static_cast<size_t>(i)] = interleaved[static_cast<size_t>(2 * (at + i))];
            inR[static_cast<size_t>(i)] = interleaved[static_cast<size_t>(2 * (at + i) + 1)];
        }
        const float* ins[] = {inL.data(), inR.data()};
        float* outs[] = {outL.data(), outR.data()};
        process(n, ins, outs);
        for (int i = 0; i < n; ++i)
        {
            out[static_cast<size_t>(2 * (at + i))] = outL[static_cast<size_t>(i)];
            out[static_cast<size_t>(2 * (at + i) + 1)] = outR[static_cast<size_t>(i)];
        }
    }
    return out;
}
} // namespace vt_test
