/*
 * Assigns notes to voices and sends the voices' control values to the connected plugs. A note-on
 * records the key, queues the note and tries the queue from the front; AttemptNoteOn picks a
 * voice, by stealing if need be, and DoNoteOn starts it. A note that gets no voice stays queued
 * for a later try, which suspendVoice requests when it frees a voice. A note-off marks a release
 * time, and DoneCheck suspends the voice once it is quiet. The loops over voices start at 1,
 * leaving out voice 0.
 */
#include "engine/voice_allocator.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// As noteOffTime it means the note is still held, as quietSince that the voice has not gone quiet;
// either keeps DoneCheck from suspending the voice.
constexpr int64_t kHeld = INT64_MAX;

bool inKeyRange(int note)
{
    return note >= 0 && note < VoiceAllocator::kKeys;
}
} // namespace

void HostVoiceControl::ConnectPin(ZvPlug* plug)
{
    if (!plug)
        return;
    plug->flags |= PF_VOICE_HOST_CONTROL;
    push_back(plug);
}

// Keys in range are answered from the flag array, other numbers by a search, so push, remove and
// popFront must change entries and flags together.
bool ZVNoteStack::contains(int note) const
{
    if (inKeyRange(note))
        return inStack[static_cast<size_t>(note)];
    return std::any_of(entries.begin(), entries.end(), [note](const Entry& e) { return e.note == note; });
}

bool ZVNoteStack::push(const Entry& entry)
{
    if (contains(entry.note) || size() >= kCapacity)
        return false;
    entries.push_back(entry);
    if (inKeyRange(entry.note))
        inStack[static_cast<size_t>(entry.note)] = true;
    return true;
}

void ZVNoteStack::remove(int note)
{
    auto it = std::find_if(entries.begin(), entries.end(), [note](const Entry& e) { return e.note == note; });
    if (it == entries.end())
        return;
    entries.erase(it);
    if (inKeyRange(note))
        inStack[static_cast<size_t>(note)] = false;
}

void ZVNoteStack::popFront()
{
    if (entries.empty())
        return;
    const int note = entries.front().note;
    entries.erase(entries.begin());
    if (inKeyRange(note))
        inStack[static_cast<size_t>(note)] = false;
}

VoiceAllocator::VoiceAllocator()
{
    // 0xFF marks an empty history slot, where the search in VoiceAllocationNoteOff stops.
    noteHistory.fill(0xFF);
    keyVelocity.fill(0.5f);
}

void VoiceAllocator::sendValue(const HostVoiceControl& plugs, bool polyphonic, int64_t time, int voiceNumber,
                               int size, const void* data)
{
    for (ZvPlug* p : plugs)
    {
        const int64_t t = voicePlugTime(p, time);
        if (polyphonic)
            p->TransmitPolyphonic(t, voiceNumber, size, data);
        else
            p->Transmit(t, size, data);
    }
}

void VoiceAllocator::sendDirectPathValue(HostControls hostControl, int64_t time, int voiceNumber, int size,
                                         const void* data)
{
    if (hostControl < 0 || hostControl >= static_cast<int>(directPathControls.size()))
        return;
    sendValue(directPathControls[static_cast<size_t>(hostControl)], HostControlisPolyphonic(hostControl), time,
              voiceNumber, size, data);
}

// Plugs hear of changes only: a value equal to the stored one is dropped, so code that writes
// voiceActive directly affects whether the next call sends.
void VoiceAllocator::setVoiceActive(int64_t time, Voice& voice, float value)
{
    if (voice.voiceActive == value)
        return;
    voice.voiceActive = value;
    sendValue(activeControl, true, time, voice.voiceNumber, sizeof(value), &value);
}

void VoiceAllocator::OnVoiceControlChanged(HostControls hostControl, int size, const void* data)
{
    if (!data)
        return;
    if (hostControl == HC_PORTAMENTO && size >= static_cast<int>(sizeof(float)))
        std::memcpy(&portamentoTime, data, sizeof(float));
    else if (hostControl == HC_VOICE_ALLOCATION_MODE && size >= static_cast<int>(sizeof(int32_t)))
        std::memcpy(&defaultAllocationMode, data, sizeof(int32_t));
}

