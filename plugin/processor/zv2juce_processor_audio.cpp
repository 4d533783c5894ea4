// The processor's path of audio through the engine: prepareToPlay builds or
// rebuilds the engine and reports latency; processBlock hands the host's
// transport, MIDI and automation to the engine and lets it process in place.

#include "plugin/processor/zv2juce_processor.h"

#include "engine/zv_audio_master.h"
#include "sdk/core/scoped_flush_to_zero.h"
#include "sdk/core/vt_assert.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
juce::AudioPlayHead::PositionInfo defaultTransport()
{
    juce::AudioPlayHead::PositionInfo p;
    p.setBpm(120.0);
    p.setTimeSignature(juce::AudioPlayHead::TimeSignature{4, 4});
    p.setTimeInSamples(0);
    p.setTimeInSeconds(0.0);
    p.setEditOriginTime(0.0);
    p.setPpqPosition(0.0);
    p.setPpqPositionOfLastBarStart(0.0);
    p.setFrameRate(juce::AudioPlayHead::FrameRate().withBaseRate(24).withPullDown());
    p.setIsPlaying(false);
    p.setIsRecording(false);
    p.setLoopPoints(juce::AudioPlayHead::LoopPoints{0.0, 0.0});
    p.setIsLooping(false);
    return p;
}

// The whole of a bypassed block must still be as late as the processed one.
constexpr double kBypassDelaySeconds = 0.5;
} // namespace

void ZV2JUCE_Processor::prepareToPlay(double sampleRate, int maximumBlockSize)
{
    blockSize_ = maximumBlockSize;
    sampleRate_ = sampleRate;
    hostTransport_ = defaultTransport();
    engineTime_ = my_VstTimeInfo{};
    std::memset(static_cast<void*>(&engineTime_), 0, sizeof engineTime_);
    engineTime_.tempo = 120.0;
    engineTime_.sampleRate = sampleRate;
    engineTime_.timeSigNumerator = 4;
    engineTime_.timeSigDenominator = 4;

    engine_.prepareToPlay(this, static_cast<int>(sampleRate), maximumBlockSize, !isNonRealtime());
    latencyChanged(engine_.getLatencySamples());

    const int capacity = std::max(getLatencySamples() + 1, static_cast<int>(sampleRate * kBypassDelaySeconds) + 1);
    const int bypassChannels = std::max(getTotalNumInputChannels(), getTotalNumOutputChannels());
    if (bypassDelay_.getNumChannels() == bypassChannels && bypassDelay_.getNumSamples() == capacity)
        bypassDelay_.clear();
    else
        // Zeroed as it is allocated: its pages are touched only once the
        // host bypasses the plug-in, not at every start.
        bypassDelay_.setSize(bypassChannels, capacity, false, true);
    bypassDelayPosition_ = 0;

    if (restoreCount_.load() > 0)
    {
        handToEngine(stateManager_.getPreset());
    }
}

void ZV2JUCE_Processor::fillEngineTime()
{
    const auto& t = hostTransport_;
    const auto signature = t.getTimeSignature().orFallback(juce::AudioPlayHead::TimeSignature{4, 4});
    const auto loop = t.getLoopPoints();
    engineTime_.samplePos = static_cast<double>(t.getTimeInSamples().orFallback(0));
    engineTime_.ppqPos = t.getPpqPosition().orFallback(0.0);
    engineTime_.tempo = t.getBpm().orFallback(120.0);
    engineTime_.barStartPos = t.getPpqPositionOfLastBarStart().orFallback(0.0);
    engineTime_.cycleStartPos = loop ? loop->ppqStart : 0.0;
    engineTime_.cycleEndPos = loop ? loop->ppqEnd : 0.0;
    engineTime_.timeSigNumerator = signature.numerator;
    engineTime_.timeSigDenominator = signature.denominator;
    int32_t flags = my_VstTimeInfo::kVstNanosValid | my_VstTimeInfo::kVstPpqPosValid | my_VstTimeInfo::kVstTempoValid;
    if (t.getIsPlaying())
        flags |= my_VstTimeInfo::kVstTransportPlaying;
    if (t.getIsLooping())
        flags |= my_VstTimeInfo::kVstTransportCycleActive;
    // What the host gives is passed on as valid: a 3/4 host stays 3/4.
    if (t.getPpqPositionOfLastBarStart())
        flags |= my_VstTimeInfo::kVstBarsValid;
    if (loop)
        flags |= my_VstTimeInfo::kVstCyclePosValid;
    if (t.getTimeSignature())
        flags |= my_VstTimeInfo::kVstTimeSigValid;
    engineTime_.flags = flags;
}

