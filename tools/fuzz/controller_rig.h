#pragma once
// The controller as the fuzz targets drive it: a test controller over the
// shipped parameter description whose settings and preset folders all lie in
// the process's scratch folder, never the user's.

#include "bundle/bundle_info.h"
#include "sdk/text/conversion.h"
#include "tools/fuzz/fuzz_support.h"
#include "tools/test_support/controller_double.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace vt_fuzz
{
// Points the home, settings and data folders into the scratch folder; once
// per process, before anything reads them.
inline void isolateUserFolders()
{
    static const bool done = [] {
        const std::string home = scratchFolder().string();
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
        return true;
    }();
    (void)done;
}

// A controller over the shipped description whose user presets live in
// `userFolder` (no machine-wide folder); the queue to the engine is drained
// by the caller. Made once per target: its queues take a while to make.
inline std::unique_ptr<vt_test::ControllerDouble> makeController(const std::filesystem::path& userFolder)
{
    isolateUserFolders();
    static const std::string description = BundleInfo::instance().getResource("parameters.zv.xml");
    auto controller = std::make_unique<vt_test::ControllerDouble>(1 << 20);
    controller->presetRoots = {Utf8ToWstring(userFolder.string() + "/"), {}};
    controller->Initialize(description);
    controller->sent();
    return controller;
}
// After a tick has applied the pending preset: only the applied one is kept,
// so a long run does not keep every preset it ever loaded.
inline void forgetOldPresets(vt_test::ControllerDouble& controller)
{
    if (controller.retained.size() > 1)
        controller.retained.erase(controller.retained.begin(), controller.retained.end() - 1);
}
} // namespace vt_fuzz