void VoiceAllocator::ConnectVoiceHostControl(HostControls hostControl, ZvPlug* plug)
{
    if (hostControl == HC_VOICE_VIRTUAL_VOICE_ID)
        voiceIdControl.ConnectPin(plug);
    else if (hostControl == HC_VOICE_ACTIVE)
        activeControl.ConnectPin(plug);
    else if (isDirectPathHostControl(hostControl) && hostControl >= 0 &&
             hostControl < static_cast<int>(directPathControls.size()))
        directPathControls[static_cast<size_t>(hostControl)].ConnectPin(plug);
}

// Lowering the count while voices are open deactivates and releases every voice from 1 up, not
// just the surplus; raising it only stores the clamped number.
void VoiceAllocator::setVoiceCount(int count)
{
    const int32_t next = std::clamp(count, 0, kMaxPolyphony);
    const bool lowered = next < polyphony;
    polyphony = next;
    if (!lowered || !voicesOpen())
        return;
    const int64_t time = voiceNextBlockStart();
    for (size_t i = 1; i < voices.size(); ++i)
    {
        setVoiceActive(time, *voices[i], 0.0f);
        voices[i]->noteOffTime = time;
    }
}

void VoiceAllocator::setVoiceReserveCount(int count)
{
    reserveVoices = std::clamp(count, 0, kMaxReserveVoices);
}

void VoiceAllocator::VoiceAllocationNoteOn(int64_t time, int note, int voiceId)
{
    if (inKeyRange(note) && !keysDown[static_cast<size_t>(note)])
    {
        keysDown[static_cast<size_t>(note)] = true;
        ++keysDownCount;
    }
    noteHistoryIndex = (noteHistoryIndex + 1) % 16;
    noteHistory[static_cast<size_t>(noteHistoryIndex)] = static_cast<uint8_t>(note);

    // The key is recorded before this priority test, so a mono note that loses can sound later.
    // With lowest priority and 55 down, 60 returns here unplayed, and VoiceAllocationNoteOff goes
    // to it once 55 is released.
    const int32_t mode = allocationMode();
    if (isMono(mode) && inKeyRange(note))
    {
        const int priority = notePriority(mode);
        if (priority == kPriorityLowest && std::any_of(keysDown.begin(), keysDown.begin() + note, [](bool b) { return b; }))
            return;
        if (priority == kPriorityHighest &&
            std::any_of(keysDown.begin() + note + 1, keysDown.end(), [](bool b) { return b; }))
            return;
    }
    noteStack.push({note, voiceId, time, true});
    tryWaitingNotes(time);
}

void VoiceAllocator::PlayWaitingNotes(int64_t time)
{
    tryWaitingNotes(time);
}

// Plays queued notes in order and stops at the first that finds no voice, so later notes cannot
// overtake it. A first attempt may steal; a retry may do so only when the notAwake count is used
// up, or one waiting note could take a further victim at each try.
void VoiceAllocator::tryWaitingNotes(int64_t time)
{
    int notAwake = 0;
    for (size_t i = 1; i < voices.size(); ++i)
        notAwake += voices[i]->voiceState != Voice::kAwake ? 1 : 0;

    while (!noteStack.empty())
    {
        ZVNoteStack::Entry& entry = noteStack.front();
        if (!AttemptNoteOn(time, entry.note, entry.voiceId, entry.firstAttempt || notAwake < 1))
        {
            entry.firstAttempt = false;
            return;
        }
        noteStack.popFront();
        --notAwake;
    }
}

bool VoiceAllocator::AttemptNoteOn(int64_t time, int note, int voiceId, bool allowSteal)
{
    const int32_t mode = allocationMode();
    const bool retrigger = !isMono(mode) || isRetrigger(mode) || lastNote == -1;
    Voice* voice = nullptr;
    if (voiceId < 0)
        voice = allocateVoice(time, note, mode, allowSteal);
    else if (!voices.empty())
        voice = voices[std::min(static_cast<size_t>(voiceId), voices.size() - 1)];
    if (!voice)
        return false;
    lastNote = note;
    DoNoteOn(time, *voice, note, retrigger, keysDownCount >= 2);
    return true;
}

