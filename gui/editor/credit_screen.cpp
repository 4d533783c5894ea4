/*
 * Builds, paints and lays out the about screen. The constructor gives the buttons their icons,
 * links and zoom steps, `paint` draws the layer, the strip and the version text under them, and
 * `resized` places them on a grid and then decides which sizes the monitor can hold. A size click
 * goes straight to the editor's zoom, while closing merely hides the screen, so its state survives
 * until it is shown again.
 */
#include "gui/editor/credit_screen.h"

#include "gui/editor/qel_editor.h"

#include <algorithm>

namespace
{
const juce::String productName = "Volumetra";
// The size row: its strip at the top of the screen, and the frames of its
// buttons, which sit on an opaque fill.
constexpr int sizeRowTop = 2;
constexpr int sizeRowHeight = 60;
const juce::Colour sizeFrameColour(0xff5a6372);
} // namespace

juce::File CreditScreen::userGuideFile(const juce::File& binary)
{
    const juce::String name = productName + "UserGuide.pdf";
    if (binary.isDirectory())
        return binary.getChildFile("Contents").getChildFile("Resources").getChildFile(name);
    // Two levels up from the binary: for `X/Contents/MacOS/bin` this is `X/Contents`, so the guide
    // is expected in `X/Contents/Resources`. Whether the file exists is not checked.
    const auto contents = binary.getParentDirectory().getParentDirectory();
    if (contents.getFileName() == "Contents")
        return contents.getChildFile("Resources").getChildFile(name);
    return binary.getSiblingFile(name);
}

// The editor may be null: no size is then preselected, and a click on one changes no zoom.
CreditScreen::CreditScreen(QelEditor* editor_) : editor(editor_)
{
    supportButton.setSvg("support_icon_svg");
    userGuideButton.setSvg("user_guide_icon_svg");
    updatesButton.setSvg("updates_icon_svg");
    productLogo.addSvg("product_logo_svg", juce::Colour(0xffffffff), 0);
    productLogo.addSvg("product_logo_l2_svg", juce::Colour(0xff4782c8), 6);
    makerLogo.addSvg("qel_full_logo_svg", juce::Colour(0xffffffff), 0);
    closeButton.setSvg("close_icon_svg");

    supportButton.onClick = [] { juce::URL(supportAddress).launchInDefaultBrowser(); };
    // JUCE returns the bundle folder here on macOS and the binary itself on Windows and Linux,
    // hence the separate cases in `userGuideFile`.
    userGuideButton.onClick = [] {
        // A file URL escapes what a plain "file:" + path would not (blanks).
        juce::URL(userGuideFile(juce::File::getSpecialLocation(juce::File::currentApplicationFile)))
            .launchInDefaultBrowser();
    };
    updatesButton.onClick = [name = productName] {
        juce::URL(webPagesBase + name.toLowerCase() + "-version-history").launchInDefaultBrowser();
    };
    closeButton.onClick = [this] { setVisible(false); };

    for (juce::Component* c : std::initializer_list<juce::Component*>{&supportButton, &userGuideButton, &updatesButton,
                                                                      &productLogo, &makerLogo, &closeButton})
        addAndMakeVisible(c);

    static const char* const texts[] = {"GUI SIZE", "50%", "75%", "100%", "125%", "150%", "200%"};
    for (size_t i = 0; i < sizeButtons.size(); ++i)
    {
        auto& b = sizeButtons[i];
        addAndMakeVisible(b);
        b.setButtonText(texts[i]);
        b.setRadioGroupId(1);
        b.setClickingTogglesState(true);
        if (i >= 1)
        {
            b.disabledTextColour = juce::Colour(0xff550000);
            // Framed buttons after the row's title.
            b.setColour(juce::ComboBox::outlineColourId, sizeFrameColour);
            b.setColour(juce::TextButton::buttonColourId, juce::Colours::black);
            b.setColour(juce::TextButton::buttonOnColourId, juce::Colours::black);
        }
        // At zoom 1.0 both the title (index 0) and "100%" (index 3) match; they share a radio
        // group, so switching on the later one switches the title off. No notification is sent, so
        // building the screen does not set the zoom.
        if (editor != nullptr && editor->getZoom() == scaleFactors[i])
            b.setToggleState(true, juce::dontSendNotification);
        b.onClick = [this, i] {
            if (editor != nullptr)
                editor->setZoom(scaleFactors[i]);
        };
    }
    sizeButtons[0].setEnabled(false);
}

