#pragma once
// A test whose editor settings file lives in a temporary config folder: the
// settings singleton is made afresh for it and forgotten after it.

#include "gui/editor/editor_settings_file.h"
#include "tools/test_support/scoped_environment.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace vt_test
{
class IsolatedSettings : public ::testing::Test
{
protected:
    void SetUp() override
    {
        environment.set("XDG_CONFIG_HOME", folder.path().string());
        EditorSettingsFile::deleteInstance();
    }
    void TearDown() override { EditorSettingsFile::deleteInstance(); }

    // Where the editor's settings file must land.
    std::filesystem::path settingsPath() const
    {
        return folder.path() / "Qel Audio" / "Volumetra" / "Volumetra.settings";
    }

    TemporaryFolder folder;
    ScopedEnvironment environment;
};
} // namespace vt_test