Voice* VoiceAllocator::allocateVoice(int64_t time, int note, int32_t mode, bool allowSteal)
{
    Voice* result = nullptr;
    const int count = static_cast<int>(voices.size());
    if (isMono(mode))
    {
        result = count >= 2 ? voices[1] : nullptr;
    }
    else
    {
        const int steal = stealMode(mode);
        // The turn passes from 1 to count - 1, so with 5 voices 4 is followed by 1. If that voice
        // is not free, the lowest free one is taken.
        if (++roundRobin >= count)
            roundRobin = 1;
        Voice* candidate = nullptr;
        if (roundRobin < count && voices[static_cast<size_t>(roundRobin)]->isFree())
            candidate = voices[static_cast<size_t>(roundRobin)];
        for (int i = 1; !candidate && i < count; ++i)
        {
            if (voices[static_cast<size_t>(i)]->isFree())
                candidate = voices[static_cast<size_t>(i)];
        }

        Voice* victim = nullptr;
        for (int i = 1; i < count; ++i)
        {
            Voice& v = *voices[static_cast<size_t>(i)];
            if (v.noteNum != note || v.voiceState != Voice::kAwake)
                continue;
            // A voice already sounding this note is treated by steal mode: soft reuses it in place
            // of the free voice, hard makes it the victim, and overlap releases it at active value
            // 0.5 but leaves it awake.
            if (steal == kSoftSteal)
                candidate = &v;
            else if (steal == kHardSteal)
                victim = &v;
            else if (steal == kOverlap)
            {
                if (v.isHeld())
                    v.noteOffTime = time;
                setVoiceActive(time, v, 0.5f);
            }
        }

        // Sounding voices, in total and per note (the candidate under the new note).
        std::array<int16_t, kKeys> perNote{};
        int sounding = 0;
        for (int i = 1; i < count; ++i)
        {
            const Voice& v = *voices[static_cast<size_t>(i)];
            if (&v == candidate)
            {
                ++sounding;
                ++perNote[static_cast<size_t>(note & 0x7F)];
            }
            else if (v.voiceState == Voice::kAwake && v.noteNum != -1)
            {
                ++sounding;
                ++perNote[static_cast<size_t>(v.noteNum & 0x7F)];
            }
        }

        const float sampleRate = voiceSampleRate();
        // The count includes the candidate, so a third voice on one note turns the quietest fully
        // active one down to 0.5. Voices no older than 0.2 s, 9600 samples at 48 kHz, are spared.
        if (steal == kOverlapWithLimit && perNote[static_cast<size_t>(note & 0x7F)] >= 3)
        {
            const double minimumAge = 0.2 * sampleRate;
            Voice* quietest = nullptr;
            for (int i = 1; i < count; ++i)
            {
                Voice& v = *voices[static_cast<size_t>(i)];
                if (v.voiceState == Voice::kAwake && v.noteNum == note && v.voiceActive == 1.0f &&
                    static_cast<double>(time - v.noteOnTime) > minimumAge &&
                    (!quietest || v.outputLevel < quietest->outputLevel))
                    quietest = &v;
            }
            if (quietest)
                setVoiceActive(time, *quietest, 0.5f);
        }

        if (!victim)
        {
            // The candidate is already in sounding: with a polyphony of 4, three other voices
            // leave room for it, while a fourth makes 5 and forces a steal.
            if (sounding <= polyphony && candidate)
            {
                result = candidate;
            }
            else
            {
                Voice* bestReleased = nullptr;
                Voice* bestHeld = nullptr;
                double bestReleasedScore = -100.0;
                double bestHeldScore = -100.0;
                for (int i = 1; i < count; ++i)
                {
                    Voice& v = *voices[static_cast<size_t>(i)];
                    if (&v == candidate || v.voiceState != Voice::kAwake || v.noteNum == -1)
                        continue;
                    const double age = static_cast<double>(time - v.noteOnTime) / sampleRate;
                    // The highest score is stolen: quiet, sharing its note and old, less a penalty
                    // that fades over the first 0.2 s. At level 0.4 and alone on its note, a voice
                    // scores 0.6 + 0.2 = 0.8 after 2 s, but 0.6 + 0.01 - 0.25 = 0.36 after 0.1 s.
                    const double score = (1.0 - std::min(v.outputLevel, 1.0f)) +
                                         std::min((perNote[static_cast<size_t>(v.noteNum & 0x7F)] - 1) * 0.1, 1.0) +
                                         std::min(age * 0.1, 0.5) - 0.5 * std::max(1.0 - 5.0 * age, 0.0);
                    if (!v.isHeld())
                    {
                        if (score > bestReleasedScore)
                        {
                            bestReleasedScore = score;
                            bestReleased = &v;
                        }
                    }
                    else if (v.noteOnTime < time && score > bestHeldScore)
                    {
                        bestHeldScore = score;
                        bestHeld = &v;
                    }
                }
                // Any released voice goes before a held one. Held voices that began at this same
                // time were passed over, so held chord notes do not steal one another here; with
                // nothing else left, the note waits.
                victim = bestReleased ? bestReleased : bestHeld;
                if (!victim)
                    return nullptr;
            }
        }

        if (victim)
        {
            // With the limited overlap and no free voice, the victim itself takes the new note
            // without being muted first.
            if (steal == kOverlapWithLimit && !candidate)
                result = victim;
            else if (!allowSteal)
                result = candidate;
            else
            {
                victim->voiceState = Voice::kMuted;
                // A victim that began at this very time is released one sample later, so its
                // release still follows its start.
                victim->noteOffTime = victim->noteOnTime == time ? time + 1 : time;
                // Plugs get 0 when another voice takes the note at once and -1 when the note has
                // to wait.
                setVoiceActive(time, *victim, candidate ? 0.0f : -1.0f);
                result = candidate;
            }
        }
    }

    if (result)
    {
        // Starts the voice as loud and not quiet; a leftover level would make it an early victim,
        // and a leftover quiet time could let DoneCheck suspend it too soon after its release.
        result->outputLevel = 1.0f;
        result->quietSince = kHeld;
    }
    return result;
}

