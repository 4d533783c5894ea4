#pragma once
// "ZV IDE Logger": a text sink. Text arriving updates the pin's value and
// nothing else happens.

#include "sdk/zmpi/mp_base.h"

class IdeLogger final : public MpBase2
{
public:
    IdeLogger();
    void onSetPins() override {}

    StringInPin text;
};
