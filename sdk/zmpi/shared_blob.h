#pragma once
// Object pins: a pin of datatype object carries the 8-byte address of a
// reference-counted read-only view of a byte block, so that one block
// reaches several receivers without a copy per connection. The sending
// module owns the view; each receiving pin holds one reference to the view
// it last received.

#include "sdk/zmpi/mp_pins.h"

#include <cstdint>

namespace zmpi
{
inline constexpr MpGuid MP_IID_SHARED_BLOB = {0x770D50E5, 0x796D, 0x4495, {0x9C, 0x3E, 0x6C, 0x21, 0xEB, 0xEA, 0x7F, 0x72}};

class ISharedBlob : public IMpUnknown
{
public:
    virtual int32_t read(uint8_t** data, int64_t* size) = 0;
};
} // namespace zmpi

// A view its owner keeps: release never frees it. Audio thread; never
// allocates.
class SharedBlobView final : public zmpi::ISharedBlob
{
public:
    int32_t queryInterface(const zmpi::MpGuid& iid, void** out) override;
    int32_t addRef() override { return ++refCount; }
    int32_t release() override { return --refCount; }
    int32_t read(uint8_t** data, int64_t* size) override;

    void setView(uint8_t* bytes, int64_t byteCount)
    {
        data = bytes;
        size = byteCount;
    }

    uint8_t* data = nullptr;
    int64_t size = 0;
    int32_t refCount = 1;
};

class ObjectPinBase : public MpPinBase
{
public:
    EPlugDataType getDatatype() const override { return DT_OBJECT; }
    void processEvent(const zmpi::MpEvent*) override {}
};

class ObjectOutPin final : public ObjectPinBase
{
public:
    int32_t getDirection() const override { return MP_OUT; }
    // Sends the view's address (null for none).
    void send(zmpi::ISharedBlob* view, int32_t timestamp = -1)
    {
        sendPinUpdate(sizeof(view), &view, timestamp);
    }
};

// Holds one reference to the view it last received. It lets go of none when
// destroyed: the sender may be gone already, and it frees its views itself.
class ObjectInPin final : public ObjectPinBase
{
public:
    int32_t getDirection() const override { return MP_IN; }
    void preProcessEvent(const zmpi::MpEvent* event) override;
    void postProcessEvent(const zmpi::MpEvent* event) override;

    zmpi::ISharedBlob* view() const { return view_; }
    bool isUpdated() const { return updated_; }

private:
    zmpi::ISharedBlob* view_ = nullptr;
    bool updated_ = false;
};
