#pragma once
// A diagnostic module for object pins: forwards an incoming object and, on
// each rising trigger, publishes a counter as text through one of two views,
// never overwriting a view that a reader still holds.
//
// Real-time contract: onSetPins runs on the audio thread and never
// allocates.

#include "sdk/zmpi/mp_base.h"
#include "sdk/zmpi/shared_blob.h"

#include <cstdint>

class ObjectTest final : public MpBase2
{
public:
    static constexpr int32_t firstCount = 1234;
    static constexpr int32_t textRoom = 100;

    ObjectTest();
    void onSetPins() override;

    MpControlPin<bool, MP_IN> trigger;
    ObjectInPin objectIn;
    ObjectOutPin objectOut;

    int32_t counter = firstCount;
    SharedBlobView views[2];

private:
    char texts_[2][textRoom] = {};
};

// The module's description as registered with its factory.
extern const char* const objectTestXml;
