/*
 * Carries parameter notifications from the host to a panel's widgets. The panel registers once;
 * each notification is looked up by handle and passed to that handle's attachments, which run
 * their callbacks. Attachments are reference counted and the lists hold one reference to each.
 * Panels add their attachments first and then request the current values.
 */
#include "gui/editor/parameter_attachments.h"

int32_t ZvParameterAttachment::queryInterface(const zmpi::MpGuid& iid, void** out)
{
    *out = nullptr;
    // A successful query adds a reference that the caller must release.
    if (iid == zmpi::MP_IID_PARAMETER_OBSERVER || iid == zmpi::MP_IID_UNKNOWN)
    {
        *out = static_cast<zmpi::IMpParameterObserver*>(this);
        addRef();
        return zmpi::MP_OK;
    }
    return zmpi::MP_NOSUPPORT;
}

int32_t ZvParameterAttachment::release()
{
    const int32_t left = --count;
    if (left == 0)
        delete this;
    return left;
}

HasParameterAttachments::HasParameterAttachments(IGuiHost2* host_) : host(host_)
{
    // A notification arriving before the panel is fully built finds no attachments and does
    // nothing.
    if (host != nullptr)
        host->RegisterGui2(this);
}

HasParameterAttachments::~HasParameterAttachments()
{
    // Unregistering comes first, so no notification walks the lists while they are being emptied.
    if (host != nullptr)
        host->UnRegisterGui2(this);
    for (auto& [handle, list] : attachments)
        while (!list.empty())
            list.pop_back();
}

int32_t HasParameterAttachments::queryInterface(const zmpi::api::Guid* iid, void** out)
{
    *out = nullptr;
    if (*iid == zmpi::api::IParameterObserver::guid || *iid == zmpi::api::IUnknown::guid)
    {
        *out = static_cast<zmpi::api::IParameterObserver*>(this);
        addRef();
        return zmpi::MP_OK;
    }
    return zmpi::MP_NOSUPPORT;
}

int32_t HasParameterAttachments::release()
{
    const int32_t left = --count;
    if (left == 0)
        delete this;
    return left;
}

int32_t HasParameterAttachments::setParameter(int32_t handle, ParameterFieldType field, int32_t voice, int32_t size,
                                              const void* data)
{
    const auto found = attachments.find(handle);
    if (found == attachments.end())
        return 0;
    // A callback may add attachments to this handle: walk by position.
    auto& list = found->second;
    // The size is read again each round, so an attachment added here by a callback also gets this
    // notification. The list reference survives new handles, as unordered_map does not move its
    // elements.
    for (size_t i = 0; i < list.size(); ++i)
        list[i]->setParameter(handle, static_cast<int32_t>(field), voice, data, size);
    return 0;
}

ZvParameterAttachment& HasParameterAttachments::addAttachment(std::unique_ptr<ZvParameterAttachment> attachment)
{
    auto& list = attachments[attachment->handle];
    // The list takes over the attachment's initial reference, and its deleter calls release()
    // instead of delete.
    list.emplace_back(attachment.release());
    return *list.back();
}

void HasParameterAttachments::initializeAttachedValues()
{
    if (host == nullptr)
        return;
    // The handles are copied because a callback may bind a new one, and a rehash would invalidate
    // the map's iterators.
    std::vector<int32_t> handles;
    handles.reserve(attachments.size());
    for (const auto& entry : attachments)
        handles.push_back(entry.first);
    for (int32_t handle : handles)
    {
        host->initializeGui(this, handle, zmpi::Field::Normalized);
        host->initializeGui(this, handle, zmpi::Field::Value);
    }
}