void CreditScreen::mouseUp(const juce::MouseEvent&)
{
    setVisible(false);
}

void CreditScreen::paint(juce::Graphics& g)
{
    const int W = getWidth(), H = getHeight();
    g.fillAll(juce::Colour(0xe6000000));
    // The header lies under the size row: nothing of it shows between the
    // size buttons.
    g.setColour(juce::Colours::black);
    g.fillRect(0, 0, W, std::min(sizeRowTop + sizeRowHeight, H));
    g.setColour(juce::Colours::white);
    g.setFont(juce::Font("Arial", "Regular", 18.0f));
    // Both limits keep the text box inside a low screen: with H = 200 it is 20 high instead of 50,
    // with H = 100 it is empty.
    const int top = std::min(180, H);
    g.drawText(juce::String("Version ") + JucePlugin_VersionString, juce::Rectangle<int>(0, top, W, std::min(50, H - top)),
               juce::Justification::centred, true);
}

void CreditScreen::resized()
{
    const int W = getWidth(), H = getHeight();
    const int q = W / 4, s = H / 7;

    auto area = getLocalBounds();
    area.removeFromTop(sizeRowTop);
    auto row = area.removeFromTop(std::min(sizeRowHeight, area.getHeight()));
    // Example for W = 1400: q is 350, so the row keeps 700 of the width and 60 - 28 = 32 of the
    // height; each cell is 100 wide and its button 96 by 28.
    row = row.reduced(q, 14);
    const int b = row.getWidth() / 7;
    for (auto& button : sizeButtons)
    {
        auto cell = row.removeFromLeft(std::min(b, row.getWidth()));
        button.setBounds(cell.getX() + 2, cell.getY() + 2, std::max(0, cell.getWidth() - 4),
                         std::max(0, cell.getHeight() - 4));
    }

    // Positions are a grid point less half the component's size, as 2 * q - 220 for a logo 440
    // wide; change both together. The close button alone has a fixed corner.
    productLogo.setBounds(2 * q - 220, (3 * s) / 2 - 40, 440, 80);
    makerLogo.setBounds(2 * q - 155, 6 * s - 25, 310, 50);
    supportButton.setBounds(q - 80, 4 * s - 40, 160, 80);
    userGuideButton.setBounds(2 * q - 80, 4 * s - 40, 160, 80);
    updatesButton.setBounds(3 * q - 80, 4 * s - 40, 160, 80);
    closeButton.setBounds(16, 16, 28, 28);

    const auto monitor = editor != nullptr ? editor->monitorAreaFor(*this) : getParentMonitorArea();
    // The largest zoom that leaves a tenth to spare. For a 1000 by 500 screen on a 1920 by 1080
    // monitor it is min(1.75, 1.96) = 1.75, so 150% fits and 200% does not. Without an area the
    // result is 0, which fits no size and avoids a division by zero.
    const double f = W > 0 && H > 0 ? std::min(monitor.getWidth() / (1.1 * W), monitor.getHeight() / (1.1 * H)) : 0.0;
    for (size_t i = 0; i < sizeButtons.size(); ++i)
    {
        auto& button = sizeButtons[i];
        const bool fits = f > scaleFactors[i];
        button.setEnabled(fits);
        if (fits)
        {
            button.setTooltip("Editor Scaling\nChoose between different sizes of the plugin editor.");
            // A size that fits again loses the red of an earlier layout.
            button.removeColour(juce::TextButton::textColourOffId);
        }
        else
        {
            button.setTooltip("Too Big\nCannot exceed monitor resolution.");
            button.setColour(juce::TextButton::textColourOffId, juce::Colour(0xffff0000));
        }
    }
}
