#pragma once
// Fixtures for suites that make JUCE processors: JUCE started once for the
// suite and stopped after it; JuceSuiteWithOwnHome also points the
// preferences and application-support folders at a folder of the test's own.

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include "tools/test_support/scoped_environment.h"

namespace vt_test
{
class JuceSuite : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { juce_ = new juce::ScopedJuceInitialiser_GUI(); }
    static void TearDownTestSuite()
    {
        delete juce_;
        juce_ = nullptr;
    }

private:
    static inline juce::ScopedJuceInitialiser_GUI* juce_ = nullptr;
};

class JuceSuiteWithOwnHome : public JuceSuite
{
protected:
    JuceSuiteWithOwnHome()
    {
        environment.set("XDG_CONFIG_HOME", folder.string());
        environment.set("XDG_DATA_HOME", folder.string());
    }

    TemporaryFolder folder;
    ScopedEnvironment environment;
};
} // namespace vt_test
