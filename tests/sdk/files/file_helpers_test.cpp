/*
 * Checks the path string helpers against a table of expected parts, and the helpers that touch the
 * disk against real files. The string tests need no file system. The others run in a temporary
 * folder made anew for each test, with names passed as wide strings and compared with what the
 * file system then holds under their UTF-8 form.
 */
#include "sdk/files/file_helpers.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <random>

#include <gtest/gtest.h>

#include "sdk/text/unicode_conversion.h"
#include "tools/test_support/bytes.h"
#include "tools/test_support/case_names.h"

namespace fs = std::filesystem;

namespace
{
// One path with the result expected from each helper. Extensions are expected in lower case and
// without the dot, while the other parts keep their case. folder keeps its closing separator, so
// folder plus fileName leads back to the start of the path.
struct PathCase
{
    const char* name;
    std::wstring path;
    std::wstring extension;        // GetExtension
    std::wstring withoutExtension; // StripExtension
    std::wstring withoutFolder;    // StripPath
    std::wstring fileName;         // decompose_filename
    std::wstring folder;
    // Found by GoogleTest through argument-dependent lookup; failures then show the case name
    // instead of raw bytes.
    friend void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }
};

class PathHelpers : public ::testing::TestWithParam<PathCase> {};

TEST_P(PathHelpers, TakeThePathApart)
{
    const auto& c = GetParam();
    EXPECT_EQ(GetExtension(c.path), c.extension);
    EXPECT_EQ(StripExtension(c.path), c.withoutExtension);
    EXPECT_EQ(StripPath(c.path), c.withoutFolder);

    // Preset to a marker so that parts which should be empty must really be written, not just left
    // alone.
    std::wstring fileName = L"stale", folder = L"stale", extension = L"stale";
    decompose_filename(c.path, fileName, folder, extension);
    EXPECT_EQ(fileName, c.fileName);
    EXPECT_EQ(folder, c.folder);
    EXPECT_EQ(extension, c.extension);
}

TEST_P(PathHelpers, NarrowExtensionMatchesWide)
{
    const auto& c = GetParam();
    EXPECT_EQ(GetExtension(FastUnicode::WStringToUtf8(c.path)), FastUnicode::WStringToUtf8(c.extension));
}

// Both kinds of slash end the search for a dot, so the dot in a/b.c/d yields no extension. The
// exception for a leading dot applies to the first character of the whole path: .hidden has no
// extension, but folder/.hidden has the extension "hidden".
INSTANTIATE_TEST_SUITE_P(
    Cases, PathHelpers,
    ::testing::Values(
        PathCase{"windows_style_upper_case", L"C:/Music/Song.WAV", L"wav", L"C:/Music/Song", L"Song.WAV", L"Song",
                 L"C:/Music/"},
        PathCase{"dot_in_folder_only", L"a/b.c/d", L"", L"a/b.c/d", L"d", L"d", L"a/b.c/"},
        PathCase{"backslash_stops_scan", L"dir.d\\file", L"", L"dir.d\\file", L"file", L"file", L"dir.d\\"},
        // A leading dot is no extension, but StripExtension still cuts there.
        PathCase{"hidden_file", L".hidden", L"", L"", L".hidden", L"", L""},
        PathCase{"hidden_file_in_folder", L"folder/.hidden", L"hidden", L"folder/", L".hidden", L"", L"folder/"},
        PathCase{"trailing_dot", L"name.", L"", L"name", L"name.", L"name", L""},
        PathCase{"preset", L"/Users/x/Presets/My Preset.xmlpreset", L"xmlpreset", L"/Users/x/Presets/My Preset",
                 L"My Preset.xmlpreset", L"My Preset", L"/Users/x/Presets/"},
        PathCase{"bare_name", L"file.TXT", L"txt", L"file", L"file.TXT", L"file", L""},
        PathCase{"last_dot_wins", L"C:\\Presets\\Lead.Tar.GZ", L"gz", L"C:\\Presets\\Lead.Tar", L"Lead.Tar.GZ",
                 L"Lead.Tar", L"C:\\Presets\\"},
        PathCase{"mixed_separators", L"a\\b/c.D", L"d", L"a\\b/c", L"c.D", L"c", L"a\\b/"},
        PathCase{"trailing_separator", L"music/", L"", L"music/", L"", L"", L"music/"},
        PathCase{"no_dot_no_folder", L"README", L"", L"README", L"README", L"README", L""},
        PathCase{"empty", L"", L"", L"", L"", L"", L""}),
    caseName<PathCase>);

// The extension here is a capital E with acute accent (C3 89) followed by X. Only the X changes;
// the accented letter stays a capital.
TEST(PathHelpers, NarrowExtensionKeepsNonAsciiBytes)
{
    // Byte-wise lower-casing leaves the bytes of UTF-8 sequences alone.
    EXPECT_EQ(GetExtension(std::string("Caf\xC3\xA9.\xC3\x89X")), std::string("\xC3\x89") + "x");
    EXPECT_EQ(GetExtension(std::string("Caf\xC3\xA9.OGG")), "ogg");
}

