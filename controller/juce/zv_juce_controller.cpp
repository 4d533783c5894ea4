/*
 * Connects the base controller to JUCE. A message-thread timer collects what other threads leave
 * in atomics, changed host parameters and a pending preset, applies them in that order and then
 * runs the base tick. In the other direction, presets chosen in the controller go to the state
 * manager, and persistent values are queued to it besides going to the engine. The embedded
 * presets are read from the binary's resource table, and their lists are cached in statics shared
 * by the instances of a process, each under its own mutex.
 */
#include "controller/juce/zv_juce_controller.h"

#include "controller/juce/juce_timer_backend.h"
#include "controller/juce/message_thread_hold.h"
#include "controller/juce/mp_parameter_juce.h"
#include "sdk/logger/logger.h"
#include "sdk/resources/binary_data.h"
#include "sdk/text/conversion.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cstring>
#include <mutex>

ZvJuceController::ZvJuceController(ProcessorStateMgrVst3& stateManager) : stateManager_(stateManager)
{
    // The host may construct the controller on a thread of its own, so the timer backend is
    // installed between two messages.
    const MessageThreadHold hold;
    JuceTimerBackend::install();
}

ZvJuceController::~ZvJuceController()
{
    // Must come first: a tick that ran during destruction would use parameters and queues that are
    // already gone.
    stopTimers();
}

void ZvJuceController::stopTimers()
{
    // JUCE calls a timer outside its own lock: stopTimer() alone returns
    // while a tick may still be running on the message thread.
    const MessageThreadHold hold;
    stopTimer();
    StopAllTimers();
    // Each parameter is a timer client of its own, so stopping the controller's timers does not
    // stop these.
    for (const auto& p : parameters)
        p->StopAllTimers();
}

void ZvJuceController::Initialize(juce::AudioProcessor* processor)
{
    Initialize(processor, {});
}

void ZvJuceController::Initialize(juce::AudioProcessor* processor, const std::string& description)
{
    processor_ = processor;
    undoManager.enabled = true;
    if (description.empty())
        MpController::Initialize();
    else
        MpController::Initialize(description);
    ScanPresets();
    // Started last, so that the first tick finds the parameters and the preset list complete.
    startTimer(timerIntervalMs);
}

void ZvJuceController::setInterruptPreset(PresetPtr preset)
{
    interruptPreset_.store(std::move(preset));
}

juce::AudioProcessorParameter* ZvJuceController::hostParameterAt(int index) const
{
    // Null before Initialize has set the processor. With ten host parameters, indices 0 to 9 give
    // one and 10 gives null.
    if (!processor_ || index < 0)
        return nullptr;
    const auto& list = processor_->getParameters();
    return index < list.size() ? list[index] : nullptr;
}

void ZvJuceController::timerCallback()
{
    // The controller's flag first, then each parameter's: a change that
    // arrives during the walk is seen on the next tick.
    if (dirty_.exchange(false, std::memory_order_acq_rel))
    {
        for (MpParameterJuce* p : nativeParameters)
        {
            float n = 0.0f;
            if (!p->takeHostChange(n))
                continue;
            // The host holds the mirrored value of a reversed parameter, so it is mirrored back:
            // 0.2 from the host is applied as 0.8. This undoes what hostNormalised does on the way
            // out.
            if (p->reversed)
                n = 1.0f - n;
            p->setParameterRaw(zmpi::Field::Normalized, sizeof(n), &n, 0);
        }
    }

    // Taking the preset and emptying the slot is one step, so a preset stored meanwhile stays for
    // the next tick. The local pointer keeps this one alive until setPreset returns. As it follows
    // the host changes above, the preset has the last word on a parameter both of them touch.
    if (const PresetPtr preset = interruptPreset_.exchange(nullptr))
    {
        if (zv_logger::is_log_enabled())
        {
            zv_logger::log("ZvJuceController::timerCallback() setPreset(interrupt_preset_)\n");
            zv_logger::log(preset->toString(0, {}, -1));
            zv_logger::log("\n\n");
        }
        setPreset(preset.get());
    }

    OnTimer();
}

void ZvJuceController::OnStartupTimerExpired()
{
    MpController::OnStartupTimerExpired();
    stateManager_.ignoreProgramChange.store(true);
}

void ZvJuceController::ParamGrabbed(MpParameter_native* p)
{
    juce::AudioProcessorParameter* host = hostParameterAt(p->getNativeTag());
    if (!host)
        return;
    // The grab state is read here, not passed in, so the parameter must have changed it before it
    // calls. Each begin needs its matching end, or the host keeps the gesture open.
    if (p->isGrabbedOrEmulated())
        host->beginChangeGesture();
    else
        host->endChangeGesture();
}

void ZvJuceController::setPresetXmlFromSelf(const std::string& xml)
{
    if (xml.empty())
    {
        if (zv_logger::is_log_enabled())
            zv_logger::log("ZvJuceController: empty preset text ignored\n");
        return;
    }
    stateManager_.setPresetFromXml(xml);
}

