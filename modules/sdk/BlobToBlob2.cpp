/*
 * Converts between blobs passed by value and shared blob objects passed by pointer. BlobToObject
 * copies each new blob into a pool entry that no receiver holds and sends a pointer to its view;
 * ObjectToBlob reads the view and sends its bytes on as a plain blob.
 */
#include "modules/sdk/BlobToBlob2.h"

#include "modules/link_anchors.h"
#include "modules/sdk/sdk_registration.h"

#include <algorithm>
#include <cstdint>

namespace
{
constexpr zvsdk::ModuleEntry kEntries[] = {
    zvsdk::entry<BlobToObject>(L"ZV BlobToBlob2"),
    zvsdk::entry<ObjectToBlob>(L"ZV Blob2ToBlob"),
};

[[maybe_unused]] const bool registered = zvsdk::registerModules(kEntries);

// Room for the pool's pointers, so that the usual two or three entries never
// move the vector on the audio thread.
constexpr size_t kPoolReserve = 8;
} // namespace

void zv_static_library_init_BlobToBlob2() {}
void zv_static_library_init_Blob2ToBlob() {}

std::span<const zvsdk::ModuleEntry> zvsdk::blobConverterModules()
{
    return kEntries;
}

BlobToObject::BlobToObject()
{
    initializePin(0, blobIn);
    initializePin(1, objectOut);
}

int32_t BlobToObject::open()
{
    pool_.reserve(kPoolReserve);
    return MpBase2::open();
}

void BlobToObject::onSetPins()
{
    if (!blobIn.updated)
        return;
    blobInfo* entry = nullptr;
    for (const auto& candidate : pool_)
    {
        // Only the owner's reference: no receiver holds it.
        if (candidate->view.refCount <= 1)
        {
            entry = candidate.get();
            break;
        }
    }
    if (!entry)
    {
        // All entries are still held, so the pool grows; it never shrinks. Each entry has its own
        // allocation, so views already sent keep their address if the vector moves.
        pool_.push_back(std::make_unique<blobInfo>());
        entry = pool_.back().get();
    }
    const MpBlob& blob = blobIn.value;
    const int32_t size = blob.getSize() > 0 ? blob.getSize() : 0;
    entry->bytes.assign(blob.getData(), blob.getData() + size);
    // Has to follow the assign, which may move the bytes.
    entry->view.setView(entry->bytes.data(), static_cast<int64_t>(entry->bytes.size()));
    lastSent_ = &entry->view;
    objectOut.send(lastSent_, -1);
}

ObjectToBlob::ObjectToBlob()
{
    initializePin(0, objectIn);
    initializePin(1, blobOut);
}

void ObjectToBlob::onSetPins()
{
    uint8_t* data = nullptr;
    int64_t size = 0;
    if (zmpi::ISharedBlob* view = objectIn.view())
        view->read(&data, &size);
    // Blobs count their bytes in 32 bits.
    const int64_t count = data && size > 0 ? std::min<int64_t>(size, INT32_MAX) : 0;
    // With no view, no data or no positive size the count is 0, and an empty blob is still sent.
    blobOut.value.setValueRaw(count, data);
    blobOut.sendPinUpdate(blobOut.rawSize(), blobOut.rawData(), -1);
}
