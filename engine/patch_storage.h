#pragma once
// The values of one voice slot of a parameter: one value per patch slot, each
// with a dirty bit. Every write reports whether the value changed; only a
// change travels on to pins and to the GUI side.
//
// All writes happen on the audio thread. A fixed-size storage never allocates
// after construction. A variable-size storage keeps the largest buffer it has
// held and allocates only when a value grows past it.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "sdk/core/raw_view.h"
#include "sdk/queue/streams.h"

class PatchStorageBase
{
public:
    virtual ~PatchStorageBase() = default;

    // True when the stored value changed. A patch outside the storage is
    // refused (false, nothing written or read).
    virtual bool SetValue(const void* data, size_t size, int patch) = 0;
    virtual bool SetValue(zmpi::hosting::my_input_stream& stream, int patch) = 0;
    // An empty view for a patch outside the storage.
    virtual RawView GetValueRaw(int patch) = 0;
    virtual void setPatchCount(int count);
    // Room for values of up to `bytes` in every patch slot, the values held
    // kept, so that later ones that fit allocate nothing. A fixed-size
    // storage has its room from construction. Build thread; allocates.
    virtual void reserveRoom(size_t /*bytes*/) {}

    int patchCount() const { return static_cast<int>(dirty.size()); }
    bool validPatch(int patch) const { return patch >= 0 && patch < patchCount(); }

    // Kept by the owning parameter: set while a value waits for the GUI side.
    std::vector<bool> dirty;
};

// Values of one fixed byte size (float, int, enum, bool). New slots hold zero
// bytes.
class PatchStorageFixedSize : public PatchStorageBase
{
public:
    PatchStorageFixedSize(int patchCount, int valueSize);

    // A value shorter than the slot is refused; only the first valueSize
    // bytes of a longer one are taken.
    bool SetValue(const void* data, size_t size, int patch) override;
    // Reads exactly valueSize bytes. A stream that cannot supply them is
    // refused and left unread. Values longer than 8 bytes always count as
    // changed.
    bool SetValue(zmpi::hosting::my_input_stream& stream, int patch) override;
    RawView GetValueRaw(int patch) override;
    // Fewer slots keep the first ones; more slots all copy old slot 0.
    void setPatchCount(int count) override;

    int valueSize() const { return valueSize_; }

private:
    unsigned char* slot(int patch) { return values.get() + static_cast<size_t>(patch) * valueSize_; }

    int valueSize_;
    std::unique_ptr<unsigned char[]> values;
};

// Values whose size varies (wide text, UTF-8 text, blob). New slots are empty.
class PatchStorageVariableSize : public PatchStorageBase
{
public:
    explicit PatchStorageVariableSize(int patchCount);

    bool SetValue(const void* data, size_t size, int patch) override;
    // Reads an int32 byte count, then the bytes. A negative count, or one
    // larger than what the stream still holds, is refused after the count.
    // Values longer than 8 bytes read this way always count as changed.
    bool SetValue(zmpi::hosting::my_input_stream& stream, int patch) override;
    // No buffer and 0 for an empty value.
    RawView GetValueRaw(int patch) override;
    // Every new slot holds a copy of old slot 0.
    void setPatchCount(int count) override;
    void reserveRoom(size_t bytes) override;

private:
    struct Slot
    {
        int32_t size = 0;
        size_t capacity = 0;
        std::unique_ptr<unsigned char[]> buffer;

        // Room for n bytes; the content is kept only when no growth is needed.
        void reserve(size_t n);
    };

    std::vector<Slot> slots;
};
