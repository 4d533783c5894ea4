#pragma once
// "MIDI In", processing side: brings MIDI that an outside source writes into
// its ring into the patch as MIDI 2.0, each message at its place in the
// block and at least 0.1 ms after the one before; MIDI 1.0 goes through the
// MPE converter while "MPE Mode" is on or an MPE configuration message has
// set up a zone. Counts the blocks with messages on "Activity" for the
// panel's light. It registers with the audio master as an I/O module and
// refuses to run inside an oversampler.

#include "engine/special_io_module.h"
#include "modules/sdk/midi_in_ring.h"
#include "modules/sdk/mpe_converter.h"
#include "sdk/midi/midi_converter2.h"
#include "sdk/zmpi/mp_base.h"

#include <array>

class ZvModule;

class MidiIn : public MpBase2, public ISpecialIoModule
{
public:
    enum Pin
    {
        MidiData,
        Activity,
        MpeMode,
    };

    MidiIn();
    // Fails inside an oversampled container.
    int32_t open() override;
    // Audio thread; never allocates.
    void subProcess(int32_t sampleFrames);

    // Where the source writes.
    MidiInRing& ring() { return ring_; }
    bool mpeActive() const { return mpeActive_; }
    int32_t lowerZone() const { return lowerZone_; }
    int32_t upperZone() const { return upperZone_; }

private:
    void detectMpeConfiguration(const zmpi::midi::message_view& message);
    void send(const zmpi::midi::message_view& message, int32_t timestamp);
    // The sample time of the span being processed.
    int64_t spanStart() const;

    MidiOutPin pinMidiData;
    MpControlPin<int32_t, MP_OUT> pinActivity;
    MpControlPin<bool, MP_IN> pinMpeMode;

    MidiInRing ring_;
    ZvModule* hosting_ = nullptr;
    int64_t ownClock_ = 0; // the time when no engine module hosts this one
    int32_t minimumSpacing_ = 0;
    int32_t lookAheadLimit_ = 0;
    std::array<uint16_t, 16> parameterNumber_{};
    int32_t lowerZone_ = 0;
    int32_t upperZone_ = 0;
    bool mpeActive_ = false;
    zmpi::midi_2_0::MidiConverter2 midi2_;
    zmpi::midi_2_0::MpeConverter mpe_;
};
