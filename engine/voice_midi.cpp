/*
 * Decodes one 8-byte channel voice packet and routes it three ways: notes to the allocator,
 * per-note controllers to the voice that GetVoice finds for the key, and channel-wide controllers
 * to the direct-path plugs with voice number 0. Tuning carried by a note or a per-note controller
 * is stored in the allocator's own table and, when given, in the caller's state. Values are scaled
 * to 0 to 1 or 0 to 10 depending on the host control, so a new case has to pick the matching
 * constant.
 */
#include "engine/voice_allocator.h"

// MIDI 2.0 channel voice messages into voices and host controls.

namespace
{
// Universal MIDI Packet size in bytes by message type.
constexpr int kPacketBytes[16] = {4, 4, 4, 8, 8, 16, 4, 4, 8, 8, 8, 12, 12, 16, 16, 16};
constexpr float kOverD = 1.0f / 16777215.0f;
constexpr float kTenOverD = 10.0f / 16777215.0f;
constexpr float kTwoOverD = 2.0f / 16777215.0f;
constexpr float kOverW = 1.0f / 65535.0f;
constexpr float kTenOverW = 10.0f / 65535.0f;
} // namespace

// Only the caller's state is notified, and only when its entry really changes; the allocator's own
// table is written silently and whether or not a state is given.
void VoiceAllocator::retune(int64_t time, int key, int32_t tuning, hasMidiTuning* state)
{
    if (key < 0 || key >= kKeyCount)
        return;
    if (state && state->setKeyTuning(key, tuning))
        state->OnKeyTuningChangedA(time, key, 0);
    setKeyTuning(key, tuning);
}

// A key without a voice drops the value; nothing is kept for a later note.
void VoiceAllocator::sendToVoiceOfKey(HostControls hostControl, int64_t time, int key, float value)
{
    if (const Voice* v = GetVoice(static_cast<int16_t>(key)))
        sendDirectPathFloat(hostControl, time, v->voiceNumber, value);
}

void VoiceAllocator::dispatchMidi2(int64_t time, const uint8_t* data, int size, hasMidiTuning* state)
{
    if (!data || size < 1)
        return;
    const int type = data[0] >> 4;
    if (type != 4 || size != kPacketBytes[type])
        return;
    const int status = data[1] >> 4;
    const int key = data[2];
    // The top 24 of the 32 data bits; a float holds each such integer exactly, so the last byte is
    // left out.
    const uint32_t d = (static_cast<uint32_t>(data[4]) << 16) | (static_cast<uint32_t>(data[5]) << 8) | data[6];
    const uint32_t w = (static_cast<uint32_t>(data[4]) << 8) | data[5];
    const float df = static_cast<float>(d);

    switch (status)
    {
    case 0x0: // registered per-note controller
        switch (data[3])
        {
        case 3: // pitch: the note number with 24 fraction bits
            retune(time, key, static_cast<int32_t>(static_cast<double>(d) * 0.25), state);
            break;
        case 7:
            sendToVoiceOfKey(HC_VOICE_VOLUME, time, key, df * kOverD);
            break;
        case 74:
            sendToVoiceOfKey(HC_VOICE_BRIGHTNESS, time, key, df * kOverD);
            break;
        case 10:
            sendToVoiceOfKey(HC_VOICE_PAN, time, key, df * kOverD);
            break;
        default:
            break;
        }
        break;
    case 0x2: // registered controller: only pitch-bend sensitivity
        // The two bytes form a 14-bit number in 1/128 steps: 4 and 128 give 256 + 32 = 288, or
        // 2.25.
        if (data[2] == 0 && data[3] == 0)
            sendDirectPathFloat(HC_BENDER_RANGE, time, 0,
                                static_cast<float>(data[4] * 64 + data[5] / 4) * (1.0f / 128.0f));
        break;
    case 0x6:
        sendToVoiceOfKey(HC_VOICE_BENDER, time, key, df * kOverD);
        break;
    case 0x8:
        VoiceAllocationNoteOff(time, key);
        // Looked up after the allocator has handled the release; if no voice is found then,
        // neither the gate nor the velocity is sent.
        if (const Voice* v = GetVoice(static_cast<int16_t>(key)))
        {
            sendDirectPathFloat(HC_VOICE_GATE, time, v->voiceNumber, 0.0f);
            sendDirectPathFloat(HC_VOICE_VELOCITY_KEY_OFF, time, v->voiceNumber, static_cast<float>(w) * kTenOverW);
        }
        break;
    case 0x9:
        // Nine fraction bits become fourteen by the factor 32: 69.5 arrives as 35584 and is stored
        // as 1138688. Tuning and velocity are both in place before the allocator starts the note.
        if (data[3] == 3) // pitch attribute: 7.9 fixed point
            retune(time, key, static_cast<int32_t>((data[6] << 8) | data[7]) * 32, state);
        // The mask keeps the index inside the 128 entries. A velocity of 0 is not turned into a
        // note off here.
        keyVelocity[static_cast<size_t>(key & 0x7F)] = static_cast<float>(w) * kOverW;
        VoiceAllocationNoteOn(time, key, -1);
        break;
    case 0xA:
        sendToVoiceOfKey(HC_VOICE_AFTERTOUCH, time, key, df * kTenOverD);
        break;
    case 0xB:
        switch (data[2])
        {
        case 64:
        case 69:
            sendDirectPathFloat(HC_HOLD_PEDAL, time, 0, df * kTenOverD);
            // Both controllers write this one flag, so the latest message of either decides it.
            holdPedal = df * kOverD >= 0.5f;
            break;
        case 66:
            OnSostenutoPedalChange(df * kOverD >= 0.5f, time);
            break;
        case 120: // all sound off
            for (int k = 0; k < kKeys; ++k)
            {
                // The gate is sent before killVoice, so finding the voice does not depend on what
                // the kill leaves behind.
                if (const Voice* v = GetVoice(static_cast<int16_t>(k)))
                    sendDirectPathFloat(HC_VOICE_GATE, time, v->voiceNumber, 0.0f);
                killVoice(time, k);
            }
            break;
        case 123: // all notes off: gates only, the keys stay down
            for (int k = 0; k < kKeys; ++k)
            {
                if (const Voice* v = GetVoice(static_cast<int16_t>(k)))
                {
                    sendDirectPathFloat(HC_VOICE_GATE, time, v->voiceNumber, 0.0f);
                    // The middle of the 0 to 10 range that note off uses, as this message carries
                    // no release velocity.
                    sendDirectPathFloat(HC_VOICE_VELOCITY_KEY_OFF, time, v->voiceNumber, 5.0f);
                }
            }
            break;
        default:
            break;
        }
        break;
    case 0xD:
        sendDirectPathFloat(HC_CHANNEL_PRESSURE, time, 0, df * kOverD);
        break;
    case 0xE:
        // Maps 0 to -1, the centre 0x800000 to about 0 and full scale to 1.
        sendDirectPathFloat(HC_BENDER, time, 0, df * kTwoOverD - 1.0f);
        break;
    default:
        break;
    }
}
