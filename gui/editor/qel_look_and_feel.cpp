#include "gui/editor/qel_look_and_feel.h"

#include "sdk/resources/binary_data.h"

namespace
{
// The embedded font files standing in for the machine's fonts.
constexpr const char* mediumFace = "FigtreeMedium_ttf";
constexpr const char* boldFace = "FigtreeBold_ttf";
constexpr const char* sansRegularFace = "LiberationSansRegular_ttf";
constexpr const char* sansBoldFace = "LiberationSansBold_ttf";
constexpr const char* sansItalicFace = "LiberationSansItalic_ttf";

juce::Font fontFrom(const juce::Typeface::Ptr& typeface)
{
    return typeface != nullptr ? juce::Font(typeface) : juce::Font();
}

// Shared by every instance: Liberation Sans is large and never changes.
const juce::Typeface::Ptr& liberationSans(const juce::Font& font)
{
    static const juce::Typeface::Ptr regular = QelLookAndFeel::embeddedTypeface(sansRegularFace);
    static const juce::Typeface::Ptr heavy = QelLookAndFeel::embeddedTypeface(sansBoldFace);
    static const juce::Typeface::Ptr italic = QelLookAndFeel::embeddedTypeface(sansItalicFace);
    if (font.isItalic())
        return italic;
    return font.isBold() ? heavy : regular;
}

// Owns the process-wide default instance until JUCE's shutdown clean-up.
struct DefaultLookAndFeelHolder;
DefaultLookAndFeelHolder* defaultHolder = nullptr;

struct DefaultLookAndFeelHolder : juce::DeletedAtShutdown
{
    QelLookAndFeel lookAndFeel;
    ~DefaultLookAndFeelHolder() override
    {
        juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
        defaultHolder = nullptr;
    }
};
} // namespace

juce::Typeface::Ptr QelLookAndFeel::embeddedTypeface(const char* resourceName)
{
    int size = 0;
    const char* data = BinaryData::getNamedResource(resourceName, size);
    if (data == nullptr || size <= 0)
        return nullptr;
    return juce::Typeface::createSystemTypefaceFor(data, static_cast<size_t>(size));
}

QelLookAndFeel::QelLookAndFeel()
    : mediumFont(fontFrom(embeddedTypeface(mediumFace))), boldFont(fontFrom(embeddedTypeface(boldFace)))
{
}

juce::Font QelLookAndFeel::getAlertWindowMessageFont()
{
    return mediumFont;
}

juce::Font QelLookAndFeel::getAlertWindowFont()
{
    return boldFont;
}

juce::Typeface::Ptr QelLookAndFeel::getTypefaceForFont(const juce::Font& font)
{
    const auto name = font.getTypefaceName();
    const bool defaultSans = name == juce::Font::getDefaultSansSerifFontName();
    // A default face set on this instance (the editor's bold one) wins but
    // for italics, which it cannot draw.
    if (defaultSans && defaultSansTypeface != nullptr && !font.isItalic())
        return defaultSansTypeface;
    if (defaultSans || name == "Arial")
        if (const auto& face = liberationSans(font); face != nullptr)
            return face;
    return juce::LookAndFeel_V4::getTypefaceForFont(font);
}

void QelLookAndFeel::applyEditorColours()
{
    static constexpr std::pair<int, juce::uint32> overrides[] = {
        {juce::Slider::textBoxOutlineColourId, 0x00000000},
        {juce::Slider::rotarySliderFillColourId, 0x00000000},
        {juce::Slider::thumbColourId, 0xffe4f9fe},
        {juce::TextButton::textColourOnId, 0xffcadfff},
        {juce::TextButton::textColourOffId, 0xffa4a6b4},
        {juce::TextButton::buttonOnColourId, 0x00000000},
        {juce::TextButton::buttonColourId, 0x00000000},
        {juce::ComboBox::outlineColourId, 0x00000000},
        {juce::TextEditor::backgroundColourId, 0xff000000},
        {juce::TooltipWindow::outlineColourId, 0xffffffff},
        {juce::TooltipWindow::backgroundColourId, 0xff000000},
    };
    for (const auto& [id, argb] : overrides)
        setColour(id, juce::Colour(argb));
    useEditorDefaultFace();
}

void QelLookAndFeel::useEditorDefaultFace()
{
    defaultSansTypeface = embeddedTypeface(boldFace);
    // JUCE empties its typeface cache on the change: faces looked up from now
    // on come from this instance when it is the default look-and-feel.
    setDefaultSansSerifTypeface(defaultSansTypeface);
}

void QelLookAndFeel::useAsDefaultLookAndFeel()
{
    if (defaultHolder == nullptr)
    {
        defaultHolder = new DefaultLookAndFeelHolder;
        defaultHolder->lookAndFeel.useEditorDefaultFace();
    }
    if (&juce::LookAndFeel::getDefaultLookAndFeel() == &defaultHolder->lookAndFeel)
        return;
    juce::LookAndFeel::setDefaultLookAndFeel(&defaultHolder->lookAndFeel);
    // Faces resolved through the look-and-feel that was the default before.
    juce::Typeface::clearTypefaceCache();
}
