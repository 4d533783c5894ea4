/*
 * Runs a graph of modules block by block and keeps what they share: the sorted execution list, the
 * pool of pin buffers, and the lists for CPU figures and bypassing. Plugs register first, and
 * AssignPinBuffers then gives each registered one its slot in the pool. During a pass,
 * currentModule_ and passEnd_ tell InsertBlockDev whether a woken processor still gets its turn.
 * WriteCancellationData dumps the outputs of the same list and follows oversamplers into their
 * inner graphs.
 */
#include "engine/audio_master_base.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>
#include <string>

#include "engine/ug_debug_info.h"
#include "engine/zv_module.h"
#include "sdk/text/conversion.h"

AudioMasterBase::AudioMasterBase() = default;

AudioMasterBase::~AudioMasterBase()
{
    destroyGraph();
}

void AudioMasterBase::destroyGraph()
{
    // The pointers are cleared so that the base destructor can call this again after a derived
    // one; the second delete then gets null.
    delete topContainer_;
    topContainer_ = nullptr;
    topContainerFace_ = nullptr;
}

void AudioMasterBase::setTopContainer(ZvModule* container)
{
    // Setting the same container again must not delete it, or the member would point to a
    // destroyed object.
    if (container == topContainer_)
        return;
    delete topContainer_;
    topContainer_ = container;
    topContainerFace_ = dynamic_cast<IZvContainer*>(container);
}

void AudioMasterBase::InsertBlockDev(EventProcessor* p)
{
    // Inserted first, because the test below reads the executionIndex. With the current module at
    // 5 and passEnd_ at 10, a processor at 3 or 10 starts at the next global clock, while one at 7
    // is still to come and starts now.
    moduleList.insertSorted(p);
    // A processor whose turn in the current pass is over, or one appended
    // during it (it waits for the next pass), starts at the end of the pass.
    if (currentModule_ &&
        (p->executionIndex < currentModule_->executionIndex || p->executionIndex >= passEnd_))
        p->SetClockRescheduleEvents(NextGlobalStartClock());
    else
        p->SetClockRescheduleEvents(SampleClock());
}

void AudioMasterBase::SuspendModule(ZvModule* m)
{
    const int index = m->executionIndex;
    // The slot must really hold m, so a module outside the list or with an outdated index cannot
    // put another one to sleep.
    if (index >= 0 && index < moduleList.size() && moduleList.at(index) == m)
        moduleList.setAsleep(index);
}

void AudioMasterBase::Wake(EventProcessor* p)
{
    // One that is already awake is left alone, so its clock is not set again.
    if (p->sleeping)
        InsertBlockDev(p);
}

void AudioMasterBase::RegisterModuleDebugger(UgDebugInfo* probe)
{
    debugProbes.push_back(probe);
}

void AudioMasterBase::AddCpuParent(ZvModule* module)
{
    cpuParents.push_back(module);
}

void AudioMasterBase::CpuFunc()
{
    const float period = static_cast<float>(cpuPeriod);
    // Goes over the list itself instead of forEachAwake, so sleeping processors are summed too.
    // Parents and then probes follow once the sums are done.
    for (int i = 0; i < moduleList.size(); ++i)
        moduleList.at(i)->SumCpu(period);
    for (EventProcessor* p : structureOnly)
        p->SumCpu(period);
    for (ZvModule* parent : cpuParents)
        parent->OnCpuMeasure(period);
    for (UgDebugInfo* probe : debugProbes)
        probe->CpuToGui();
}

namespace
{
// Writes the value as it lies in memory, so the type of the argument fixes the field's width in
// the record; changing a member's type changes the format.
template <class T> void put(SnapshotSink& sink, T value)
{
    sink.write(&value, sizeof(value));
}

uint64_t moduleId(const ZvModule* module)
{
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(module));
}
} // namespace

void AudioMasterBase::WriteCancellationData(int blockSize, std::FILE* snapshot, std::FILE* names)
{
    FileSnapshotSink snapshotSink(snapshot);
    std::optional<FileSnapshotSink> namesSink;
    if (names)
        namesSink.emplace(names);
    // Without a cache, each name is converted from the module's display name.
    WriteCancellationData(blockSize, snapshotSink, namesSink ? &*namesSink : nullptr, nullptr);
}

