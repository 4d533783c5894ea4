#pragma once
// Resource and URI requests of a GUI object, made through its GUI host.

#include "sdk/zmpi/gui/mp_gui_interfaces.h"
#include "sdk/zmpi/mp_shared_ptr.h"

#include <string>

class UiHost
{
public:
    UiHost() = default;
    explicit UiHost(zmpi::IMpUserInterfaceHost2* host) : host_(host) {}

    // The resource's URI, empty without a host.
    std::string RegisterResourceUri(const char* name, const char* type);
    std::string FindResourceU(const char* name, const char* type);
    // What the host opens for `uri`, or null.
    zmpi_sdk::mp_shared_ptr<zmpi::IMpUnknown> OpenUri(const std::string& uri);

    zmpi::IMpUserInterfaceHost2* get() const { return host_.get(); }

private:
    using UriQuery = int32_t (zmpi::IMpUserInterfaceHost2::*)(const char*, const char*, zmpi::IString*);
    std::string askUri(UriQuery query, const char* name, const char* type);

    zmpi_sdk::mp_shared_ptr<zmpi::IMpUserInterfaceHost2> host_;
};
