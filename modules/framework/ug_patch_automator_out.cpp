/*
 * Turns normalised parameter values into MIDI bytes and sends them from one output plug.
 * SendAutomation2 splits an automation id into a kind and a number, stores voice pitch and
 * velocity for later notes, builds the short messages and leaves system exclusive to sendSysex.
 * The caller's lastSent holds the last value and serves to drop repeats. sendTime stamps the
 * messages, and Open has to fetch the output plug before anything can go out.
 */
#include "modules/framework/ug_patch_automator_out.h"

#include <algorithm>

#include "engine/module_factory.h"
#include "modules/framework/ug_midi_device.h"

namespace
{
[[maybe_unused]] const bool registered = ModuleFactory_RegisterModule(
    L"MIDI Automator Output", 491, 32829, nullptr, &ug_patch_automator_out::CreateObject, 0);

// Expects 0 to 1 and rounds to the nearest step: 0.5 gives 64 and 1 gives 127. Nothing is clamped
// here.
int val7(float x)
{
    return static_cast<int>(x * 127.0f + 0.5f);
}
// The 14-bit counterpart: 0.5 gives 8192 and 1 gives 16383.
int val14(float x)
{
    return static_cast<int>(x * 16383.0f + 0.5f);
}

// Kinds of automation id (top byte).
enum Kind
{
    // An id of 0x02000007 is of this kind, with 7 as the controller number.
    kControlChange = 2,
    kRpn = 3,
    kNrpn = 4,
    kSysex = 5,
    kPitchBend = 6,
    kChannelPressure = 7,
    kVoicePitch = 19,
    kVoiceGate = 20,
    kVoiceVelocityOn = 21,
    kVoiceVelocityOff = 22,
    kVoiceAftertouch = 23,
};
} // namespace

ug_patch_automator_out::ug_patch_automator_out()
{
    // Slot k starts at k / 127, which noteOf turns back into note k, so a voice whose pitch was
    // never set plays the note of its own index.
    for (size_t k = 0; k < voicePitch_.size(); ++k)
        voicePitch_[k] = static_cast<float>(k) / 127.0f;
    velocityOn_.fill(0.5f);
    velocityOff_.fill(0.5f);
    SET_PROCESS_FUNC(&ug_base::process_sleep);
}

void ug_patch_automator_out::ListInterface2(std::vector<InterfaceObject*>& pins)
{
    // The order matters: Open fetches MIDI Out as plug 2. The watcher module finds Hidden Input by
    // its name.
    ListPin(pins, nullptr, L"Channel", DR_IN, DT_ENUM, L"0", kMidiChannelItems,
            IO_POLYPHONIC_ACTIVE | IO_IGNORE_PATCH_CHANGE);
    ListPin(pins, nullptr, L"Hidden Input", DR_IN, DT_MIDI, L"0");
    ListPin(pins, nullptr, L"MIDI Out", DR_OUT, DT_MIDI);
    ListPin(pins, nullptr, L"Hidden Output", DR_OUT, DT_MIDI, L"0", L"", IO_PRIVATE);
    ListPin(pins, nullptr, L"Send All On Patch Change", DR_IN, DT_BOOL, L"0", L"", IO_MINIMISED);
}

int ug_patch_automator_out::Open()
{
    midiOut_ = GetPlug(2);
    ug_base::Open();
    SET_PROCESS_FUNC(&ug_base::process_sleep);
    return 0;
}

int64_t ug_patch_automator_out::sendTime()
{
    if (sleeping)
        Wake();
    // Stamps never decrease: with the last send at 500 and the clock at 480, the message goes out
    // at 500.
    lastSendTime_ = std::max(lastSendTime_, m_clock);
    return lastSendTime_;
}

void ug_patch_automator_out::send(int64_t time, const unsigned char* bytes, int size)
{
    sendMidi(midiOut_, time, bytes, size);
}

void ug_patch_automator_out::send3(int64_t time, int status, int data1, int data2)
{
    const unsigned char bytes[3] = {static_cast<unsigned char>(status), static_cast<unsigned char>(data1),
                                    static_cast<unsigned char>(data2)};
    send(time, bytes, 3);
}

