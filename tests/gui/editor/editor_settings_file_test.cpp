// The editor's settings file is outside input: files JUCE must not read are
// set aside whole, and the editor starts from its defaults.
#include "gui/editor/editor_settings_file.h"

#include "gui/support/isolated_settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace
{
// Feeds byte-exact settings files to EditorSettingsFile and checks which it reads and which it
// sets aside as a .bak. A test writes the bytes, drops the shared instance with deleteInstance()
// and lets the next get() load the file afresh; without that step an instance already loaded could
// answer from memory.
std::string contentsOf(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// JUCE's compressed form: "CPRP", then gzip of the value count and the
// zero-terminated key and value bytes.
std::string compressedSettings(const std::string& key, const std::string& value)
{
    juce::MemoryOutputStream out;
    // makeInt() and writeInt() both work in little-endian order, so the letters land in the file
    // as C, P, R, P.
    out.writeInt(static_cast<int>(juce::ByteOrder::makeInt('C', 'P', 'R', 'P')));
    {
        // Leaving the inner scope destroys the compressor, which flushes its remaining output into
        // out before the bytes are taken.
        juce::GZIPCompressorOutputStream zipped(out, 9);
        zipped.writeInt(1);
        zipped.write(key.c_str(), key.size() + 1);
        zipped.write(value.c_str(), value.size() + 1);
    }
    return std::string(static_cast<const char*>(out.getData()), out.getDataSize());
}

class EditorSettings : public vt_test::IsolatedSettings
{
protected:
    void writeSettings(const std::string& bytes)
    {
        std::filesystem::create_directories(settingsPath().parent_path());
        std::ofstream(settingsPath(), std::ios::binary) << bytes;
    }
    std::filesystem::path aside() const { return settingsPath().string() + ".bak"; }
};

TEST_F(EditorSettings, FilesBeyondTheBoundsAreSetAsideAndNotRead)
{
    std::string deep = "<PROPERTIES><VALUE name=\"zoom\" val=\"2\"/>";
    // Stops just short of the bound, so this file has to be refused for something other than its
    // size.
    while (deep.size() + 3 < EditorSettingsFile::maxFileBytes)
        deep += "<a>";
    // The negative count is 00 00 00 80, little-endian for -2147483648. The length of 15 (4 + 4 +
    // 5 + 2) is given because the bytes include zeros, and the literal is split because \0
    // followed by 2 would read as one octal escape.
    const struct
    {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"larger than the bound", compressedSettings("zoom", "2") + std::string(EditorSettingsFile::maxFileBytes, '\0')},
        {"expanding beyond the bound", compressedSettings("zoom", std::string(2 << 20, '2'))},
        {"a key that is not UTF-8", compressedSettings("zo\xc3", "2")},
        {"a negative count", std::string("PROP\x00\x00\x00\x80zoom\0" "2\0", 15)},
        // JUCE's XML reader, tried after the binary forms, is never reached.
        {"XML", "<PROPERTIES><VALUE name=\"zoom\" val=\"2\"/></PROPERTIES>"},
        {"XML nested deep", deep},
        {"XML that JUCE's reader loops on", "<PROPERTIES><?x?>\""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Otherwise a copy left by the previous case could satisfy the check.
        std::filesystem::remove(aside());
        writeSettings(c.bytes);
        EditorSettingsFile::deleteInstance();
        EXPECT_FALSE(EditorSettingsFile::get().containsKey("zoom"));
        EXPECT_EQ(contentsOf(aside()), c.bytes) << "kept whole beside the new file";
        EditorSettingsFile::get().setValue("zoom", 1.5);
        // Dropping the instance again makes the value below come from disk, not memory.
        EditorSettingsFile::deleteInstance();
        EXPECT_EQ(EditorSettingsFile::get().getDoubleValue("zoom"), 1.5) << "a fresh file is written and read";
        EXPECT_EQ(contentsOf(aside()), c.bytes) << "and the one set aside is not overwritten";
    }
}

TEST_F(EditorSettings, FilesInTheFormsTheEditorWritesAreRead)
{
    const struct
    {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"compressed", compressedSettings("zoom", "2")},
        {"plain", std::string("PROP\x01\x00\x00\x00zoom\0" "2\0", 15)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        writeSettings(c.bytes);
        EditorSettingsFile::deleteInstance();
        EXPECT_EQ(EditorSettingsFile::get().getDoubleValue("zoom"), 2.0);
        // Nothing in this loop removes an earlier copy, so neither case may have set one aside.
        EXPECT_FALSE(std::filesystem::exists(aside()));
    }
}
} // namespace
