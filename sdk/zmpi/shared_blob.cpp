/*
 * Shares a byte block by pointer: read hands out the stored address and size without copying, and
 * ObjectInPin replaces its held view at each pin-set event.
 */
#include "sdk/zmpi/shared_blob.h"

#include <cstring>

int32_t SharedBlobView::queryInterface(const zmpi::MpGuid& iid, void** out)
{
    if (!out)
        return zmpi::MP_NOSUPPORT;
    *out = nullptr;
    if (iid != zmpi::MP_IID_UNKNOWN && iid != zmpi::MP_IID_SHARED_BLOB)
        return zmpi::MP_NOSUPPORT;
    *out = static_cast<zmpi::ISharedBlob*>(this);
    addRef();
    return zmpi::MP_OK;
}

int32_t SharedBlobView::read(uint8_t** bytes, int64_t* byteCount)
{
    if (bytes)
        *bytes = data;
    if (byteCount)
        *byteCount = size;
    return zmpi::MP_OK;
}

void ObjectInPin::preProcessEvent(const zmpi::MpEvent* event)
{
    if (event->type != zmpi::EVENT_PIN_SET)
        return;
    // If the same SharedBlobView arrives again, its count goes from 2 to 1 and back to 2.
    if (view_)
        view_->release();
    view_ = nullptr;
    // Anything but a whole address holds no view.
    if (event->payloadSize() == static_cast<int32_t>(sizeof(view_)))
        std::memcpy(&view_, event->payload(), sizeof(view_));
    if (view_)
        view_->addRef();
    // A payload that leaves no view still counts as an update.
    updated_ = true;
}

void ObjectInPin::postProcessEvent(const zmpi::MpEvent* event)
{
    if (event->type == zmpi::EVENT_PIN_SET)
        updated_ = false;
}
