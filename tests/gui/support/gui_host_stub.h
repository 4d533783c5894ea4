/*
 * Implements the host interface with fixed answers, for tests that need a host to be present but
 * no values from it. Lookups fail with -1 or an empty string, and nothing is ever sent to an
 * observer, so what a test can check is the two counters and the list of requested values.
 */
#pragma once
// A host that is not the product's controller: it counts registrations and
// writes and records which current values were asked for, and knows no
// parameter.

#include "controller/gui_host2.h"

#include <utility>
#include <vector>

namespace vt_test
{
struct GuiHostStub : IGuiHost2
{
    // observers is a balance, not a total: it returns to 0 once each registration has been undone.
    int32_t RegisterGui2(zmpi::api::IParameterObserver*) override { return ++observers, 0; }
    int32_t UnRegisterGui2(zmpi::api::IParameterObserver*) override { return --observers, 0; }
    std::string getParameterValue(int32_t, int32_t, int32_t) override { return {}; }
    void setParameterValue(RawView, int32_t, zmpi::FieldType, int32_t) override { ++writes; }
    // Only the request is noted; the observer is not called back.
    void initializeGui(zmpi::api::IParameterObserver*, int32_t handle, zmpi::Field field) override
    {
        initialized.emplace_back(handle, static_cast<int>(field));
    }
    int32_t sendSdkMessageToAudio(int32_t, int32_t, int32_t, const void*) override { return -1; }
    int32_t getParameterHandle(int32_t, int32_t) override { return -1; }
    int32_t getParameterModuleAndParamId(int32_t, int32_t*, int32_t*) override { return -1; }
    int32_t resolveFilename(const wchar_t*, int32_t, wchar_t*) override { return -1; }
    int32_t getController(int32_t, zmpi::IMpController** out) override { return *out = nullptr, -1; }
    void serviceGuiQueue() override {}
    void LoadNativePresetFile(std::string) override {}
    void setMainPresenter(ZV2::IPresenter*) override {}
    void undoTransanctionStart() override {}
    void undoTransanctionEnd() override {}
    void OnStartupTimerExpired() override {}

    int observers = 0;
    int writes = 0;
    std::vector<std::pair<int, int>> initialized; // handle, field
};
} // namespace vt_test
