// Parameter values between editor, controller and engine: the editor's entry
// with MIDI learn, grab and the undo snapshot, the observers, and every
// message written into the queue toward the engine.

#include "controller/mp_controller.h"

#include "engine/host_controls.h"
#include "plugin_state/preset/parameter_description.h"
#include "sdk/text/conversion.h"

#include <cstring>

namespace
{
// Takes a value from the editor into its parameter and from there to the engine, the undo history
// and the observers. Messages to the engine share one layout: handle, message id, payload length
// in bytes, payload, then Send. Free space is checked before the first write, so a message goes in
// whole or not at all. A parameter value that finds the queue full is remembered in pendingToDsp_
// and sent later by sendPendingValues, while other messages are simply not sent.
constexpr int32_t kValueMessage = id_to_long("ppc");
constexpr int32_t kAutomationMessage = id_to_long("CCID");
constexpr int32_t kSysexMessage = id_to_long("CCSX");
constexpr int32_t kModuleMessage = id_to_long("sdk");
constexpr int32_t kResetMessage = id_to_long("RSRT");
// Both codes travel in the same message as a controller id, in the place of the id.
constexpr int32_t kLearnCode = -2;
constexpr int32_t kForgetCode = -1;

// Copies the value's bytes as they lie in memory, so the type decides the length: the int32_t
// casts at the calls keep each field at the four bytes that the size calculations count on.
template <typename T>
void push(zmpi::hosting::IWriteableQue& queue, T value)
{
    queue.pushString(sizeof(T), reinterpret_cast<const unsigned char*>(&value));
}

// The size test allows a null pointer for an empty payload, as ResetProcessor2 passes.
void pushBytes(zmpi::hosting::IWriteableQue& queue, const void* data, size_t size)
{
    if (size > 0)
        queue.pushString(static_cast<int>(size), static_cast<const unsigned char*>(data));
}
} // namespace

void MpController::setParameterValue(RawView value, int32_t handle, zmpi::FieldType field, int32_t voice)
{
    MpParameter* p = findParameter(handle);
    if (!p)
        return;

    // A menu selection is a command and not a value: it is neither stored in the parameter nor
    // recorded for undo. 1 starts learning, 2 forgets the controller, and anything else does
    // nothing, including a value shorter than four bytes, which reads as 0.
    if (field == zmpi::Field::MenuSelection)
    {
        int32_t selection = 0;
        if (value.data && value.size >= sizeof(selection))
            std::memcpy(&selection, value.data, sizeof(selection));
        int32_t code = 0;
        if (selection == 1)
        {
            code = kLearnCode;
        }
        else if (selection == 2)
        {
            // Forgetting clears the controller here at once and tells the observers, while
            // learning only sends its code.
            p->midiController = -1;
            updateGuis(p, zmpi::Field::Automation, 0);
            code = kForgetCode;
        }
        else
        {
            return;
        }
        writeToDsp(handle, kAutomationMessage, &code, sizeof(code));
        return;
    }

    const bool changed = p->setParameterRaw(field, static_cast<int>(value.size), value.data, voice);
    if (changed)
        p->updateProcessor(field, voice);

    // One gesture makes one undo step. While a control is held, changes take no snapshot, and its
    // release, a Grab value of 0, takes one: a drag through 50 values can be undone in a single
    // step. A change without a grab is recorded directly.
    bool snapshot = false;
    if (field == zmpi::Field::Grab)
    {
        const bool released = value.data && value.size > 0 && *static_cast<const unsigned char*>(value.data) == 0;
        snapshot = released && p->persistent;
    }
    else
    {
        snapshot = changed && p->persistent &&
                   (field == zmpi::Field::Value || field == zmpi::Field::Normalized) && !p->isGrabbedOrEmulated();
    }
    if (!snapshot)
        return;

    setModified(true);
    const std::wstring name = static_cast<std::wstring>(p->getValueRaw(zmpi::Field::ShortName, 0));
    undoManager.snapshot(this, "Changed parameter: " + WStringToUtf8(name));
}

// Sends the value and its normalized form. The value is copied first, so the bytes stay valid and
// the same for each receiver even if one of them changes the parameter.
void MpController::updateGuis(MpParameter* p, int voice)
{
    const std::string value = static_cast<std::string>(p->getValueRaw(zmpi::Field::Value, voice));
    const float normalised = p->getNormalized();
    auto notify = [&](zmpi::api::IParameterObserver* observer) {
        observer->setParameter(p->handle, zmpi::Field::Value, voice, static_cast<int32_t>(value.size()), value.data());
        observer->setParameter(p->handle, zmpi::Field::Normalized, voice, sizeof(normalised), &normalised);
    };
    // By index: an observer may unregister itself while it is told.
    for (size_t i = 0; i < observers.size(); ++i)
        notify(observers[i]);
    if (const auto found = attachments.find(p->handle); found != attachments.end())
        notify(found->second.get());
}

void MpController::updateGuis(MpParameter* p, zmpi::FieldType field, int voice)
{
    const std::string value = static_cast<std::string>(p->getValueRaw(field, voice));
    for (size_t i = 0; i < observers.size(); ++i)
        observers[i]->setParameter(p->handle, field, voice, static_cast<int32_t>(value.size()), value.data());
    // Looked up only after the observers have run, as they may do anything during their call.
    if (const auto found = attachments.find(p->handle); found != attachments.end())
        found->second->setParameter(p->handle, field, voice, static_cast<int32_t>(value.size()), value.data());
}

// --- toward the engine ----------------------------------------------------------

