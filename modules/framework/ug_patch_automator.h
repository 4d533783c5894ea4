#pragma once
// "ZV Patch Automator": the patch manager's part in the running graph. It
// passes the MIDI arriving at "MIDI In" to the patch manager (MIDI learn and
// automation), turns the host's tempo, time signature, bar start, transport
// and song position into the timing host controls, and, in the outermost
// container, runs the timer on which the GUI queue is serviced about 60
// times a second.

#include <cstdint>
#include <vector>

#include "engine/voice_control_state.h"
#include "modules/framework/ug_midi_device.h"

class ug_patch_automator : public ug_midi_device, public IZvPatchAutomator
{
public:
    // Automation codes of the timing host controls.
    static constexpr int kBpm = 0x8000000;
    static constexpr int kSongPosition = 0xA000000;
    static constexpr int kTransportPlaying = 0x9000000;
    static constexpr int kBarStart = 0x1C000000;
    static constexpr int kNumerator = 0x1D000000;
    static constexpr int kDenominator = 0x1E000000;

    ug_patch_automator();
    static ZvModule* CreateObject() { return new ug_patch_automator; }
    ug_base* Create() override { return new ug_patch_automator; }
    void ListInterface2(std::vector<InterfaceObject*>& pins) override;

    int Open() override;
    void HandleEvent(ZorvaneEvent* e) override;
    void OnMidiData(int size, const unsigned char* bytes) override;

    // IZvPatchAutomator. UpdateTempo: audio thread, before the block; a song
    // position or bar start the host marks as missing keeps its last value.
    // Never allocates.
    void UpdateTempo(my_VstTimeInfo* timeInfo) override;
    IZvContainer* automatorContainer() override { return parameterContainer; }
    void setTempoTransmit() override { tempoTransmit = true; }
    void setMidiChannel(int channel) override { midiChannel = static_cast<int16_t>(channel); }
    void UpdateSongPosition(double position, double value);
    void debugTimingPrint() {}

    // While the transport plays: reports each whole quarter and loop wrap.
    void subProcessSongPosition(int bufferOffset, int sampleFrames);

    int servicePeriod() const { return servicePeriod_; }

    bool sendAllOnPatchChange = false;
    UPlug* midiOut = nullptr;
    UPlug* hiddenOutput = nullptr;
    bool tempoTransmit = false;
    double quarterNotesPerSample = 0.0;
    int32_t lastWholeQuarter = -99;
    double songPosition = 0.0;
    double lastTempo = 0.0;
    double barStart = 0.0;
    double cycleStart = 0.0;
    double cycleEnd = 0.0;
    int32_t numerator = 0;
    int32_t denominator = 0;
    int32_t transportState = 0;
    VoiceControlState voiceControlState;

private:
    void sendFloat(int64_t time, int automationId, float value);
    void sendInt(int64_t time, int automationId, int32_t value);
    void postServiceTick();

    int servicePeriod_ = 0;
};
