#pragma once
// "MIDI Automator Output": turns changes of parameters bound to MIDI into
// MIDI messages (control change, RPN, NRPN, system exclusive from a template,
// pitch bend, channel pressure, voice notes and aftertouch) and sends them,
// and program changes, out of its container's "MIDI Out".

#include <array>
#include <cstdint>
#include <vector>

#include "modules/framework/container_services.h"
#include "modules/framework/ug_base.h"

class ug_patch_automator_out : public ug_base, public IZvAutomatorOutput, public IUgAutomatorOutput
{
public:
    static constexpr int kMaxSysexBytes = 64;
    static constexpr int32_t kNoneSent = 0x7FFFFFFF;

    ug_patch_automator_out();
    static ZvModule* CreateObject() { return new ug_patch_automator_out; }
    ug_base* Create() override { return new ug_patch_automator_out; }
    void ListInterface2(std::vector<InterfaceObject*>& pins) override;
    int Open() override;

    void setAutomator(ug_base* automator) override { automator_ = automator; }
    void setMidiChannel(int channel) override { midiChannel_ = static_cast<int16_t>(channel); }

    // Audio thread; never allocates.
    void SendAutomation2(float normalised, int index, int automationId, const wchar_t* sysexTemplate,
                         int* lastSent) override;
    void sendProgramChange(int program) override;

    int64_t lastSendTime() const { return lastSendTime_; }

private:
    int channelNibble() const { return midiChannel_ > 0 ? (midiChannel_ & 0x0F) : 0; }
    // Wakes the module and gives the time the next message goes out at: now,
    // or the last send time when that lies ahead.
    int64_t sendTime();
    void send(int64_t time, const unsigned char* bytes, int size);
    void send3(int64_t time, int status, int data1, int data2);
    void sendParameterNumber(int64_t time, int automationId, int kind);
    void sendSysex(float normalised, const wchar_t* sysexTemplate, int* lastSent);
    int noteOf(int index) const;

    ug_base* automator_ = nullptr;
    UPlug* midiOut_ = nullptr;
    int64_t lastSendTime_ = 0;
    int16_t midiChannel_ = 0;
    std::array<float, 128> voicePitch_{};
    std::array<float, 128> velocityOn_{};
    std::array<float, 128> velocityOff_{};
    int32_t lastParameterNumberId_ = kNoneSent;
};
