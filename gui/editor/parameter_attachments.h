#pragma once
// How an editor panel binds to controller parameters. The panel derives from
// HasParameterAttachments, the one observer it registers with the controller,
// which hands every notification to the attachments of its handle in the
// order they were added. Message thread only.

#include "controller/gui_host2.h"
#include "sdk/zmpi/controller_interfaces.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

// One attachment: turns notifications for its handle into widget updates.
class ZvParameterAttachment : public zmpi::IMpParameterObserver
{
public:
    ZvParameterAttachment(IGuiHost2* host, int32_t handle) : handle(handle), host(host) {}
    virtual ~ZvParameterAttachment() = default;
    ZvParameterAttachment(const ZvParameterAttachment&) = delete;
    ZvParameterAttachment& operator=(const ZvParameterAttachment&) = delete;

    int32_t queryInterface(const zmpi::MpGuid& iid, void** out) override;
    int32_t addRef() override { return ++count; }
    int32_t release() override;

    const int32_t handle;

protected:
    IGuiHost2* const host; // not owned

private:
    int32_t count = 1;
};

// Reads the value of one datatype: bool (1 byte), int and float (4 bytes),
// wide text (size / 4 characters). Writes nothing; the owner's callbacks do.
template <typename T>
class ZvParameterAttachment3 final : public ZvParameterAttachment
{
public:
    using ValueCallback = std::function<void(const T&)>;
    using NormalizedCallback = std::function<void(float)>;

    ZvParameterAttachment3(IGuiHost2* host, int32_t handle, ValueCallback onValue,
                           NormalizedCallback onNormalized = {})
        : ZvParameterAttachment(host, handle), onValue(std::move(onValue)), onNormalized(std::move(onNormalized))
    {
    }

    int32_t setParameter(int32_t, int32_t field, int32_t, const void* data, int32_t size) override
    {
        if (data == nullptr || size < 0)
            return 0;
        if (field == static_cast<int32_t>(zmpi::Field::Value) && onValue)
        {
            if constexpr (std::is_same_v<T, std::wstring>)
            {
                std::wstring text(static_cast<size_t>(size) / sizeof(wchar_t), L'\0');
                std::memcpy(text.data(), data, text.size() * sizeof(wchar_t));
                onValue(text);
            }
            else if constexpr (std::is_same_v<T, bool>)
            {
                if (size >= 1)
                    onValue(*static_cast<const uint8_t*>(data) != 0);
            }
            else if (static_cast<size_t>(size) >= sizeof(T)) // a short value is not read past its end
            {
                T value{};
                std::memcpy(&value, data, sizeof(T));
                onValue(value);
            }
        }
        else if (field == static_cast<int32_t>(zmpi::Field::Normalized) && onNormalized &&
                 static_cast<size_t>(size) >= sizeof(float))
        {
            float value = 0.0f;
            std::memcpy(&value, data, sizeof(value));
            onNormalized(value);
        }
        return 0;
    }

private:
    ValueCallback onValue;
    NormalizedCallback onNormalized;
};

class HasParameterAttachments : public zmpi::api::IParameterObserver
{
public:
    // Registers with the host at once.
    explicit HasParameterAttachments(IGuiHost2* host);
    // Unregisters, then deletes the attachments (per handle, the last added first).
    virtual ~HasParameterAttachments();
    HasParameterAttachments(const HasParameterAttachments&) = delete;
    HasParameterAttachments& operator=(const HasParameterAttachments&) = delete;

    int32_t queryInterface(const zmpi::api::Guid* iid, void** out) override;
    int32_t addRef() override { return ++count; }
    // The owner holds the first reference and never gives it back.
    int32_t release() override;
    // To the attachments of the handle, in the order they were added.
    int32_t setParameter(int32_t handle, ParameterFieldType field, int32_t voice, int32_t size,
                         const void* data) override;

    // Appends to the handle's list; there is no removal.
    ZvParameterAttachment& addAttachment(std::unique_ptr<ZvParameterAttachment> attachment);
    // Asks the host for the current Normalized, then Value, of every bound handle.
    void initializeAttachedValues();

protected:
    IGuiHost2* const host; // not owned

private:
    struct Release
    {
        void operator()(ZvParameterAttachment* a) const { a->release(); }
    };
    std::unordered_map<int32_t, std::vector<std::unique_ptr<ZvParameterAttachment, Release>>> attachments;
    int32_t count = 1;
};
