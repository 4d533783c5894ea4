#pragma once
// What the delay modules share about their time pin (and the wave player
// about its file name): its design-time value, read before any value has
// been sent to it, whether anything but that value can reach it, and the
// latency the engine recorded for the module at run time, which outlives a
// rebuild of the graph. Event latency adjusters the delay compensation put
// in front of the pin are looked through: they pass the value on.

#include <string>

#include "modules/framework/ug_base.h"

// The value a float input starts from: held by its default setter, or last
// sent by the patch parameter that feeds it. False for any other source, or
// while the parameter has sent nothing.
bool designTimeValue(const UPlug& input, float& value);
// True when nothing but a default setter feeds the input (or nothing at
// all): its value never changes while the graph runs.
bool fedOnlyByItsDefault(const UPlug& input);
// The same as designTimeValue for a text input (a file name, say).
bool designTimeText(const UPlug& input, std::wstring& text);
// The same, or `own` (the pin's variable) when there is none.
float designTimeValueOr(const UPlug* input, float own);

// The latency last reported for the module's handle, if any.
bool recordedLatency(const ug_base& module, int& samples);

// Makes sure the engine's latency table has the module's entry, holding
// `samples`, so that a later report from the audio thread only updates it.
// Message thread; may allocate.
void reserveLatencyEntry(ug_base& module, int samples);
