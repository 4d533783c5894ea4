#include "modules/framework/plugin_host_common.h"

#include <cstring>

#include "controller/bundle/protected_file2.h"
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
    if (!inputPin.empty())
        return;
    const std::wstring name = module.DisplayName();
    inputPin = L"Error: " + name + L" sending data out INPUT pin.";
    negativeTime = L"Error: " + name + L" sending data with negative timestamp. Please inform module vendor.";
    streamingInput = name + L" Error: DSP Module setting streaming on INPUT pin";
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
