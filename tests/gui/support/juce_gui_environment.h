#pragma once
// One JUCE GUI initialisation for the whole test program (message manager,
// desktop, fonts), shut down after the last test.

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <memory>

namespace vt_test
{
class JuceGuiEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
    void TearDown() override { gui.reset(); }

private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
};

// Include once per test program, in one file.
inline ::testing::Environment* const juceGuiEnvironment =
    ::testing::AddGlobalTestEnvironment(new JuceGuiEnvironment);
} // namespace vt_test