void AudioMasterBase::WriteCancellationData(int blockSize, SnapshotSink& snapshot, SnapshotSink* names,
                                            SnapshotNames* cache)
{
    const size_t frames = static_cast<size_t>(std::max(0, blockSize));
    for (int i = 0; i < moduleList.size(); ++i)
    {
        auto* module = dynamic_cast<ZvModule*>(moduleList.at(i));
        if (!module)
            continue;
        // A container inside an oversampler: its graph is written with the
        // oversampler's.
        if (dynamic_cast<IZvContainer*>(module) && dynamic_cast<IZvOversampler*>(module->AudioMaster()))
            continue;

        // The count precedes the outputs in the record, so they are counted first. This test and
        // the one that skips plugs below must agree, or the count would not match what follows.
        int32_t outputs = 0;
        for (const ZvPlug* plug : module->plugs)
            outputs += plug->datatype == DT_AUDIO && plug->direction == DR_OUT;
        if (outputs > 0)
        {
            if (names)
            {
                char head[80];
                const int length =
                    std::snprintf(head, sizeof(head), "%llu %d %d ", static_cast<unsigned long long>(moduleId(module)),
                                  module->handle, module->voiceNumber);
                // snprintf returns a negative number on error and the untruncated length on
                // overflow, so the result is held to 0 to 79.
                names->write(head, static_cast<size_t>(std::clamp(length, 0, static_cast<int>(sizeof(head)) - 1)));
                if (cache && !cache->filling())
                {
                    const std::string_view name = cache->find(module);
                    names->write(name.data(), name.size());
                }
                else
                {
                    const std::string name = WStringToUtf8(module->DisplayName());
                    names->write(name.data(), name.size());
                    if (cache)
                        cache->remember(module, name);
                }
                names->write("\n", 1);
            }
            put(snapshot, moduleId(module));
            put(snapshot, module->handle);
            put(snapshot, module->voiceNumber);
            put(snapshot, outputs);
            for (const ZvPlug* plug : module->plugs)
            {
                if (plug->datatype != DT_AUDIO || plug->direction != DR_OUT)
                    continue;
                // An unconnected output consists of this zero count alone, with no samples. With 2
                // connections and 64 frames an output takes 4 + 2 * 8 + 64 * 4 = 276 bytes.
                put(snapshot, static_cast<int32_t>(plug->connections.size()));
                if (plug->connections.empty())
                    continue;
                for (const ZvPlug* to : plug->connections)
                    put(snapshot, moduleId(to->owner));
                if (plug->buffer)
                    snapshot.write(plug->buffer, sizeof(float) * frames);
                else
                {
                    // Silence stands in for a missing buffer so that the output keeps its full
                    // length.
                    for (size_t f = 0; f < frames; ++f)
                        put(snapshot, 0.0f);
                }
            }
        }

        // Outside the output test, so an inner graph is written even when the oversampler has no
        // audio outputs.
        if (auto* oversampler = dynamic_cast<IZvOversampler*>(module))
        {
            if (AudioMasterBase* inner = oversampler->innerAudioMaster())
                inner->WriteCancellationData(blockSize, snapshot, names, cache);
        }
    }
}

void AudioMasterBase::RegisterPin(ZvPlug* plug)
{
    registeredPins_.push_back(plug);
}

void AudioMasterBase::UnRegisterPin(ZvPlug* plug)
{
    registeredPins_.erase(std::remove(registeredPins_.begin(), registeredPins_.end(), plug),
                          registeredPins_.end());
    // Whichever list holds it: a plug that goes takes its registration along.
    for (auto& [value, group] : constantPins_)
        group.erase(std::remove(group.begin(), group.end(), plug), group.end());
}

size_t AudioMasterBase::ConstantKeyHash::operator()(float v) const
{
    // 0.0 and -0.0 are one key, and so is every NaN.
    if (v == 0.0f)
        return 0;
    if (std::isnan(v))
        return 1;
    return std::hash<float>{}(v);
}

