#pragma once
// File requests of a classic module, made through its host.

#include "sdk/zmpi/mp_interfaces.h"
#include "sdk/zmpi/mp_shared_ptr.h"

#include <string>

namespace ZmpiSdk
{
class ProcessorHost
{
public:
    ProcessorHost() = default;
    explicit ProcessorHost(zmpi::IMpHost* host) : host_(host) {}

    // Full UTF-8 file name: through the host's embedded-file support when it
    // has one, else through the host's wide-text resolver.
    std::string resolveFilename(const std::wstring& name);

    // The host's wide-text resolver, with a 500-character result buffer.
    std::wstring resolveFilename_old(const std::wstring& name);

    // The opened file, or null without embedded-file support, when nothing
    // opens, or when the object lacks the file interface.
    zmpi_sdk::mp_shared_ptr<zmpi::IProtectedFile2> openUri(const std::string& uri);

    zmpi::IMpHost* get() const { return host_.get(); }

private:
    zmpi_sdk::mp_shared_ptr<zmpi::IEmbeddedFileSupport> embeddedFileSupport();

    zmpi_sdk::mp_shared_ptr<zmpi::IMpHost> host_;
};
} // namespace ZmpiSdk
