/*
 * Implements a reference-counted completion object that deletes itself at the last release and
 * passes the request's result to the stored function.
 */
#include "controller/mp_completion_handler.h"

namespace zmpi_gui
{
int32_t MpCompletionHandler::queryInterface(const zmpi::MpGuid& iid, void** out)
{
    *out = nullptr;
    if (iid == MP_IID_COMPLETION_CALLBACK || iid == zmpi::MP_IID_UNKNOWN)
    {
        *out = static_cast<ICompletionCallback*>(this);
        // The pointer handed out counts as a reference that its receiver must release.
        addRef();
        return zmpi::MP_OK;
    }
    return zmpi::MP_NOSUPPORT;
}

int32_t MpCompletionHandler::release()
{
    // Kept in a local, since the member is gone after the delete.
    const int32_t left = --count_;
    if (left == 0)
        delete this;
    return left;
}

void MpCompletionHandler::OnComplete(int32_t result)
{
    if (callback)
        callback(result);
}
} // namespace zmpi_gui