bool AudioMasterBase::ConstantKeyEqual::operator()(float a, float b) const
{
    // NaN differs from itself under ==, so without the second test each NaN registration would add
    // a new entry.
    return a == b || (std::isnan(a) && std::isnan(b));
}

void AudioMasterBase::RegisterConstantPin(ZvPlug* plug, float value)
{
    constantPins_[value].push_back(plug);
}

void AudioMasterBase::RegisterConstantPin(ZvPlug* plug, const char* text)
{
    // Volts: 10 V is 1.0 in the engine's unit. Unreadable text counts as 0.
    double volts = 0.0;
    if (text)
    {
        const char* end = text + std::strlen(text);
        const char* begin = text;
        // from_chars accepts neither leading blanks nor a plus sign, so both are skipped by hand.
        // It stops at the first character that does not fit: " +5 V" reads as 5 and is registered
        // as 0.5.
        while (begin < end && (*begin == ' ' || *begin == '\t'))
            ++begin;
        if (begin < end && *begin == '+')
            ++begin;
        if (std::from_chars(begin, end, volts).ec != std::errc{})
            volts = 0.0;
    }
    RegisterConstantPin(plug, static_cast<float>(volts * 0.1));
}

float AudioMasterBase::getConstantPinVal(ZvPlug* plug)
{
    // Searches the groups one by one. An unregistered plug gives 0, the same as one registered
    // with 0.
    for (const auto& [value, group] : constantPins_)
    {
        if (std::find(group.begin(), group.end(), plug) != group.end())
            return value;
    }
    return 0.0f;
}

void AudioMasterBase::RegisterBypassableModule(ZvModule* module)
{
    bypassableModules_.push_back(module);
}

void AudioMasterBase::AssignPinBuffers()
{
    const int blockSize = std::max(0, BlockSize());
    // Rounded up to a multiple of four floats: a block of 66 gives 68, one of 64 stays 64.
    const size_t stride = (static_cast<size_t>(blockSize) + 3u) & ~size_t{3};

    // Sized in full before a slot is handed out, since growing the vector later would leave plugs
    // with dangling buffers. 10 registered pins and 2 constants at a stride of 68 take 816 floats.
    pinPool_.assign((registeredPins_.size() + constantPins_.size()) * stride, 0.0f);
    float* slot = pinPool_.data();

    for (const auto& [value, group] : constantPins_)
    {
        std::fill(slot, slot + blockSize, value);
        for (ZvPlug* plug : group)
            plug->AssignBuffer(slot);
        slot += stride;
    }

    // Sorts by the owner's sortOrder, then plug index, then address, so the comparison has no ties
    // between different plugs. Plugs without an owner count as -1.
    std::sort(registeredPins_.begin(), registeredPins_.end(), [](const ZvPlug* a, const ZvPlug* b) {
        const int32_t orderA = a->owner ? a->owner->sortOrder : -1;
        const int32_t orderB = b->owner ? b->owner->sortOrder : -1;
        if (orderA != orderB)
            return orderA < orderB;
        if (a->plugIndex != b->plugIndex)
            return a->plugIndex < b->plugIndex;
        return std::less<const ZvPlug*>{}(a, b);
    });
    for (ZvPlug* plug : registeredPins_)
    {
        plug->AssignBuffer(slot);
        slot += stride;
    }
}

void AudioMasterBase::CleanupBypassableModules()
{
    for (ZvModule* module : bypassableModules_)
    {
        if (!module)
            continue;
        // Voices count from 1 for polyphonic modules and from 0 for others, one step per clone.
        int voice = (module->flags & UGF_POLYPHONIC) != 0 ? 1 : 0;
        // A module may remove itself (a feedback pair in no loop).
        for (ZvModule* m = module; m;)
        {
            ZvModule* next = m->nextClone;
            m->BypassRedundentModules(voice++);
            m = next;
        }
    }
    // Cleared so that a second call does not handle the same modules again. Nothing may register
    // during the loop above, as growing the vector would invalidate its iterators.
    bypassableModules_.clear();
}

void AudioMasterBase::processModules_plugin(int bufferOffset, int sampleFrames)
{
    forEachAwake([=](EventProcessor* p) { p->DoProcess(bufferOffset, sampleFrames); });
}
