#pragma once
// A processing-side patch parameter, as far as the audio master sets it.

#include "engine/event_processor.h"

class dsp_patch_parameter_base : public dsp_msg_target
{
public:
    // Stores a raw value for a voice; true when that changed the value.
    virtual bool SetValueRaw2(const void* data, int size, int patch = 0, int voice = 0) = 0;
    // Passes a value stored by the caller on, as a change from the GUI side.
    virtual void OnValueChangedFromGUI(int voice, bool initialUpdate) = 0;
};
