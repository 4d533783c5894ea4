// MIDI to automation: MIDI 1.0 and 2.0 controllers, RPN, NRPN and system
// exclusive messages become automation ids, and the automation map hands
// their values to the parameters learned or assigned to them.

#include "engine/dsp_patch_manager.h"

#include <algorithm>
#include <iterator>

#include "engine/dsp_patch_parameter_base.h"
#include "engine/host_controls.h"
#include "engine/midi_defs.h"
#include "engine/voice_control_state.h"
#include "engine/zv_module.h"

namespace
{
// The top byte is the controller type and the rest its number: type 2 (CC) with 0x40 = 64 and 0x45
// = 69, and type 6 (Bender) with 0.
constexpr int32_t kIdHoldPedal = 0x02000040;
constexpr int32_t kIdHold2 = 0x02000045;
constexpr int32_t kIdBender = 0x06000000;
} // namespace

// --- automation ---

void DspPatchManager::vst_setAutomationId(dsp_patch_parameter_base* parameter, int automationId)
{
    // The map is keyed by id, so finding the parameter's old entry takes a walk. It is removed
    // first, so that assigning a new id moves the parameter instead of adding it twice.
    for (auto it = automationMap.begin(); it != automationMap.end(); ++it)
    {
        if (it->second == parameter)
        {
            automationMap.erase(it);
            break;
        }
    }
    // Any assignment ends a pending learn for this parameter; only -2 below starts it again.
    if (parameter == learnParameter)
        learnParameter = nullptr;

    if (automationId >= 0)
    {
        // Polyphonic parameters are filed with the low 16 bits cleared, because an incoming id
        // carries the voice there: 0x1A050003 is voice 3 of key 0x1A050000.
        const int32_t key = parameter->isPolyphonic ? static_cast<int32_t>(automationId & 0xFFFF0000) : automationId;
        automationMap.emplace(key, parameter); // after the entries of the same id
    }
    else if (automationId == -2)
    {
        // The parameter now waits for vst_Automation to see an id of a learnable type. Other
        // negative ids just leave it unmapped.
        learnParameter = parameter;
    }
}

void DspPatchManager::vst_Automation(IZvContainer* target, int64_t time, int automationId, float normalised,
                                     bool toHostControls, bool toParameters)
{
    const int type = (automationId >> 24) & 0xFF;
    if (learnParameter)
    {
        // Types not listed, such as SysEx and the per-voice ones, leave the learn pending.
        switch (type)
        {
        case ControllerType::CC:
        case ControllerType::RPN:
        case ControllerType::NRPN:
        case ControllerType::Bender:
        case ControllerType::ChannelPressure:
            // The learned parameter takes this value below.
            learnParameter->setAutomation(automationId, true);
            break;
        default:
            break;
        }
    }

    const int handle = containerHandle(target);
    int voice = 0;
    if (ControllerType::isPolyphonic(type))
    {
        // For per-voice types the low seven bits are the voice number; for the others voice stays
        // 0.
        voice = automationId & 0x7F;
        const auto [first, last] = automationMap.equal_range(static_cast<int32_t>(automationId & 0xFFFF0000));
        for (auto it = first; it != last; ++it)
        {
            dsp_patch_parameter_base* p = it->second;
            if (p->isPolyphonic && p->moduleHandle == handle)
                p->vst_automate(time, voice, normalised, 1);
        }
    }

    const bool pedalOrBender = automationId == kIdHoldPedal || automationId == kIdHold2 || automationId == kIdBender;
    // The second pass uses the exact id. It skips polyphonic parameters, which would otherwise get
    // the value twice when the low 16 bits of the id are zero.
    const auto [first, last] = automationMap.equal_range(automationId);
    for (auto it = first; it != last; ++it)
    {
        dsp_patch_parameter_base* p = it->second;
        if (p->isPolyphonic)
            continue;
        // A parameter bound to its parent container reacts only to that container's messages,
        // except that a moduleHandle of -1 accepts any target.
        if (AttachesToParentContainer(p->hostControl) && p->moduleHandle != -1 && p->moduleHandle != handle)
            continue;
        // For these three ids the caller chooses separately whether host-control parameters and
        // plain ones are served. Other ids ignore both switches.
        if (pedalOrBender && !(p->hostControl != HC_NONE ? toHostControls : toParameters))
            continue;
        p->vst_automate(time, voice, normalised, 1);
    }
}