// A fresh folder under the system's temporary folder, removed afterwards.
class TempFolder : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The random number separates processes running at once and the counter separates folders
        // within one process. create_directory returns false for a folder that already exists, so
        // a clash stops the test instead of sharing files.
        static std::atomic<int> counter{0};
        std::random_device seed;
        root = fs::temp_directory_path() /
               ("vt-files-" + std::to_string(seed()) + "-" + std::to_string(counter++));
        ASSERT_TRUE(fs::create_directory(root));
    }

    void TearDown() override
    {
        std::error_code ignored;
        // The overload with an error code does not throw on a file system error, so a failed
        // clean-up cannot fail the test.
        fs::remove_all(root, ignored);
    }

    fs::path write(const std::string& name, const std::string& content)
    {
        const fs::path path = root / name;
        // The stream is a temporary, destroyed at the end of this statement. The file is therefore
        // flushed and closed before the path is returned and read by the test.
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    static std::wstring wide(const fs::path& path) { return FastUnicode::Utf8ToWstring(path.c_str()); }

    fs::path root;
};

TEST_F(TempFolder, FileExists)
{
    const fs::path plain = write("plain.txt", "x");
    const fs::path accented = write("Caf\xC3\xA9 \xE2\x82\xAC.xmlpreset", "x");

    EXPECT_FALSE(FileExists(L""));
    EXPECT_FALSE(FileExists(wide(root / "missing.txt")));
    EXPECT_TRUE(FileExists(wide(plain)));
    // The wide path reaches the file system as UTF-8.
    EXPECT_TRUE(FileExists(wide(root) + L"/Caf\u00e9 \u20ac.xmlpreset"));
}

TEST_F(TempFolder, FileToString)
{
    // Starts with a zero byte, so treating the content as a C string would lose it at once, and
    // holds CR, LF and 0x1A, which text mode may alter on some platforms. The length is 9 + 70000
    // bytes.
    const std::string binary = bytes({0, 1, 0x7F, 0x80, 0xFF, 0, '\r', '\n', 0x1A}) + std::string(70000, 'z');
    const struct
    {
        const char* name;
        fs::path path;
        std::string expected;
    } cases[] = {
        {"missing", root / "missing.bin", ""},
        {"empty", write("empty.bin", ""), ""},
        {"binary_with_zeros", write("binary.bin", binary), binary},
        {"text", write("text.xmlpreset", "<Preset/>\n"), "<Preset/>\n"},
        // A folder opens as a stream but is no file: no bogus size, no read.
        {"folder", root, ""},
    };
    for (const auto& c : cases)
    {
        // The old content must go even when reading fails: a missing file and a folder both leave
        // an empty string.
        std::string out = "stale content";
        FileToString(c.path.string(), out);
        EXPECT_EQ(out, c.expected) << c.name;
    }
}

TEST_F(TempFolder, CreateFolderRecursiveThrowing)
{
    const fs::path nested = root / "a" / "b\xC3\xA9" / "c";
    EXPECT_TRUE(CreateFolderRecursive(wide(root) + L"/a/b\u00e9/c"));
    EXPECT_TRUE(fs::is_directory(nested));

    // False means that nothing was created, which is no error when the folder is already there.
    EXPECT_FALSE(CreateFolderRecursive(wide(nested)));
    EXPECT_FALSE(CreateFolderRecursive(wide(root)));

    const fs::path file = write("file.txt", "x");
    // A regular file in the place of a parent folder is a real failure, and this overload reports
    // it by throwing.
    EXPECT_THROW(CreateFolderRecursive(wide(file / "sub")), fs::filesystem_error);
}

TEST_F(TempFolder, CreateFolderRecursiveReportingErrors)
{
    const fs::path file = write("file.txt", "x");
    // The order matters: "existing" relies on x/y having been made by "new_nested" before it.
    const struct
    {
        const char* name;
        fs::path path;
        bool created;
        bool fails;
    } cases[] = {
        {"new_nested", root / "x" / "y" / "z", true, false},
        {"existing", root / "x" / "y", false, false},
        {"under_a_file", file / "sub" / "deeper", false, true},
        {"is_a_file", file, false, true},
    };
    for (const auto& c : cases)
    {
        // Preset to an error so that the successful cases prove that the function clears it.
        std::error_code error = std::make_error_code(std::errc::interrupted);
        EXPECT_EQ(CreateFolderRecursive(wide(c.path), error), c.created) << c.name;
        // A false result alone is ambiguous: it stands for an existing folder as well as for a
        // failure, and only the error code tells them apart.
        EXPECT_EQ(static_cast<bool>(error), c.fails) << c.name << ": " << error.message();
        if (!c.fails)
        {
            EXPECT_TRUE(fs::is_directory(c.path)) << c.name;
        }
    }
    EXPECT_TRUE(fs::is_regular_file(file));
}
} // namespace
