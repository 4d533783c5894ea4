/*
 * Passes resource and URI requests to the GUI host and turns its answers into plain strings or
 * owned pointers.
 */
#include "sdk/zmpi/gui/ui_host.h"

#include "sdk/zmpi/mp_string.h"

// Both lookups share this path and differ in the host method passed as query. The host's status is
// dropped, so callers get whatever text is in uri.
std::string UiHost::askUri(UriQuery query, const char* name, const char* type)
{
    if (!host_)
        return {};
    zmpi_sdk::MpString uri;
    (host_.get()->*query)(name, type, &uri);
    return uri.str();
}

std::string UiHost::RegisterResourceUri(const char* name, const char* type)
{
    return askUri(&zmpi::IMpUserInterfaceHost2::registerResourceUri, name, type);
}

std::string UiHost::FindResourceU(const char* name, const char* type)
{
    return askUri(&zmpi::IMpUserInterfaceHost2::findResourceUri, name, type);
}

zmpi_sdk::mp_shared_ptr<zmpi::IMpUnknown> UiHost::OpenUri(const std::string& uri)
{
    zmpi_sdk::mp_shared_ptr<zmpi::IMpUnknown> opened;
    if (host_)
        host_->openUri(uri.c_str(), opened.put());
    return opened;
}
