/*
 * Lets a host write text into an object its caller owns: queryInterface hands out the interface
 * without adding a reference, and setData copies by length, so embedded zero bytes survive.
 */
#include "sdk/zmpi/mp_string.h"

namespace zmpi_sdk
{
int32_t MpString::queryInterface(const zmpi::MpGuid& iid, void** out)
{
    if (!out)
        return zmpi::MP_FAIL;
    *out = nullptr;
    if (iid == zmpi::MP_IID_UNKNOWN || iid == zmpi::MP_IID_RETURNSTRING)
    {
        *out = static_cast<zmpi::IString*>(this);
        return zmpi::MP_OK;
    }
    return zmpi::MP_NOSUPPORT;
}

int32_t MpString::setData(const char* data, int32_t size)
{
    if (data && size > 0)
        text_.assign(data, static_cast<size_t>(size));
    else
        text_.clear();
    return zmpi::MP_OK;
}
} // namespace zmpi_sdk