void ZvJuceController::setPresetFromSelf(const DawPreset* preset)
{
    if (!preset)
        return;
    // A copy with shared ownership, so that the caller may change or free its preset afterwards.
    // It is handed to retainPreset before setPreset makes it current, because the manager governs
    // the lifetime of the presets it uses.
    auto copy = std::make_shared<DawPreset>(*preset);
    stateManager_.retainPreset(copy);
    stateManager_.setPreset(copy);
}

namespace
{
// Each preset embedded in the binary, read by `read` from its file name and text.
template <typename Read>
std::vector<MpController::presetInfo> readFactoryPresetResources(Read read)
{
    std::vector<MpController::presetInfo> entries;
    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
    {
        const std::string fileName = BinaryData::originalFilenames[i];
        if (fileName.find(".xmlpreset") == std::string::npos)
            continue;
        int size = 0;
        const char* data = BinaryData::getNamedResource(BinaryData::namedResourceList[i], size);
        // A missing or empty resource becomes an empty text and is still passed to `read`, so it
        // gets an entry like the others.
        const std::string xml = data && size > 0 ? std::string(data, static_cast<size_t>(size)) : std::string();
        entries.push_back(read(Utf8ToWstring(fileName.c_str()), xml));
    }
    return entries;
}
} // namespace

std::vector<MpController::presetInfo> ZvJuceController::scanFactoryPresets()
{
    // The resources never change and every instance of a process reads them
    // against the same description, so each further instance takes the first
    // one's list instead of parsing and hashing every preset again.
    struct Scanned
    {
        std::mutex lock;
        std::map<int, paramInfo> description;
        std::vector<presetInfo> entries;
        bool valid = false;
    };
    static Scanned scanned;
    {
        // The lock covers only the comparison and the copy, not the parsing further down. Two
        // instances that start together may therefore both parse; each then stores a complete
        // result.
        std::lock_guard<std::mutex> hold(scanned.lock);
        if (scanned.valid && scanned.description == parametersInfo)
            return scanned.entries;
    }

    std::vector<presetInfo> entries = readFactoryPresetResources(
        [this](const std::wstring& fileName, const std::string& xml) { return parsePreset(fileName, xml); });
    std::lock_guard<std::mutex> hold(scanned.lock);
    // Only one description is remembered: an instance with a different one replaces the list, and
    // the next instance with the earlier description parses again.
    scanned.description = parametersInfo;
    scanned.entries = entries;
    scanned.valid = true;
    return entries;
}

std::vector<MpController::presetInfo> ZvJuceController::listFactoryPresets()
{
    // Without the hashes the list does not depend on the description: one
    // per process.
    struct Listed
    {
        std::mutex lock;
        std::vector<presetInfo> entries;
        bool valid = false;
    };
    static Listed listed;
    {
        std::lock_guard<std::mutex> hold(listed.lock);
        if (listed.valid)
            return listed.entries;
    }

    std::vector<presetInfo> entries = readFactoryPresetResources(
        [this](const std::wstring& fileName, const std::string& xml) { return listPreset(fileName, xml); });
    // An entry of another form was read in full, against this description.
    if (std::all_of(entries.begin(), entries.end(), [](const presetInfo& e) { return e.hashLater; }))
    {
        // Reached only when every entry came without its hash. If one of three was read in full,
        // nothing is stored and the next call reads the resources again. An empty list passes the
        // test and is cached too.
        std::lock_guard<std::mutex> hold(listed.lock);
        listed.entries = entries;
        listed.valid = true;
    }
    return entries;
}

std::string ZvJuceController::getFactoryPresetXml(std::string fileName)
{
    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
    {
        // Compared with the original file name, while the data is fetched by the resource name at
        // the same index of the parallel table.
        if (fileName != BinaryData::originalFilenames[i])
            continue;
        int size = 0;
        const char* data = BinaryData::getNamedResource(BinaryData::namedResourceList[i], size);
        return data && size > 0 ? std::string(data, static_cast<size_t>(size)) : std::string();
    }
    return {};
}

void ZvJuceController::ParamToDsp(MpParameter* p, int voice)
{
    MpController::ParamToDsp(p, voice);
    // The base call above has already served the engine; a value that is not persistent stops here
    // and never reaches the state manager's queue.
    if (!p->persistent)
        return;
    const RawView raw = p->getValueRaw(zmpi::Field::Value, voice);
    writeStateRecord(stateManager_.queueFromController, p->handle, kStateFieldValue, raw.data,
                     static_cast<int32_t>(raw.size), voice);
}

MpParameter* ZvJuceController::makeNativeParameter(int, bool inverted)
{
    // The tag is the count of native parameters made so far, so the third one gets 2, its index in
    // the vector after the push. The two steps must stay together, since the tag also selects the
    // host parameter. The vector only borrows the pointer; the caller takes ownership.
    auto* p = new MpParameterJuce(this, static_cast<int>(nativeParameters.size()), inverted);
    nativeParameters.push_back(p);
    return p;
}