void DspPatchManager::vst_Automation2(int64_t time, int automationId, const void* data, int size)
{
    // Raw data goes to each parameter under the exact id, as voice 0 and without the container and
    // polyphony filters of vst_Automation.
    const auto [first, last] = automationMap.equal_range(automationId);
    for (auto it = first; it != last; ++it)
        it->second->vst_automate2(time, 0, data, size, 1);
}

// --- MIDI ---

void DspPatchManager::OnMidi(VoiceControlState* state, int64_t time, const unsigned char* message, int size,
                             bool flag)
{
    if (!message || size <= 0)
        return;
    IZvContainer* target = state ? state->container : nullptr;
    // The first byte tells the formats apart: a MIDI 1.0 message starts with a status byte of 0x80
    // or more, a MIDI 2.0 packet with its message type in the high nibble.
    if (size >= 4 && message[0] <= 0x5F)
        onMidi2(target, time, message, size, flag);
    else
        onMidi1(target, time, message, size, flag);
}

void DspPatchManager::onMidi2(IZvContainer* target, int64_t time, const unsigned char* m, int size, bool flag)
{
    // Packet length in bytes by message type. Only type 4, the MIDI 2.0 channel voice messages,
    // goes further, and only at exactly 8 bytes.
    static constexpr int packetSize[] = {4, 4, 4, 8, 8, 16};
    const int messageType = m[0] >> 4;
    if (messageType > 5 || size != packetSize[messageType] || messageType != 4)
        return;

    const int status = m[1] >> 4;
    if (status == 0x2)
    {
        // Of the registered controllers only bank 0, index 0 is taken, so the id below needs no
        // number.
        if (m[2] != 0 || m[3] != 0)
            return;
        // The top 14 bits of the 32-bit data: m[4] = 0x40 with m[5] = 0 gives 4096, about 0.25
        // after scaling.
        const int value = (m[4] << 6) | (m[5] >> 2);
        vst_Automation(target, time, ControllerType::RPN << 24, static_cast<float>(value) / 16383.0f, true, true);
    }
    else if (status == 0xB && !flag)
    {
        const int controller = m[2];
        // The top 24 of the 32 data bits, as many as a float holds exactly.
        const int value = (m[4] << 16) | (m[5] << 8) | m[6];
        vst_Automation(target, time, (ControllerType::CC << 24) | controller,
                       static_cast<float>(value) / 16777215.0f, true, true);
        if (controller == 121)
        {
            std::fill(std::begin(controllerValues), std::end(controllerValues), int16_t{0});
            // Reset-all-controllers leaves bank, volume, pan, sound controllers and effect depths alone.
            for (int c = 0; c < 120; ++c)
            {
                if (c == 0 || c == 7 || c == 10 || c == 32 || (c >= 70 && c <= 79) || (c >= 91 && c <= 95))
                    continue;
                vst_Automation(target, time, (ControllerType::CC << 24) | c, 0.0f, true, true);
            }
        }
    }
}

void DspPatchManager::onMidi1(IZvContainer* target, int64_t time, const unsigned char* m, int size, bool flag)
{
    const int status = m[0] >> 4;
    if (status == 0xB)
    {
        if (size < 3)
            return;
        // Masking keeps both bytes within 0 to 127, the range the 14-bit helpers rely on.
        onControlChange(target, time, m[1] & 0x7F, m[2] & 0x7F, flag);
    }
    else if (m[0] == 0xF0)
    {
        onSysex(target, time, m, size, flag);
    }
}

