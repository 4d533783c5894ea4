/*
 * Implements the host interface on two separate stores: fields holds what the host reports, writes
 * holds what the editor sent. set and notify fill the first, getParameterValue and initializeGui
 * read it, and setParameterValue only appends to the second, so a write never changes what is read
 * back. A field that a widget should start with must therefore be set before initializeGui is
 * called for it. Observers are kept as plain pointers and have to unregister before they are
 * destroyed.
 */
#pragma once
// A controller for editor tests: parameter fields by handle, set by the
// test; every write the editor makes is recorded in order; notifications go
// to the registered observers only when the test sends them (no echo of
// writes unless asked for).

#include "controller/gui_host2.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace vt_test
{
struct FieldWrite
{
    int32_t handle;
    zmpi::Field field;
    std::string bytes;

    float asFloat() const { return as<float>(); }
    int32_t asInt() const { return as<int32_t>(); }
    // Unlike as, a wrong size raises no test failure here; it just gives false.
    bool asBool() const { return bytes.size() == 1 && bytes[0] != 0; }

    // A size mismatch fails the test but not the run: the zero-initialised value is returned and
    // nothing is copied. memcpy avoids reading the string's bytes through a pointer of another
    // type.
    template <typename T>
    T as() const
    {
        T v{};
        EXPECT_EQ(bytes.size(), sizeof(T)) << "write to " << handle;
        if (bytes.size() == sizeof(T))
            std::memcpy(&v, bytes.data(), sizeof(T));
        return v;
    }
};

// Copies the object's memory in native byte order, so T must be trivially copyable. Its type
// decides the size the observer sees: 42.0f gives four bytes, a bool one.
template <typename T>
std::string bytesOf(T v)
{
    return std::string(reinterpret_cast<const char*>(&v), sizeof(v));
}

// The length is in bytes and leaves out the terminator: with the 4-byte wchar_t of Linux, two
// characters give 8.
inline std::string wideBytes(const std::wstring& text)
{
    return std::string(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
}

class GuiHostDouble : public IGuiHost2
{
public:
    static constexpr int32_t offlineHandle = -59000;

    // Replaces an earlier value of the same handle and field without telling the observers.
    void set(int32_t handle, zmpi::Field field, std::string bytes) { fields[{handle, field}] = std::move(bytes); }
    template <typename T>
    void setValue(int32_t handle, T v)
    {
        set(handle, zmpi::Field::Value, bytesOf(v));
    }

    // Stores a field and tells every observer, as the controller does.
    void notify(int32_t handle, zmpi::Field field, const std::string& bytes)
    {
        set(handle, field, bytes);
        // Every observer gets every handle and has to filter for itself. setParameter must not
        // register or unregister anyone, since that would change the vector during this loop.
        for (auto* o : observers)
            o->setParameter(handle, field, 0, static_cast<int32_t>(bytes.size()), bytes.data());
    }
    template <typename T>
    void notifyValue(int32_t handle, T v)
    {
        notify(handle, zmpi::Field::Value, bytesOf(v));
    }

    // Writes to one handle, in order.
    std::vector<FieldWrite> writesTo(int32_t handle) const
    {
        std::vector<FieldWrite> out;
        for (const auto& w : writes)
            if (w.handle == handle)
                out.push_back(w);
        return out;
    }

    int32_t RegisterGui2(zmpi::api::IParameterObserver* observer) override
    {
        observers.push_back(observer);
        return 0;
    }
    int32_t UnRegisterGui2(zmpi::api::IParameterObserver* observer) override
    {
        // Removes each entry equal to the pointer; the counter rises even if there was none.
        std::erase(observers, observer);
        ++unregistered;
        return 0;
    }
    std::string getParameterValue(int32_t handle, int32_t field, int32_t) override
    {
        const auto found = fields.find({handle, static_cast<zmpi::Field>(field)});
        return found != fields.end() ? found->second : std::string();
    }
    void setParameterValue(RawView value, int32_t handle, zmpi::FieldType field, int32_t) override
    {
        writes.push_back({handle, field, static_cast<std::string>(value)});
    }
    // The request is recorded even when the field is unset, but the observer is called, before
    // this returns, only if a value exists.
    void initializeGui(zmpi::api::IParameterObserver* observer, int32_t handle, zmpi::Field field) override
    {
        initialized.emplace_back(handle, field);
        const auto found = fields.find({handle, field});
        if (found != fields.end())
            observer->setParameter(handle, field, 0, static_cast<int32_t>(found->second.size()), found->second.data());
    }
    int32_t sendSdkMessageToAudio(int32_t, int32_t, int32_t, const void*) override { return 0; }
    int32_t getParameterHandle(int32_t moduleHandle, int32_t moduleParamId) override
    {
        // Only the pair -1 and -60 resolves to a handle; other pairs give -1.
        return moduleHandle == -1 && moduleParamId == -60 ? offlineHandle : -1;
    }
    int32_t getParameterModuleAndParamId(int32_t, int32_t* m, int32_t* p) override
    {
        *m = *p = -1;
        return -1;
    }
    int32_t resolveFilename(const wchar_t*, int32_t, wchar_t*) override { return -1; }
    int32_t getController(int32_t, zmpi::IMpController** out) override
    {
        *out = nullptr;
        return -1;
    }
    void serviceGuiQueue() override {}
    void LoadNativePresetFile(std::string) override {}
    void setMainPresenter(ZV2::IPresenter*) override {}
    void undoTransanctionStart() override {}
    void undoTransanctionEnd() override {}
    void OnStartupTimerExpired() override {}

    std::map<std::pair<int32_t, zmpi::Field>, std::string> fields;
    std::vector<FieldWrite> writes;
    std::vector<zmpi::api::IParameterObserver*> observers;
    std::vector<std::pair<int32_t, zmpi::Field>> initialized;
    int unregistered = 0;
};
} // namespace vt_test
