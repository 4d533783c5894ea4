/*
 * Carries requests of a hosted module to the engine's plugs, audio master and shell. Pin traffic
 * takes one path: look up the plug, fail without a text when there is none, fail with a reported
 * text when it is an input, and otherwise transmit at an absolute time. The other functions adjust
 * a module's helpers and flags, or serve file names and files. No state is kept here; the failure
 * texts belong to the caller.
 */
#include "modules/framework/plugin_host_common.h"

#include <cstring>

#include "bundle/protected_file2.h"
#include "engine/zv_audio_master.h"
#include "engine/zv_shell_dsp.h"
#include "modules/framework/ug_base.h"
#include "modules/framework/uplug.h"
#include "sdk/files/file_helpers.h"
#include "sdk/text/unicode_conversion.h"

namespace plugin_hosts
{
void FailureTexts::prepare(const ug_base& module)
{
    // This text is never empty once made, so testing it answers for all three.
    if (!inputPin.empty())
        return;
    const std::wstring name = module.DisplayName();
    inputPin = L"Error: " + name + L" sending data out INPUT pin.";
    negativeTime = L"Error: " + name + L" sending data with negative timestamp. Please inform module vendor.";
    streamingInput = name + L" Error: DSP Module setting streaming on INPUT pin";
}

int32_t sendValue(ug_base& module, FailureTexts& texts, int32_t bufferOffset, int32_t timestamp, int32_t pinIndex,
                  int32_t size, const void* data)
{
    UPlug* p = module.GetPlug(pinIndex);
    if (!p)
        return zmpi::MP_FAIL;
    if (!p->isOutput())
    {
        // Returns at once when the texts exist already; otherwise this failure makes them.
        texts.prepare(module);
        report(module, texts.inputPin);
        return zmpi::MP_FAIL;
    }
    if (timestamp < 0)
    {
        texts.prepare(module);
        report(module, texts.negativeTime);
        return zmpi::MP_FAIL;
    }
    // Outside a process call (after the engine moved a buffer) the module's
    // sample 0 is the start of the block.
    const int64_t blockStart = module.audioMaster ? module.audioMaster->BlockStartClock() : 0;
    // A block start of 4800, an offset of 32 and a timestamp of 5 give 4837; with a negative
    // offset the sum is 4805.
    p->Transmit(blockStart + (bufferOffset > 0 ? bufferOffset : 0) + timestamp, size, data);
    return zmpi::MP_OK;
}

int32_t sendStreaming(ug_base& module, FailureTexts& texts, int32_t timestamp, int32_t pinIndex, bool streaming)
{
    UPlug* p = module.GetPlug(pinIndex);
    if (!p)
        return zmpi::MP_FAIL;
    if (!p->isOutput())
    {
        texts.prepare(module);
        report(module, texts.streamingInput);
        return zmpi::MP_FAIL;
    }
    // Timed from the module's own clock, so no buffer offset is added here.
    p->TransmitState(module.m_clock + timestamp, streaming ? ST_RUN : ST_ONE_OFF);
    return zmpi::MP_OK;
}

void buildHelperModule(ug_base& module)
{
    if ((module.flags & UGF_CLONED) == UGF_CLONED)
        CreateMidiRedirector(&module);
}

void markSelfSilencing(ug_base& module)
{
    if ((module.flags & MF_DOWNSTREAM) && module.moduleInfo && module.moduleInfo->UniqueId() == L"ZV Patch Point out")
    {
        // With no plug at index 1 the flags stay as they are.
        if (const UPlug* second = module.GetPlug(1); second && second->connections.empty())
            module.flags |= MF_SILENCES_VOICES;
    }
}

void report(ug_base& module, const std::wstring& text)
{
    if (ZvAudioMaster* master = module.AudioMaster2())
        master->ugmessage(text);
}

std::string resolveUtf8(ug_base& module, const char* name, bool& resolved)
{
    IZvAudioMaster* master = module.OutermostAudioMaster();
    IZvShellDsp* shell = master ? master->getShell() : nullptr;
    // Tells the caller whether an empty result means that no lookup took place.
    resolved = name && shell;
    if (!resolved)
        return {};
    const std::wstring shortName = WbUnicodeConversions::Utf8ToWstring(name, std::strlen(name));
    return FastUnicode::WStringToUtf8(shell->ResolveFilename(shortName, GetExtension(shortName)));
}

zmpi::IMpUnknown* openFile(const char* path)
{
    if (!path)
        return nullptr;
    ProtectedFile2* file = ProtectedFile2::open(path);
    return file ? static_cast<zmpi::IProtectedFile2*>(file) : nullptr;
}
} // namespace plugin_hosts