// Selects the RPN or NRPN that the following data entry messages apply to, unless the same id was
// selected last. The whole id is compared, so an RPN and an NRPN of equal number count as
// different.
void ug_patch_automator_out::sendParameterNumber(int64_t time, int automationId, int kind)
{
    if (automationId == lastParameterNumberId_)
        return;
    lastParameterNumberId_ = automationId;
    const int p = automationId & 0x3FFF;
    const int status = 0xB0 | channelNibble();
    // High 7 bits first: number 133 is sent as 1, then 5.
    send3(time, status, kind == kRpn ? 101 : 99, p >> 7);
    send3(time, status, kind == kRpn ? 100 : 98, p & 0x7F);
}

// Rounds the stored pitch to a note. Index and result are both clamped to 0 to 127, so the result
// can itself index the velocity arrays.
int ug_patch_automator_out::noteOf(int index) const
{
    const size_t i = static_cast<size_t>(std::clamp(index, 0, 127));
    return std::clamp(static_cast<int>(voicePitch_[i] * 127.0f + 0.5f), 0, 127);
}

void ug_patch_automator_out::SendAutomation2(float x, int index, int automationId, const wchar_t* sysexTemplate,
                                             int* lastSent)
{
    if (!lastSent)
        return;
    const int kind = automationId >> 24;
    const int ch = channelNibble();
    const size_t slot = static_cast<size_t>(std::clamp(index, 0, 127));
    const bool connected = midiOut_ && !midiOut_->connections.empty();

    // Control change, RPN, NRPN and system exclusive finish in this switch, and voice pitch and
    // velocities are only stored. The remaining kinds build one short message in the next switch.
    switch (kind)
    {
    case kControlChange:
    case kRpn:
    case kNrpn:
    {
        // Leaves before *lastSent is touched, so a value that could not go out is not taken for
        // one already sent.
        if (!connected || (flags & MF_OPEN) == 0)
            return;
        const int64_t time = sendTime();
        if (kind != kControlChange)
            sendParameterNumber(time, automationId, kind);
        // The factor 128 puts control change on the 14-bit scale: 0.5 gives 64 * 128 = 8192, as
        // val14 does. Changes too small to move the 7-bit value compare equal and are dropped.
        const int value = kind == kControlChange ? val7(x) * 128 : val14(x);
        if (value == *lastSent)
            return;
        *lastSent = value;
        if (kind == kControlChange)
        {
            send3(time, 0xB0 | ch, automationId & 0x7F, val7(x));
        }
        else
        {
            send3(time, 0xB0 | ch, 6, value >> 7);
            send3(time, 0xB0 | ch, 38, value & 0x7F);
        }
        return;
    }
    case kSysex:
        sendSysex(x, sysexTemplate, lastSent);
        return;
    case kVoicePitch:
        voicePitch_[slot] = x;
        return;
    case kVoiceVelocityOn:
        velocityOn_[slot] = x;
        return;
    case kVoiceVelocityOff:
        velocityOff_[slot] = x;
        return;
    default:
        break;
    }

    int value = 0;
    unsigned char bytes[3] = {};
    int size = 3;
    switch (kind)
    {
    case kPitchBend:
        value = val14(x);
        bytes[0] = static_cast<unsigned char>(0xE0 | ch);
        // Pitch bend carries its low 7 bits first. The middle, 0.5, gives 8192 and so the bytes
        // 0x00 and 0x40, which mean no bend.
        bytes[1] = static_cast<unsigned char>(value & 0x7F);
        bytes[2] = static_cast<unsigned char>((value >> 7) & 0x7F);
        break;
    case kChannelPressure:
        value = val7(x);
        bytes[0] = static_cast<unsigned char>(0xD0 | ch);
        bytes[1] = static_cast<unsigned char>(value & 0x7F);
        size = 2;
        break;
    case kVoiceGate:
    {
        // Only whether x is above 0 counts here; the velocity comes from the stored arrays.
        value = x > 0.0f ? 127 : 0;
        const int note = noteOf(index);
        const float v = x > 0.0f ? velocityOn_[static_cast<size_t>(note)] : velocityOff_[static_cast<size_t>(note)];
        bytes[0] = static_cast<unsigned char>((x > 0.0f ? 0x90 : 0x80) | ch);
        bytes[1] = static_cast<unsigned char>(note);
        bytes[2] = static_cast<unsigned char>(std::clamp(val7(v), 0, 127));
        break;
    }
    case kVoiceAftertouch:
        value = val7(x);
        bytes[0] = static_cast<unsigned char>(0xA0 | ch);
        bytes[1] = static_cast<unsigned char>(noteOf(index));
        bytes[2] = static_cast<unsigned char>(value & 0x7F);
        break;
    default:
        return; // kinds without a message
    }
    if (value == *lastSent)
        return;
    *lastSent = value;
    const int64_t time = sendTime();
    if (connected)
        send(time, bytes, size);
}

