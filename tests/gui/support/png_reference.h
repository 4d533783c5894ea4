#pragma once
// Renders compared with reference PNGs under tests/data/gui. Every render is
// also written to renders/<name>.png in the test's working folder (the build
// tree), so it can be looked at. With VT_UPDATE_REFERENCES=1 a render replaces
// its reference instead of being compared.

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace vt_test
{
inline std::filesystem::path guiReferenceFolder()
{
    const char* data = std::getenv("VT_TEST_DATA");
    return std::filesystem::path(data != nullptr ? data : "tests/data") / "gui";
}

inline bool writePng(const juce::Image& image, const std::filesystem::path& path)
{
    std::filesystem::create_directories(path.parent_path());
    juce::File file(path.string());
    file.deleteFile();
    juce::FileOutputStream out(file);
    juce::PNGImageFormat png;
    return out.openedOk() && png.writeImageToStream(image, out);
}

// Largest difference of any channel of any pixel, and the mean difference.
struct ImageDifference
{
    int largest = 0;
    double mean = 0.0;
};

inline ImageDifference differenceOf(const juce::Image& a, const juce::Image& b)
{
    ImageDifference d;
    long long total = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt(x, y);
            const auto q = b.getPixelAt(x, y);
            for (int c : {std::abs(p.getAlpha() - q.getAlpha()), std::abs(p.getRed() - q.getRed()),
                          std::abs(p.getGreen() - q.getGreen()), std::abs(p.getBlue() - q.getBlue())})
            {
                d.largest = std::max(d.largest, c);
                total += c;
            }
        }
    const auto count = static_cast<double>(a.getWidth()) * a.getHeight() * 4.0;
    d.mean = count > 0 ? static_cast<double>(total) / count : 0.0;
    return d;
}

// Fails the test when the render differs from its reference by more than the
// tolerance in any pixel channel (and on average by more than a tenth of it).
inline void expectMatchesReference(const juce::Image& render, const std::string& name, int tolerance = 3)
{
    writePng(render, std::filesystem::path("renders") / (name + ".png"));
    const auto reference = guiReferenceFolder() / (name + ".png");
    const char* update = std::getenv("VT_UPDATE_REFERENCES");
    if (update != nullptr && std::string(update) == "1")
    {
        ASSERT_TRUE(writePng(render, reference)) << reference;
        return;
    }
    const auto stored = juce::ImageFileFormat::loadFrom(juce::File(reference.string()));
    ASSERT_TRUE(stored.isValid()) << "no reference " << reference << "; a new render is in renders/" << name << ".png";
    ASSERT_EQ(stored.getWidth(), render.getWidth()) << name;
    ASSERT_EQ(stored.getHeight(), render.getHeight()) << name;
    const auto d = differenceOf(stored, render);
    EXPECT_LE(d.largest, tolerance) << name;
    EXPECT_LE(d.mean, tolerance / 10.0) << name;
}
} // namespace vt_test
