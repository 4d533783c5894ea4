#pragma once
// One pin of a module: its connections, the storage of its value and the
// sending of values and stream states to the plugs it feeds. Values travel as
// time-stamped events into the receiving module's list; audio travels in
// shared block buffers, with only its stream state sent as events.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>

#include "engine/interface_object.h"
#include "engine/zv_module.h"
#include "modules/framework/ug_flags.h"

class ug_base;

class UPlug : public ZvPlug
{
public:
    // A plug made from a pin description of the module type.
    UPlug(ug_base* owner, const InterfaceObject& pin);
    // A dynamic plug: no variable, pin id -1, no flags.
    UPlug(ug_base* owner, EDirection direction, EPlugDataType datatype);
    // The counterpart of `other` on a cloned module: direction, datatype, pin
    // id and flags; no variable.
    UPlug(ug_base* owner, const UPlug& other);
    ~UPlug() override;

    ug_base* Owner() const;
    // Every connection of the graph joins two plugs of framework modules.
    UPlug* connection(size_t i) const { return static_cast<UPlug*>(connections[i]); }
    UPlug* firstConnection() const { return connections.empty() ? nullptr : connection(0); }

    // Connections; both ends list each other.
    void DeleteConnectors();
    // This plug's side only.
    void DisConnect(UPlug* other);
    void DeleteConnection(UPlug* other);
    // False for an input fed only by a default setter.
    bool HasNonDefaultConnection() const;
    UPlug* GetTiedTo() const { return tiedTo; }
    bool IsAdder() const { return (flags & UPF_ADDER_INPUT) != 0; }
    // Marks this plug as reached by voices and walks on from its module.
    std::unique_ptr<FeedbackTrace> PPSetDownstream() override;
    // Takes this plug and its tied plug out of the signal path: what fed the
    // tied plug is wired straight to what this plug fed. Returns the tied plug.
    UPlug* ReRoute();

    // Values. The receivers' events come from their audio masters' pools.
    void Transmit(int64_t time, int32_t size, const void* bytes) override;
    // Only to plugs of polyphonic modules playing `voice`.
    void TransmitPolyphonic(int64_t time, int voice, int32_t size, const void* bytes) override;
    void TransmitState(int64_t time, state_type newState);
    // The buffer's sample at the owner's block position.
    float getValue() const;
    // Whether one engine block of the buffer holds one value throughout; the
    // first sample goes to `firstValue` (0 for an empty block).
    bool CheckAllSame(float& firstValue) const;

    // Storage.
    void CreateBuffer();
    void DestroyBuffer();
    // Takes back a buffer the audio master was to give the plug at open: a
    // plug deleted while the graph is built must not stay in its lists.
    void unregisterBuffer();
    void CloneBufferValue(const UPlug& other);
    // Sets one engine block aside for an audio plug without a buffer of its
    // own, so that a default changed while the graph runs allocates nothing.
    void PrepareOwnBuffer(int blockSize);
    // Room given to the storage of a text or blob output when its module
    // opens. Its module's values and defaults reuse the storage whenever they
    // fit and it never shrinks, so typical values allocate nothing while the
    // graph runs; a value larger than the room grows it once, on the audio
    // thread, and later values of that size fit again.
    static constexpr size_t kReservedValueBytes = 256;
    // The room above for an output; an input, whose values all arrive as
    // events, gets room for the largest value an event carries
    // (EventPool::kLargestDataBlock), so that it never allocates. Also gives
    // an output of texts, blobs or MIDI room for the last value sent, as
    // large. Build thread; allocates.
    void ReserveValueStorage();

    // Defaults, as UTF-8 text.
    void SetDefault(const std::string& text);  // while the graph is built
    void SetDefault2(const std::string& text); // while it runs
    // Parses the text into the plug's storage: numbers in the "C" convention,
    // texts converted and blobs Base64-decoded in place, without temporaries.
    // Only a text or blob larger than the storage's room allocates (once).
    void SetBufferValue(const std::string& text);

    bool ownsStorage() const { return (flags & UPF_OWNS_STORAGE) != 0; }
    // The bytes last sent by Transmit, whole. Values up to the room set aside
    // at open are kept without allocating; a longer one grows it once.
    const std::string& lastTransmittedBytes() const { return lastTransmitted; }
    // The last value in the raw form of the datatype: enum 16 bits, bool one
    // byte; texts and blobs are the plug's own storage. For an input, the
    // value it holds.
    RawView lastValueRaw() const override;

    // Where the value lives: a member of the module or storage of the plug.
    void* io_variable = nullptr;
    // The module member that must point at the plug's buffer (audio pins).
    float** bufferPointer = nullptr;
    UPlug* tiedTo = nullptr;
    // Where connections to this plug really go.
    UPlug* proxy = nullptr;
    int64_t oneOffClock = std::numeric_limits<int64_t>::max();
    int32_t pinId = -1;
    state_type state = ST_STOP;

private:
    void storeLastTransmitted(int32_t size, const void* bytes);
    // Makes `block` this plug's own buffer and hands it to the plugs it is
    // connected to.
    void adoptOwnBuffer(float* block, int length);
    // An audio output whose buffer is the audio master's constant for `text`.
    void registerConstant(const std::string& text);

    enum class BufferSource : uint8_t
    {
        None,
        Registered, // a block of the audio master's pool
        Constant,   // the audio master's shared constant buffer
    };
    BufferSource bufferSource_ = BufferSource::None;

    std::string lastTransmitted;
    unsigned char lastBool_ = 0; // the last bool sent, as one byte
    // The value of enum, bool, float, int, double and object plugs that have
    // no module member.
    alignas(8) unsigned char valueSlot_[8] = {};
    float* ownBuffer_ = nullptr; // array new
    int ownBufferLength_ = 0;
    float* spareBuffer_ = nullptr; // array new; becomes the own buffer
    int spareBufferLength_ = 0;
};