MpController::SendResult MpController::writeValueToDsp(MpParameter& p, int voice)
{
    // Without a queue the answer is neverFits and not noRoom, so that ParamToDsp does not keep the
    // value waiting.
    zmpi::hosting::IWriteableQue* queue = getQueueToDsp();
    if (!queue)
        return SendResult::neverFits;
    const RawView raw = p.getValueRaw(zmpi::Field::Value, voice);
    const bool variable = isVariableSizeDatatype(p.datatype);
    const bool poly = p.isPolyPhonic();
    const int64_t n = static_cast<int64_t>(raw.size);
    // Variable-size types add their byte count; polyphonic ones add the voice in front and a
    // closing -1. A polyphonic four-byte value takes 4 + 8 = 12 bytes, a monophonic text of 10
    // bytes takes 14.
    const int64_t payload = n + (variable ? 4 : 0) + (poly ? 8 : 0);
    const int64_t length = zmpi::hosting::interThreadQue::headerLength + payload;
    // Too long even for an empty queue, so waiting would be pointless and would hold up the values
    // behind it. noRoom means that a later try can succeed.
    if (length >= queue->totalSpace())
        return SendResult::neverFits;
    if (queue->freeSpace() <= length)
        return SendResult::noRoom;

    push(*queue, static_cast<int32_t>(p.handle));
    push(*queue, kValueMessage);
    push(*queue, static_cast<int32_t>(payload));
    if (poly)
        push(*queue, static_cast<int32_t>(voice));
    if (variable)
        push(*queue, static_cast<int32_t>(n));
    pushBytes(*queue, raw.data, raw.size);
    if (poly)
        push(*queue, int32_t{-1});
    queue->Send();
    return SendResult::sent;
}

void MpController::ParamToDsp(MpParameter* p, int voice)
{
    const std::pair<int32_t, int32_t> key{p->handle, voice};
    // A value already waiting goes out with the ones before it, in order.
    if (pendingToDsp_.count(key))
        return;
    // Only handle and voice are remembered, not the value. It is read when the message is finally
    // written, so ten changes during the wait go out as one message with the latest value.
    if (writeValueToDsp(*p, voice) == SendResult::noRoom)
        pendingToDsp_.insert(key);
}

void MpController::sendPendingValues()
{
    while (!pendingToDsp_.empty())
    {
        const auto [handle, voice] = *pendingToDsp_.begin();
        MpParameter* p = findParameter(handle);
        // A full queue ends the round with this entry still waiting. Entries that were sent, can
        // never fit or have lost their parameter are removed, so the loop always moves on.
        if (p && writeValueToDsp(*p, voice) == SendResult::noRoom)
            return;
        pendingToDsp_.erase(pendingToDsp_.begin());
    }
}

// False means that nothing was written; the message is not kept for another try.
bool MpController::writeToDsp(int32_t handle, int32_t id, const void* payload, int32_t size)
{
    zmpi::hosting::IWriteableQue* queue = getQueueToDsp();
    const int64_t length = zmpi::hosting::interThreadQue::headerLength + static_cast<int64_t>(size);
    if (!queue || queue->freeSpace() <= length)
        return false;
    push(*queue, handle);
    push(*queue, id);
    push(*queue, size);
    pushBytes(*queue, payload, static_cast<size_t>(size));
    queue->Send();
    return true;
}

int32_t MpController::sendSdkMessageToAudio(int32_t handle, int32_t id, int32_t size, const void* data)
{
    zmpi::hosting::IWriteableQue* queue = getQueueToDsp();
    // The 20 bytes are the five int32_t fields written ahead of the data.
    if (size < 0 || !queue || queue->freeSpace() <= static_cast<int64_t>(size) + 20)
        return -1;
    push(*queue, handle);
    push(*queue, kModuleMessage);
    // The outer length also covers the inner id and size, four bytes each: 16 bytes of data give
    // 24.
    push(*queue, size + 8);
    push(*queue, id);
    push(*queue, size);
    pushBytes(*queue, data, static_cast<size_t>(size));
    queue->Send();
    return 0;
}

void MpController::setParameterMidiAssignment(MpParameter* p, int automationId, const std::wstring& sysex)
{
    // An unchanged assignment sends nothing and tells no observer.
    if (automationId == p->midiController && sysex == p->midiSysex)
        return;
    p->midiController = automationId;
    p->midiSysex = sysex;

    std::string payload;
    // The count is in characters, not bytes. Three characters make 4 + 6 = 10 bytes where wchar_t
    // has two bytes, and 16 where it has four.
    const int32_t count = static_cast<int32_t>(sysex.size());
    payload.append(reinterpret_cast<const char*>(&count), sizeof(count));
    payload.append(reinterpret_cast<const char*>(sysex.data()), sysex.size() * sizeof(wchar_t));
    writeToDsp(p->handle, kSysexMessage, payload.data(), static_cast<int32_t>(payload.size()));
    const int32_t id = automationId;
    writeToDsp(p->handle, kAutomationMessage, &id, sizeof(id));
    updateGuis(p, zmpi::Field::Automation, 0);
}

void MpController::ResetProcessor2()
{
    // The message is a bare header with length 0, addressed to the processor's handle instead of a
    // parameter's.
    writeToDsp(processorHandle, kResetMessage, nullptr, 0);
}

void MpController::setModified(bool modified)
{
    if (MpParameter* p = getHostParameter(HC_PROGRAM_MODIFIED))
    {
        const unsigned char byte = modified ? 1 : 0;
        // Written straight to the parameter and not through setParameterValue, so the mark itself
        // takes no undo snapshot.
        p->setParameterRaw(zmpi::Field::Value, 1, &byte, 0);
    }
}