void VoiceAllocator::DoNoteOn(int64_t time, Voice& voice, int note, bool retrigger, bool legato)
{
    float activeValue = voice.voiceActive;
    if (voice.voiceState == Voice::kAwake)
    {
        // refresh leaves a voice awake without a note, and its old active value must be replaced.
        // One that already has a note keeps its value, so setVoiceActive below sends nothing.
        if (voice.noteNum == -1)
            activeValue = 1.0f;
    }
    else
    {
        if (voice.voiceState == Voice::kSuspended)
            resumeVoiceModules(voice);
        activeValue = 1.0f;
    }
    voice.noteNum = static_cast<int16_t>(note);
    voice.noteOnTime = time;
    voice.noteOffTime = kHeld;
    voice.sostenutoHeld = false;
    voice.voiceState = Voice::kAwake;

    setVoiceActive(time, voice, activeValue);
    if (note >= 0)
    {
        const int32_t id = note;
        sendValue(voiceIdControl, true, time, voice.voiceNumber, sizeof(id), &id);
    }

    const float pitch = static_cast<float>(tuningTable[static_cast<size_t>(note & 0x7F)]) / 196608.0f - 0.75f;
    const int32_t mode = allocationMode();
    const float sampleRate = voiceSampleRate();
    // Each 2.5 steps of portamentoTime multiply the length by ten: 5 gives 0.1 s, or 4800 samples
    // at 48 kHz, and 10 gives 10 s.
    const double glideLength = std::pow(10.0, portamentoTime * 0.4 - 3.0) * sampleRate;
    if ((legato || (mode & kGlideEveryNote)) && glidePitch >= -999.0f && portamentoTime > 0.0f && glideLength > 1.0)
    {
        // Moves the start to where the running glide stands by now, held at its target, so the new
        // glide carries on from there without a jump.
        glidePitch += static_cast<float>(time - glideStartTime) * glideRate;
        if (glideRate > 0.0f)
            glidePitch = std::min(glidePitch, glideTarget);
        else
            glidePitch = std::max(glidePitch, glideTarget);
        // Constant time fits the rate to the distance; otherwise the length covers one unit of
        // pitch. With a length of 4800 samples, two units take 4800 in the first case and 9600 in
        // the second.
        if (mode & kGlideConstantTime)
            glideRate = static_cast<float>((pitch - glidePitch) / glideLength);
        else
            glideRate = static_cast<float>((pitch > glidePitch ? 1.0 : -1.0) / glideLength);
    }
    else
    {
        glideRate = 0.0f;
        glidePitch = pitch;
    }
    glideTarget = pitch;
    glideStartTime = time;

    const int n = voice.voiceNumber;
    sendDirectPathFloat(HC_VOICE_GLIDE_START_PITCH, time, n, glidePitch);
    sendDirectPathFloat(HC_VOICE_PITCH, time, n, pitch);
    if (retrigger)
    {
        triggerCount += 1.0f;
        sendDirectPathFloat(HC_VOICE_TRIGGER, time, n, triggerCount);
    }
    sendDirectPathFloat(HC_VOICE_VELOCITY_KEY_ON, time, n, keyVelocity[static_cast<size_t>(note & 0x7F)] * 10.0f);
    sendDirectPathFloat(HC_VOICE_GATE, time, n, 1.0f);
}

