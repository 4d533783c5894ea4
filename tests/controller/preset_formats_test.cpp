/*
 * Checks reading and writing of presets in the Audio Unit and VST 3 file formats, plus the file
 * helpers beneath them. The round-trip tests write a preset into a temporary folder and compare
 * what is read back byte for byte. The refusal tests hand the readers contents put together here,
 * plists from string pieces and VST 3 images from vstFile. An empty string is how the readers
 * report failure, whether a file is missing, damaged, too large or of an unknown extension.
 */
#include "controller/preset_files/au_preset_util.h"
#include "controller/preset_files/preset_file_io.h"
#include "controller/preset_files/vst_preset_util.h"
#include "sdk/text/conversion.h"
#include "tools/test_support/scoped_environment.h"

#include <gtest/gtest.h>

#include <tinyxml2.h>

#include <cstring>
#include <fstream>

namespace
{
using vt_test::TemporaryFolder;

// The bare && and << make this text ill-formed as XML, and it holds an entity as well, so it
// survives only if the formats carry it as plain text without parsing or tidying it.
const std::string kXml = "<?xml version=\"1.0\"?>\n<Preset name=\"A&amp;B\">\n<Param id=\"1\" val=\"&&x<<y>>\"/></Preset>";

void writeBytes(const std::string& path, const std::string& bytes)
{
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file, so a reader can open it straight afterwards.
    std::ofstream(path, std::ios::binary) << bytes;
}

// Gives the low `width` bytes of a value, least significant first: little(48, 8) is the byte 0x30
// followed by seven zero bytes. The width must not exceed 8, since shifting a 64-bit value by 64
// is undefined.
std::string little(uint64_t value, int width)
{
    std::string bytes;
    for (int i = 0; i < width; ++i)
        bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
    return bytes;
}

// A file of the published layout built here byte by byte: header, one
// component state holding `length` and `xml`, the list with `entries`.
std::string vstFile(const std::string& xml, uint64_t length, uint64_t listOffset, uint64_t chunkSize)
{
    // The header takes 4 + 4 + 32 + 8 = 48 bytes, so the component state starts at offset 48, the
    // value stored in its list entry below.
    std::string bytes = "VST3" + little(1, 4) + std::string(32, 'A') + little(listOffset, 8);
    // The length is written as given and not taken from xml, which lets a test claim more bytes
    // than there are.
    bytes += little(length, 4) + xml;
    bytes += "List" + little(1, 4) + "Comp" + little(48, 8) + little(chunkSize, 8);
    return bytes;
}

TEST(AuPresetFile, EscapedTextReadsBackExactly)
{
    TemporaryFolder folder;
    const std::wstring path = Utf8ToWstring(folder.file("Loud && <<Clear>>.aupreset"));
    ASSERT_TRUE(AuPresetUtil::WritePreset(path, "Loud && <<Clear>>", "aufx", "QelA", "Vt01", kXml));

    EXPECT_EQ(AuPresetUtil::ReadPreset(path), kXml);
    std::ifstream in(WStringToUtf8(path), std::ios::binary);
    const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(file.find("\t<string>Loud &amp;&amp; &lt;&lt;Clear&gt;&gt;</string>\n"), std::string::npos);
    EXPECT_NE(file.find("&amp;amp;"), std::string::npos) << "an entity already in the text is escaped once more";
    EXPECT_EQ(file.back(), '>') << "no line feed after the last line";
    tinyxml2::XMLDocument document;
    EXPECT_EQ(document.Parse(file.data(), file.size()), tinyxml2::XML_SUCCESS);
    // 'aufx' = 0x61756678, 'QelA' = 0x51656C41, 'Vt01' = 0x56743031.
    EXPECT_NE(file.find("<integer>1635083896</integer>"), std::string::npos);
    EXPECT_NE(file.find("<integer>1365601345</integer>"), std::string::npos);
    EXPECT_NE(file.find("<integer>1450455089</integer>"), std::string::npos);
}

// An XML parser turns a literal CR LF or a lone CR into one line feed, so both survive only if the
// writer encodes the carriage returns.
TEST(AuPresetFile, CarriageReturnsReadBackAsThemselves)
{
    TemporaryFolder folder;
    const std::wstring path = Utf8ToWstring(folder.file("lines.aupreset"));
    const std::string text = "<Preset name=\"a\r\nb\rc\"/>\r\n";
    ASSERT_TRUE(AuPresetUtil::WritePreset(path, "a\rb", "aufx", "QelA", "Vt01", text));
    EXPECT_EQ(AuPresetUtil::ReadPreset(path), text);
}

TEST(AuPresetFile, CodesShorterThanFourCharactersArePadded)
{
    EXPECT_EQ(AuPresetUtil::fourCharCode("aufx"), 0x61756678u);
    // Padding is done with spaces (0x20) on the right; characters after the fourth are ignored.
    EXPECT_EQ(AuPresetUtil::fourCharCode("ab"), 0x61622020u);
    EXPECT_EQ(AuPresetUtil::fourCharCode(""), 0x20202020u);
    EXPECT_EQ(AuPresetUtil::fourCharCode("abcdef"), 0x61626364u);
}

// Only the string that belongs to the ZVPRESET key counts. Another kind of element before it is
// skipped, but a further key ends the search, so the string of the name entry is not mistaken for
// the preset.
TEST(AuPresetFile, TheStringAfterTheKeyIsFoundAndAnythingElseGivesNothing)
{
    TemporaryFolder folder;
    const std::string head = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>";
    const struct
    {
        const char* what;
        std::string content;
        std::string expected;
    } cases[] = {
        {"data between key and string", head + "<key>ZVPRESET</key><data>AA</data><string>x&lt;y</string></dict></plist>",
         "x<y"},
        {"key after other entries", head + "<key>name</key><string>n</string><key>ZVPRESET</key><string>p</string></dict></plist>",
         "p"},
        {"no ZVPRESET", head + "<key>name</key><string>n</string></dict></plist>", ""},
        {"a later key in between", head + "<key>ZVPRESET</key><key>name</key><string>n</string></dict></plist>", ""},
        {"not XML", "plain text", ""},
        {"no dict", "<plist/>", ""},
    };
    for (const auto& c : cases)
    {
        const std::string path = folder.file("case.aupreset");
        writeBytes(path, c.content);
        EXPECT_EQ(AuPresetUtil::ReadPreset(Utf8ToWstring(path)), c.expected) << c.what;
    }
    EXPECT_EQ(AuPresetUtil::ReadPreset(Utf8ToWstring(folder.file("missing.aupreset"))), "");
}

TEST(VstPresetFile, WrittenFileReadsBackWithItsCategory)
{
    TemporaryFolder folder;
    const std::wstring path = Utf8ToWstring(folder.file("My Preset.VSTPRESET"));
    ASSERT_TRUE(VstPresetUtil::WritePreset(path, "Mastering", "Qel Audio", "Volumetra",
                                           "{0123ABCD-4567-89EF-0123-456789ABCDEF}", kXml));
    std::string category;
    EXPECT_EQ(VstPresetUtil::ReadPreset(path, &category), kXml);
    EXPECT_EQ(category, "Mastering");
    EXPECT_EQ(NativePresetUtil::ReadAnyFormat(path), kXml) << "the extension is compared lower-cased";

    // The header carries the class id as 32 hex digits.
    const std::string bytes = readPresetFile(WStringToUtf8(path));
    EXPECT_EQ(bytes.substr(0, 8), "VST3" + little(1, 4));
    EXPECT_EQ(bytes.substr(8, 32), "0123ABCD456789EF0123456789ABCDEF");

    const std::wstring plain = Utf8ToWstring(folder.file("archive.tar.vstpreset"));
    ASSERT_TRUE(VstPresetUtil::WritePreset(plain, "", "Qel Audio", "Volumetra", VstPresetUtil::generateUUid(), kXml));
    // A marker value shows whether ReadPreset touches the output argument; it has to stay as it is
    // when no category is found.
    category = "kept";
    EXPECT_EQ(VstPresetUtil::ReadPreset(plain, &category), kXml);
    EXPECT_EQ(category, "kept") << "no MusicalCategory item without a category";

    const std::wstring empty = Utf8ToWstring(folder.file("empty.vstpreset"));
    // Writing an empty preset succeeds, so the empty result below is no write failure, and the
    // category passed here is not handed out on reading.
    ASSERT_TRUE(VstPresetUtil::WritePreset(empty, "Mastering", "Qel Audio", "Volumetra", VstPresetUtil::generateUUid(), ""));
    EXPECT_EQ(VstPresetUtil::ReadPreset(empty, &category), "");
    EXPECT_EQ(category, "kept") << "a file that holds no preset gives no category either";
    EXPECT_FALSE(VstPresetUtil::WritePreset(plain, "", "", "", "not a class id", kXml));
}

TEST(VstPresetFile, TruncatedOrLyingFilesAreRefused)
{
    const std::string xml = "<Preset/>";
    // With the 9 bytes of this text the list starts at 48 + 4 + 9 = 61, and the chunk covers the
    // length field and the text, 13 bytes.
    const uint64_t list = 48 + 4 + xml.size();
    const std::string good = vstFile(xml, xml.size(), list, 4 + xml.size());
    ASSERT_EQ(VstPresetUtil::ReadPresetBytes(good, nullptr), xml);

    // Cuts the 89-byte file at every shorter length, so header, text and list entry are each
    // broken off part way.
    for (size_t size = 0; size < good.size(); ++size)
        EXPECT_EQ(VstPresetUtil::ReadPresetBytes(good.substr(0, size), nullptr), "") << "cut at " << size;

    // The wrapping size is 2^64 - 11: added to the offset 48 it overflows to 37, which would pass
    // a plain check of the sum against the file size. The list offset of 8 does lie inside the
    // file, but within the 48 bytes of the header.
    const struct
    {
        const char* what;
        std::string bytes;
    } lying[] = {
        {"XML length beyond the chunk", vstFile(xml, xml.size() + 1, list, 4 + xml.size())},
        {"XML length of 4 GiB", vstFile(xml, 0xffffffffu, list, 4 + xml.size())},
        {"chunk beyond the file", vstFile(xml, xml.size(), list, 1000)},
        {"chunk size wrapping around", vstFile(xml, xml.size(), list, ~uint64_t{0} - 10)},
        {"list offset beyond the file", vstFile(xml, xml.size(), 5000, 4 + xml.size())},
        {"list offset inside the header", vstFile(xml, xml.size(), 8, 4 + xml.size())},
        {"empty component state", vstFile("", 0, 52, 4)},
        {"wrong magic", "VST2" + good.substr(4)},
    };
    for (const auto& c : lying)
        EXPECT_EQ(VstPresetUtil::ReadPresetBytes(c.bytes, nullptr), "") << c.what;

    std::string manyEntries = good;
    // The entry count follows the four bytes of "List", so it sits at offset 61 + 4 = 65.
    manyEntries.replace(list + 4, 4, little(0x7fffffff, 4));
    EXPECT_EQ(VstPresetUtil::ReadPresetBytes(manyEntries, nullptr), "") << "more list entries than the file holds";
}

TEST(NativePresetFile, TheReaderFollowsTheExtension)
{
    TemporaryFolder folder;
    const std::string au = folder.file("Warm.AUPRESET");
    ASSERT_TRUE(AuPresetUtil::WritePreset(Utf8ToWstring(au), "Warm", "aufx", "QelA", "Vt01", kXml));
    EXPECT_EQ(NativePresetUtil::ReadAnyFormat(Utf8ToWstring(au)), kXml);

    // Both files hold readable text, so the empty results come from the file name alone.
    writeBytes(folder.file("nodot"), kXml);
    writeBytes(folder.file("plain.xmlpreset"), kXml);
    EXPECT_EQ(NativePresetUtil::ReadAnyFormat(Utf8ToWstring(folder.file("nodot"))), "");
    EXPECT_EQ(NativePresetUtil::ReadAnyFormat(Utf8ToWstring(folder.file("plain.xmlpreset"))), "");
}

TEST(PresetFileWrites, NewFilesNeverReplaceAndReplacingWritesLeaveNoTemporary)
{
    TemporaryFolder folder;
    const std::string path = folder.file("p.xmlpreset");
    EXPECT_TRUE(writeNewFile(path, "first"));
    EXPECT_FALSE(writeNewFile(path, "second"));
    EXPECT_EQ(readPresetFile(path), "first");
    EXPECT_TRUE(writeFileReplacing(path, "third"));
    EXPECT_EQ(readPresetFile(path), "third");
    EXPECT_FALSE(std::filesystem::exists(path + ".part"));
    // "third" has 5 bytes, one over the bound of 4; the result is empty and not a shortened text.
    EXPECT_EQ(readPresetFile(path, 4), "") << "larger than the bound";
    EXPECT_EQ(readPresetFile(folder.string()), "") << "a folder";
}
} // namespace