// Builds the message from the template, two characters per byte, high nibble first. Digits and A
// to F stand for themselves, m for the channel, v for the 7-bit value, M and L for the upper and
// lower 7 bits of the 14-bit value, and S for a checksum. Other characters, such as spaces, are
// skipped without disturbing the nibble order.
void ug_patch_automator_out::sendSysex(float x, const wchar_t* sysexTemplate, int* lastSent)
{
    const int v7 = val7(x);
    const int v14 = val14(x);
    const int ch = channelNibble();
    unsigned char bytes[kMaxSysexBytes] = {};
    int complete = 0;
    bool high = true;
    int compare = kNoneSent;
    bool hasPlaceholder = false;

    for (const wchar_t* c = sysexTemplate; c && *c && complete < kMaxSysexBytes; ++c)
    {
        int nibble = -1;
        const wchar_t t = *c;
        if (t >= L'0' && t <= L'9')
            nibble = t - L'0';
        else if (t >= L'A' && t <= L'F')
            nibble = t - L'A' + 10;
        else if (t == L'm')
            nibble = ch & 0xF;
        else if (t == L'v')
        {
            // The high nibble keeps only 3 bits, as a data byte must stay below 0x80: 127 gives 7,
            // then F.
            nibble = high ? (v7 >> 4) & 7 : v7 & 0xF;
            compare = v7;
            hasPlaceholder = true;
        }
        else if (t == L'M')
        {
            nibble = high ? (v14 >> 11) & 7 : (v14 >> 7) & 0xF;
            compare = v14;
            hasPlaceholder = true;
        }
        else if (t == L'L')
        {
            nibble = high ? (v14 >> 4) & 7 : v14 & 0xF;
            compare = v14;
            hasPlaceholder = true;
        }
        else if (t == L'S')
        {
            int sum = 0;
            // Sums the finished bytes from index 5 on. For 0x40 and 0x7F the sum is 191, its low 7
            // bits are 63 and the checksum is 65, which brings the total to 256, a multiple of
            // 128. A sum of 0 gives 128, which the nibble masks turn into 0.
            for (int i = 5; i < complete; ++i)
                sum += bytes[i];
            const int check = 128 - (sum & 0x7F);
            nibble = high ? (check >> 4) & 7 : check & 0xF;
        }
        if (nibble < 0)
            continue;
        if (high)
        {
            bytes[complete] = static_cast<unsigned char>(nibble << 4);
        }
        else
        {
            bytes[complete] = static_cast<unsigned char>(bytes[complete] | nibble);
            ++complete;
        }
        high = !high;
    }

    // Without a value placeholder there is nothing to compare, so such a template is sent on every
    // call.
    if (hasPlaceholder)
    {
        if (compare == *lastSent)
            return;
        *lastSent = compare;
    }
    else
    {
        *lastSent = kNoneSent;
    }
    const int64_t time = sendTime();
    if (midiOut_ && !midiOut_->connections.empty())
        send(time, bytes, complete);
}

void ug_patch_automator_out::sendProgramChange(int program)
{
    // No last value is kept here, so a repeated program is sent again.
    const unsigned char bytes[2] = {static_cast<unsigned char>(0xC0 | channelNibble()),
                                    static_cast<unsigned char>(program & 0x7F)};
    send(sendTime(), bytes, 2);
}