void VoiceAllocator::releaseKey(int note)
{
    // A key let go while its note still waits is taken off the queue, so it does not sound late.
    noteStack.remove(note);
    if (inKeyRange(note) && keysDown[static_cast<size_t>(note)])
    {
        keysDown[static_cast<size_t>(note)] = false;
        --keysDownCount;
    }
    if (lastNote == note)
        lastNote = -1;
}

void VoiceAllocator::VoiceAllocationNoteOff(int64_t time, int note)
{
    // Must come first: the searches below look for keys still down and would otherwise find the
    // released one.
    releaseKey(note);
    const int32_t mode = allocationMode();
    if (!isMono(mode))
    {
        NoteOff(time, static_cast<int16_t>(note));
        return;
    }

    int previous = -1;
    const auto historyNote = [this](int index) { return noteHistory[static_cast<size_t>(index)]; };
    // Steps back only when the released note is the newest, clearing slots until a key still down
    // turns up. With 60, 64, 67 in slots 0 to 2 and 64 already up, releasing 67 clears 2 and 1,
    // finds 60 and leaves the index at 15, so storing 60 again below lands on slot 0.
    if (noteHistoryIndex >= 0 && historyNote(noteHistoryIndex) == static_cast<uint8_t>(note))
    {
        int i = noteHistoryIndex;
        for (int steps = 0; steps < 16; ++steps)
        {
            noteHistory[static_cast<size_t>(i)] = 0xFF;
            i = (i + 15) % 16;
            const uint8_t entry = historyNote(i);
            if (entry == 0xFF)
                break;
            if (entry < kKeys && keysDown[entry])
            {
                previous = entry;
                i = (i + 15) % 16;
                break;
            }
        }
        noteHistoryIndex = i;
    }

    int returnNote = -1;
    switch (notePriority(mode))
    {
    // Returns to the lowest held key only if it lies above the released one: releasing 48 with 52
    // and 55 down gives 52, releasing 55 with 48 down gives none.
    case kPriorityLowest:
        for (int k = 0; k < kKeys; ++k)
        {
            if (keysDown[static_cast<size_t>(k)])
            {
                if (k > note)
                    returnNote = k;
                break;
            }
        }
        break;
    case kPriorityHighest:
        for (int k = kKeys - 1; k >= 0; --k)
        {
            if (keysDown[static_cast<size_t>(k)])
            {
                if (k < note)
                    returnNote = k;
                break;
            }
        }
        break;
    case kPriorityLast:
        returnNote = previous;
        break;
    default:
        break;
    }
    if (returnNote < 0)
    {
        NoteOff(time, static_cast<int16_t>(note));
        return;
    }

    noteHistoryIndex = (noteHistoryIndex + 1) % 16;
    noteHistory[static_cast<size_t>(noteHistoryIndex)] = static_cast<uint8_t>(returnNote);
    lastNote = returnNote;
    if (Voice* voice = allocateVoice(time, returnNote, mode, true))
    {
        voice->voiceActive = 1.0f;
        DoNoteOn(time, *voice, returnNote, isRetrigger(mode), true);
    }
}

void VoiceAllocator::NoteOff(int64_t time, int16_t note)
{
    // Any negative note has this bit set and means all notes. That also deactivates the voices,
    // while a single note-off just stores the release time and leaves suspending to DoneCheck.
    const bool all = (note & 0x8000) != 0;
    for (size_t i = 1; i < voices.size(); ++i)
    {
        Voice& v = *voices[i];
        if (all)
        {
            setVoiceActive(time, v, 0.0f);
            v.noteOffTime = time;
        }
        else if (v.noteNum == note && v.voiceState == Voice::kAwake && v.isHeld())
        {
            v.noteOffTime = time;
        }
    }
}

