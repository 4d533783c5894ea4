/*
 * Each processing span drains a ring of time-stamped messages, works out the sample at which each
 * falls due and passes it to one of two converters, which both deliver through send. A message is
 * first checked for an MPE configuration, because the zones this sets decide which converter takes
 * that message and the ones after it. open has to run beforehand: it finds the clock that entry
 * times are measured against and sets the spacing and look-ahead limits.
 */
#include "modules/sdk/MidiIn.h"

#include "engine/module_factory.h"
#include "engine/zv_audio_master.h"
#include "engine/zv_module.h"
#include "modules/link_anchors.h"
#include "modules/sdk/sdk_registration.h"
#include "sdk/midi/ump.h"

#include <algorithm>
#include <limits>

namespace
{
constexpr const char* kModuleXml = R"(<?xml version="1.0" encoding="utf-8" ?>
<PluginList>
  <Plugin id="MIDI In" name="MIDI In" category="MIDI">
    <Parameters>
      <Parameter id="0" datatype="int" persistant="false" />
    </Parameters>
    <GUI graphicsApi="ZmpiGui">
      <Pin name="Activity" datatype="int" parameterId="0" />
    </GUI>
    <Audio>
      <Pin name="MIDI Data" datatype="midi" direction="out" />
      <Pin name="Activity" datatype="int" direction="out" parameterId="0" />
      <Pin name="MPE Mode" datatype="bool" default="0" />
    </Audio>
  </Plugin>
</PluginList>
)";

[[maybe_unused]] const bool registered =
    zvsdk::Register<MidiIn>::withId(L"MIDI In") && RegisterPluginXml(kModuleXml) == 0;

// Two 7-bit halves give at most 0x3FFF, so this value can't clash with a selected parameter
// number.
constexpr uint16_t kNoParameter = 0xFFFF;
constexpr uint16_t kMpeConfiguration = 6;
constexpr int kUpperZoneMaster = 15;
} // namespace

void zv_static_library_init_MidiIn() {}

MidiIn::MidiIn()
    : midi2_([this](const zmpi::midi::message_view& m, int32_t t) { send(m, t); }),
      mpe_([this](const zmpi::midi::message_view& m, int32_t t) { send(m, t); })
{
    initializePin(MidiData, pinMidiData);
    initializePin(Activity, pinActivity);
    initializePin(MpeMode, pinMpeMode);
    parameterNumber_.fill(kNoParameter);
}

int32_t MidiIn::open()
{
    hosting_ = dynamic_cast<ZvModule*>(host.get());
    if (hosting_)
    {
        IZvAudioMaster* master = hosting_->AudioMaster();
        if (dynamic_cast<IZvOversampler*>(master))
        {
            // The message goes out through the graph's top audio master.
            while (auto* outer = dynamic_cast<ZvModule*>(master))
                master = outer->AudioMaster();
            if (auto* top = dynamic_cast<ZvAudioMaster*>(master))
                top->ugmessage(L"This module can't be oversampled. Please move it out of oversampler Container.");
            return zmpi::MP_FAIL;
        }
        // Registration comes after the oversampler check, so a module that refuses to open there
        // is not registered.
        if (master)
            master->RegisterIoModule(this);
    }
    setSubProcess(&MidiIn::subProcess);
    setSleep(false);
    float sampleRate = 44100.0f;
    if (host)
        host->getSampleRate(sampleRate);
    // At 44100 Hz the spacing is 4 samples and the look-ahead limit 4410.
    minimumSpacing_ = static_cast<int32_t>(sampleRate * 0.0001f);
    lookAheadLimit_ = static_cast<int32_t>(sampleRate * 0.1f);
    return MpPluginBase::open();
}

int64_t MidiIn::spanStart() const
{
    return hosting_ ? hosting_->m_clock + blockPosition : ownClock_;
}

void MidiIn::send(const zmpi::midi::message_view& message, int32_t timestamp)
{
    pinMidiData.send(message.data(), message.size(), timestamp);
}

void MidiIn::detectMpeConfiguration(const zmpi::midi::message_view& m)
{
    if (zmpi::midi_2_0::isMidi2(m) || m.size() < 3 || (m[0] & 0xF0) != 0xB0)
        return;
    const int channel = m[0] & 0x0F;
    if (channel != 0 && channel != 15)
        return;
    uint16_t& number = parameterNumber_[static_cast<size_t>(channel)];
    const uint8_t value = m[2] & 0x7F;
    switch (m[1])
    {
    // These controllers select a non-registered parameter, so data entry that follows must not be
    // taken for a zone size.
    case 98:
    case 99: number = kNoParameter; return;
    // Each half replaces its own 7 bits and keeps the other. From the unset 0xFFFF, a low half of
    // 6 alone gives 0x3F86; the number becomes 6 only when controller 101 has sent 0 as well, in
    // either order.
    case 100: number = static_cast<uint16_t>((number & 0x3F80) | value); return;
    case 101: number = static_cast<uint16_t>((number & 0x7F) | (value << 7)); return;
    case 6:
        if (number != kMpeConfiguration)
            return;
        if (channel == 0)
        {
            lowerZone_ = value;
            // The newest zone wins the channels: with an upper zone of 8, a lower zone of 10 cuts
            // the upper one to 15 - 10 = 5.
            upperZone_ = std::min(upperZone_, 15 - lowerZone_);
        }
        else
        {
            upperZone_ = value;
            lowerZone_ = std::min(lowerZone_, 15 - upperZone_);
        }
        mpeActive_ = lowerZone_ != 0 || upperZone_ != 0;
        // The upper zone's master channel carries channel-wide messages.
        mpe_.notes.masters[1] = upperZone_ > 0 ? kUpperZoneMaster : -1;
        return;
    default: return;
    }
}

void MidiIn::subProcess(int32_t sampleFrames)
{
    // Read before ownClock_ advances, so it is the time of the span's first sample. The clock must
    // also advance when the ring is empty, or later entries would seem too far ahead.
    const int64_t start = spanStart();
    ownClock_ += sampleFrames;
    if (ring_.empty())
        return;

    int32_t p = 0;
    bool handled = false;
    MidiInRing::Entry entry{};
    while (p < sampleFrames && ring_.peek(entry))
    {
        // Clamped before narrowing, so that a very distant time can't wrap round in the 32-bit
        // cast.
        const int64_t ahead = std::clamp<int64_t>(entry.time - start, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max());
        // Late or crowded entries move up to p: with p = 4, an entry 20 samples late and one due
        // at sample 2 both play at 4.
        const int32_t d = std::max<int32_t>(p, static_cast<int32_t>(ahead));
        if (d < sampleFrames)
            p = d;
        else if (d < lookAheadLimit_)
            break; // due in a later block
        // Otherwise implausibly far ahead: played now, at p.

        detectMpeConfiguration(entry.message);
        if (pinMpeMode.getValue() || mpeActive_)
            mpe_.processMidi(entry.message, blockPosition + p);
        else
            midi2_.processMidi(entry.message, blockPosition + p);
        ring_.pop();
        handled = true;
        p += minimumSpacing_;
    }
    if (handled)
        pinActivity.setValue(pinActivity.getValue() + 1, blockPosition);
}
