#pragma once
// What the hosts of both module interfaces share: their failure texts, the
// helper modules they build and their polyphony rule, and the file services
// they offer through the shell.

#include <cstdint>
#include <string>

class ug_base;
namespace zmpi
{
class IMpUnknown;
}

namespace plugin_hosts
{
// The texts a host reports when its module misuses a pin. Made before the
// module runs, so that reporting on the audio thread allocates nothing.
struct FailureTexts
{
    std::wstring inputPin;
    std::wstring negativeTime;
    std::wstring streamingInput;

    // Made once, from the module's display name.
    void prepare(const ug_base& module);
};

// A value the module sends on an output: at block start + the buffer
// position of its process call + timestamp. An input pin or a negative
// timestamp is reported and fails (-1); so does a pin it does not have.
int32_t sendValue(ug_base& module, FailureTexts& texts, int32_t bufferOffset, int32_t timestamp, int32_t pinIndex,
                  int32_t size, const void* data);
// A stream state on an output at the module's clock + timestamp: run, or
// one-off for a static output.
int32_t sendStreaming(ug_base& module, FailureTexts& texts, int32_t timestamp, int32_t pinIndex, bool streaming);

// Modules declared "cloned" take their MIDI through a redirector.
void buildHelperModule(ug_base& module);
// A "ZV Patch Point out" downstream of voices with its second pin free
// silences its voices itself: no voice mute goes in front of it.
void markSelfSilencing(ug_base& module);
// The module's text to the GUI through the outermost audio master.
void report(ug_base& module, const std::wstring& text);

// The full name of a short file name through the shell, with the name's own
// extension; empty without a shell.
std::string resolveUtf8(ug_base& module, const char* name, bool& resolved);
// The file at a path, opened for reading as a protected file; null when it
// does not open.
zmpi::IMpUnknown* openFile(const char* path);
} // namespace plugin_hosts