void DspPatchManager::onControlChange(IZvContainer* target, int64_t time, int controller, int value, bool flag)
{
    switch (controller)
    {
    // These four controllers only select a parameter and send no automation. 0xFFFF means none
    // selected, and writing it to the other number keeps RPN and NRPN exclusive. The halves may
    // come in either order: from 0xFFFF, MSB 1 gives 0x00FF and LSB 8 then gives 0x0088.
    case 98:
        cntrl_update_lsb(nrpnNumber, value);
        rpnNumber = 0xFFFF;
        return;
    case 99:
        cntrl_update_msb(nrpnNumber, value);
        rpnNumber = 0xFFFF;
        return;
    case 100:
        cntrl_update_lsb(rpnNumber, value);
        nrpnNumber = 0xFFFF;
        return;
    case 101:
        cntrl_update_msb(rpnNumber, value);
        nrpnNumber = 0xFFFF;
        return;
    default:
        break;
    }

    int32_t id = 0;
    float normalised = 0.0f;
    if (controller == 6 || controller == 38)
    {
        // RPN and NRPN share one store. Bit 14 marks an RPN, which a selected NRPN of at most
        // 0x3FFF cannot have set: NRPN 0 is key 0, RPN 0 is key 0x4000.
        const uint16_t key = nrpnNumber != 0xFFFF ? nrpnNumber : static_cast<uint16_t>(rpnNumber | 0x4000);
        int32_t& entry = dataEntryValues[key];
        int16_t& composed = controllerValues[6];
        // Loading the stored value first keeps the half that this message does not carry. MSB 64
        // on a stored 0 gives 8192, sent as about 0.5.
        composed = static_cast<int16_t>(entry);
        if (controller == 6)
            cntrl_update_msb(composed, value);
        else
            cntrl_update_lsb(composed, value);
        entry = composed;
        normalised = static_cast<float>(composed) / 16383.0f;
        if (rpnNumber != 0xFFFF)
            id = (ControllerType::RPN << 24) | rpnNumber;
        else if (nrpnNumber != 0xFFFF)
            id = (ControllerType::NRPN << 24) | nrpnNumber;
        else
            id = (ControllerType::CC << 24) | 6;
    }
    else
    {
        normalised = static_cast<float>(value) / 127.0f;
        id = (ControllerType::CC << 24) | controller;
    }

    // flag holds back the automation only; the selected numbers and stored data entry values above
    // are still updated.
    if (!flag)
        vst_Automation(target, time, id, normalised, true, true);

    if (controller == 121)
    {
        std::fill(std::begin(controllerValues), std::end(controllerValues), int16_t{0});
        if (!flag)
        {
            // The loop ends at 119 because 120 to 127 are channel mode messages.
            for (int c = 0; c < 120; ++c)
                vst_Automation(target, time, (ControllerType::CC << 24) | c, 0.0f, true, true);
        }
    }
}

void DspPatchManager::onSysex(IZvContainer* target, int64_t time, const unsigned char* m, int size, bool flag)
{
    // A high-resolution controller wrapped in a universal real-time message.
    if (size == 20 && m[1] == 0x7F)
    {
        if (m[2] != 0x00 || m[3] != 0x70 || m[4] != 0x00 || (m[8] >> 4) != 0xB || m[10] != 0xFF || flag)
            return;
        // The four bytes come least significant first. The top 12 bits are the controller and the
        // low 12 the value: 0x00700FFF is controller 7 at 1.0.
        uint32_t word = 0;
        for (int i = 3; i >= 0; --i)
            word = (word << 8) | m[12 + i];
        vst_Automation(target, time, static_cast<int32_t>((ControllerType::CC << 24) | (word >> 20)),
                       static_cast<float>(word & 0xFFF) / 4095.0f, true, true);
        return;
    }

    // m[3] is read below, so four bytes are the minimum.
    if (size < 4)
        return;
    // A zero first byte announces a manufacturer id in the two bytes after it.
    const int manufacturer = m[1] != 0 ? m[1] : ((m[2] << 8) | m[3]);
    if (manufacturer != 0x41)
        return;
    // The last data byte, before the checksum and the end byte.
    vst_Automation(target, time, ControllerType::SysEx << 24, static_cast<float>(m[size - 3]) / 127.0f, true,
                   true);
}