void ZV2JUCE_Processor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const ScopedFlushToZero flushToZero;
    // Counted before the block can take a preset, and after it is done with it.
    engineHolds_.blockStarted();
    struct BlockEnd
    {
        EnginePresetHolds& holds;
        ~BlockEnd() { holds.blockEnded(); }
    } blockEnd{engineHolds_};

    if (sampleRate_ <= 0.0)
    {
        buffer.clear();
        return;
    }
    // Tempo, MIDI and automation reach the graph only when the shell is not
    // idle: while idle the engine plays silence and its master may be in the
    // rebuild worker's hands. Automation not sent yet waits for the graph.
    ZvAudioMaster* const master = engine_.masterForBlock();

    if (juce::AudioPlayHead* head = getPlayHead())
    {
        if (const auto position = head->getPosition())
        {
            // Every field the host gives, and only those: what it leaves out
            // falls back to 120 BPM and 4/4 and is not marked valid.
            hostTransport_ = *position;
            fillEngineTime();
        }
    }
    if (master)
    {
        master->UpdateTempo(&engineTime_);
        for (const auto event : midi)
            midiConverter_.processMidi(zmpi::midi::message_view(event.data, event.numBytes),
                                       event.samplePosition);
    }

    // A restored preset first: the host's automation in this block came
    // after it (its echo left nothing to send), and stays on top of it.
    if (master)
        engine_.takePendingPreset();
    if (master && hostAutomation_.exchange(false, std::memory_order_acq_rel))
    {
        for (size_t i = 0; i < paramStates_.size(); ++i)
        {
            paramState& s = paramStates_[i];
            const float latest = s.latestValue.load(std::memory_order_relaxed);
            if (std::isnan(latest) || latest == s.sentValue.load(std::memory_order_relaxed))
                continue;
            s.sentValue.store(latest, std::memory_order_relaxed);
            master->setParameterNormalizedDaw(0, handles_[i], engineNormalised(i, latest), 0);
        }
    }

    float* const* channels = buffer.getArrayOfWritePointers();
    int64_t silent = 0;
    engine_.process(buffer.getNumSamples(), channels, channels, getTotalNumInputChannels(),
                    getTotalNumOutputChannels(), 0, silent);

    stateManager_.dropQueueFromController();
    restoreLv2BufferLength(buffer);
}

void ZV2JUCE_Processor::restoreLv2BufferLength(juce::AudioBuffer<float>& buffer) const
{
    const int channels = buffer.getNumChannels();
    if (wrapperType != wrapperType_LV2 || channels == 0 || buffer.getNumSamples() >= blockSize_)
        return;
    // The wrapper's buffer as it made it: its channels one longest block
    // (rounded up to four samples, as JUCE lays them) apart. Laid out anew
    // at that length they stay where they are and keep their samples.
    const auto spacing = static_cast<ptrdiff_t>((static_cast<size_t>(blockSize_) + 3) & ~size_t{3});
    const float* const first = buffer.getReadPointer(0);
    for (int c = 1; c < channels; ++c)
        if (buffer.getReadPointer(c) != first + c * spacing)
            return;
    buffer.setSize(channels, blockSize_, false, false, true);
    VT_ASSERT(buffer.getReadPointer(0) == first);
}

void ZV2JUCE_Processor::processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const int capacity = bypassDelay_.getNumSamples();
    const int channels = std::min(buffer.getNumChannels(), bypassDelay_.getNumChannels());
    if (capacity == 0)
    {
        buffer.clear();
        return;
    }
    const int delay = std::clamp(getLatencySamples(), 0, capacity - 1);
    int position = bypassDelayPosition_;
    for (int c = 0; c < channels; ++c)
    {
        float* ring = bypassDelay_.getWritePointer(c);
        float* io = buffer.getWritePointer(c);
        position = bypassDelayPosition_;
        for (int f = 0; f < buffer.getNumSamples(); ++f)
        {
            ring[position] = io[f];
            int read = position - delay;
            if (read < 0)
                read += capacity;
            io[f] = ring[read];
            if (++position == capacity)
                position = 0;
        }
    }
    bypassDelayPosition_ = position;
    for (int c = channels; c < buffer.getNumChannels(); ++c)
        buffer.clear(c, 0, buffer.getNumSamples());
    restoreLv2BufferLength(buffer);
}
