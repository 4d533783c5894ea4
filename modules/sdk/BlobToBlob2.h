#pragma once
// Converters between blob pins, which carry their bytes by value, and object
// pins, which carry the address of a shared read-only view:
//   "ZV BlobToBlob2" (BlobToObject) copies each incoming blob into a view it
//   owns and sends the view's address;
//   "ZV Blob2ToBlob" (ObjectToBlob) sends the bytes of the view it receives
//   as an ordinary blob.
//
// Real-time contract: onSetPins runs on the audio thread; it allocates only
// when a blob outgrows every earlier one or when receivers still hold every
// view of the pool.

#include "sdk/zmpi/mp_base.h"
#include "sdk/zmpi/shared_blob.h"

#include <cstdint>
#include <memory>
#include <vector>

class BlobToObject final : public MpBase2
{
public:
    // One view with the bytes it describes.
    struct blobInfo
    {
        SharedBlobView view;
        std::vector<uint8_t> bytes;
    };

    BlobToObject();
    int32_t open() override;
    void onSetPins() override;

    MpControlPin<MpBlob, MP_IN> blobIn;
    ObjectOutPin objectOut;

    // In creation order; entries are reused once no receiver holds them.
    const std::vector<std::unique_ptr<blobInfo>>& pool() const { return pool_; }
    zmpi::ISharedBlob* lastSent() const { return lastSent_; }

private:
    std::vector<std::unique_ptr<blobInfo>> pool_;
    zmpi::ISharedBlob* lastSent_ = nullptr;
};

class ObjectToBlob final : public MpBase2
{
public:
    ObjectToBlob();
    void onSetPins() override;

    ObjectInPin objectIn;
    MpControlPin<MpBlob, MP_OUT> blobOut;
};
