/*
 * Turns a module's file requests into host calls and returns the answers as strings or smart
 * pointers. Each request looks up embedded-file support afresh; without it, file names fall back
 * to the wide-text resolver, while openUri has no fallback.
 */
#include "sdk/zmpi/processor_host.h"

#include "sdk/text/unicode_conversion.h"
#include "sdk/zmpi/mp_string.h"

#include <array>

namespace ZmpiSdk
{
namespace
{
constexpr int32_t kFilenameChars = 500;
}

zmpi_sdk::mp_shared_ptr<zmpi::IEmbeddedFileSupport> ProcessorHost::embeddedFileSupport()
{
    zmpi_sdk::mp_shared_ptr<zmpi::IEmbeddedFileSupport> support;
    if (host_)
    {
        // Starts as null, so a host that does not write it yields an empty pointer, which callers
        // test for.
        void* found = nullptr;
        host_->queryInterface(zmpi::MP_IID_HOST_EMBEDDED_FILE_SUPPORT, &found);
        support.attach(static_cast<zmpi::IEmbeddedFileSupport*>(found));
    }
    return support;
}

std::string ProcessorHost::resolveFilename(const std::wstring& name)
{
    if (auto support = embeddedFileSupport())
    {
        const std::string utf8 = FastUnicode::WStringToUtf8(name);
        zmpi_sdk::MpString result;
        // The returned code is not looked at: if the host sets no text the name is empty, and the
        // wide-text resolver is not tried.
        support->resolveFilename(utf8.c_str(), &result);
        return result.str();
    }
    return FastUnicode::WStringToUtf8(resolveFilename_old(name));
}

std::wstring ProcessorHost::resolveFilename_old(const std::wstring& name)
{
    if (!host_)
        return {};
    std::array<wchar_t, kFilenameChars> buffer{};
    host_->resolveFilename(name.c_str(), kFilenameChars, buffer.data());
    // Whatever the host wrote, the text ends inside the buffer.
    buffer.back() = L'\0';
    return std::wstring(buffer.data());
}

zmpi_sdk::mp_shared_ptr<zmpi::IProtectedFile2> ProcessorHost::openUri(const std::string& uri)
{
    zmpi_sdk::mp_shared_ptr<zmpi::IProtectedFile2> file;
    auto support = embeddedFileSupport();
    if (!support)
        return file;

    zmpi_sdk::mp_shared_ptr<zmpi::IMpUnknown> opened;
    support->openUri(uri.c_str(), opened.put());
    if (!opened)
        return file;

    // openUri delivers only a general object, so the file interface takes a second query, and an
    // object without it gives null here.
    void* found = nullptr;
    opened->queryInterface(zmpi::MP_IID_PROTECTED_FILE2, &found);
    file.attach(static_cast<zmpi::IProtectedFile2*>(found));
    return file;
}
} // namespace ZmpiSdk