void VoiceAllocator::killVoice(int64_t time, int note)
{
    for (size_t i = 1; i < voices.size(); ++i)
    {
        Voice& v = *voices[i];
        if (v.noteNum != note || v.voiceState != Voice::kAwake)
            continue;
        v.voiceState = Voice::kMuted;
        v.noteOffTime = time;
        setVoiceActive(time, v, 0.0f);
    }
    // The release passes over the voices muted above. In a mono mode it may restart voice 1 on
    // another held key, whose different note number keeps it out of the loop below.
    VoiceAllocationNoteOff(time, note);
    for (size_t i = 1; i < voices.size(); ++i)
    {
        Voice& v = *voices[i];
        if (v.noteNum == note && v.voiceState == Voice::kMuted)
            v.noteOffTime = time;
    }
}

// A held voice wins at once; among released ones an awake voice comes first, then the latest
// release. The release time 0 that suspendVoice leaves rules a voice out.
Voice* VoiceAllocator::GetVoice(int16_t note) const
{
    Voice* best = nullptr;
    for (size_t i = 1; i < voices.size(); ++i)
    {
        Voice* v = voices[i];
        if (v->noteNum != note)
            continue;
        if (v->isHeld())
            return v;
        if (v->noteOffTime <= 0)
            continue;
        if (!best)
        {
            best = v;
            continue;
        }
        const bool awake = v->voiceState == Voice::kAwake;
        const bool bestAwake = best->voiceState == Voice::kAwake;
        if ((awake && !bestAwake) || (awake == bestAwake && v->noteOffTime > best->noteOffTime))
            best = v;
    }
    return best;
}

void VoiceAllocator::OnSostenutoPedalChange(bool down, int64_t time)
{
    // A repeated pedal-down must not run the loop again, or it would also catch notes struck since
    // the first one.
    if (down == sostenutoPedal)
        return;
    sostenutoPedal = down;
    for (size_t i = 1; i < voices.size(); ++i)
    {
        Voice& v = *voices[i];
        if (down && v.isHeld() && v.voiceActive == 1.0f)
        {
            v.sostenutoHeld = true;
            sendDirectPathFloat(HC_SOSTENUTO_PEDAL, time, v.voiceNumber, 10.0f);
        }
        else if (!down && v.sostenutoHeld)
        {
            v.sostenutoHeld = false;
            sendDirectPathFloat(HC_SOSTENUTO_PEDAL, time, v.voiceNumber, 0.0f);
        }
    }
}

void VoiceAllocator::DoneCheck(Voice& voice, int64_t time)
{
    const int64_t block = voiceBlockSize();
    // Quiet and release must both be at least a block old: at time 1000 with blocks of 64,
    // quietSince may be 936 at most and noteOffTime 935.
    if (voice.voiceState == Voice::kSuspended || voice.quietSince > time - block || voice.noteOffTime >= time - block)
        return;
    // The pedals keep just fully active voices; one set to 0.5, 0 or -1 by an overlap or a steal
    // is suspended in spite of them.
    if (voice.voiceActive != 1.0f || (!holdPedal && !voice.sostenutoHeld))
        suspendVoice(time, voice.voiceNumber);
}

void VoiceAllocator::suspendVoice(int64_t /*time*/, int voiceNumber)
{
    if (voiceNumber <= 0 || voiceNumber >= static_cast<int>(voices.size()))
        return;
    Voice& v = *voices[static_cast<size_t>(voiceNumber)];
    if (v.isHeld() || v.voiceState == Voice::kSuspended)
        return;
    // Stored without sending; the next AttemptNoteOn that picks this voice then sees a change to 1
    // and sends it.
    v.voiceActive = -5.0f;
    suspendVoiceModules(v);
    v.voiceState = Voice::kSuspended;
    v.noteOffTime = 0;
    if (!noteStack.empty())
        postPlayWaitingNotes(voiceNextBlockStart());
}

void VoiceAllocator::refresh(Voice& voice)
{
    if (voice.voiceState != Voice::kSuspended)
        return;
    resumeVoiceModules(voice);
    // Without a note the awake voice is neither counted as sounding nor picked as a victim until
    // DoNoteOn gives it one.
    voice.noteNum = -1;
    voice.voiceState = Voice::kAwake;
}
