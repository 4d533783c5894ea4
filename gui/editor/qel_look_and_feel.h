#pragma once
// The maker's look-and-feel, base of every look-and-feel of the editor: JUCE's
// dark V4 scheme with the embedded medium and bold faces, handed out through
// the two alert-window font operations. Message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

class QelLookAndFeel : public juce::LookAndFeel_V4
{
public:
    // Makes this instance's two typefaces from the embedded font files.
    QelLookAndFeel();

    // A copy of the medium font, height 14.
    juce::Font getAlertWindowMessageFont() override;
    // A copy of the bold font, height 14.
    juce::Font getAlertWindowFont() override;

    // Nothing drawn depends on the fonts installed on the machine. The default
    // sans-serif face is the one set on this instance (the editor's bold one)
    // or else the embedded Liberation Sans; "Arial" is Liberation Sans. An
    // italic request of either takes Liberation Sans Italic: the embedded
    // Figtree has no italic.
    juce::Typeface::Ptr getTypefaceForFont(const juce::Font& font) override;

    // The editor's colour overrides, then its default sans-serif face.
    void applyEditorColours();
    // The embedded bold face as the default sans-serif typeface.
    void useEditorDefaultFace();

    // JUCE resolves fonts without a typeface of their own through the default
    // look-and-feel, whichever component draws them: makes a process-wide
    // instance of this class with the editor's default face the default,
    // once. Message thread.
    static void useAsDefaultLookAndFeel();

    // A typeface made from the embedded resource of that name, or null.
    static juce::Typeface::Ptr embeddedTypeface(const char* resourceName);

private:
    juce::Font mediumFont;
    juce::Font boldFont;
    juce::Typeface::Ptr defaultSansTypeface;
};
