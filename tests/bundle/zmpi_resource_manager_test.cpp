// Resource names resolved to URIs, and URIs opened as files.

#include "bundle/zmpi_resource_manager.h"

#include "bundle/bundle_info.h"
#include "sdk/text/conversion.h"
#include "tools/test_support/scoped_environment.h"

#include <gtest/gtest.h>

#include <fstream>

namespace
{
// Receives the string that FindResourceU hands back. Built with false it refuses every interface,
// which plays a caller whose object is no string.
class ResultText : public zmpi::IString
{
public:
    explicit ResultText(bool answers = true) : answers_(answers) {}
    // The output is cleared first, so a refusal leaves null. The cast gives the address of the
    // IString part, the one a caller will use through the void pointer.
    int32_t queryInterface(const zmpi::MpGuid& iid, void** out) override
    {
        *out = nullptr;
        if (!answers_ || iid != zmpi::MP_IID_RETURNSTRING)
            return zmpi::MP_NOSUPPORT;
        *out = static_cast<zmpi::IString*>(this);
        return zmpi::MP_OK;
    }
    // The object lives on the test's stack, so the counts are constants and release never deletes
    // it.
    int32_t addRef() override { return 1; }
    int32_t release() override { return 1; }
    int32_t setData(const char* data, int32_t size) override
    {
        // Copies exactly the given number of bytes and does not look for a terminator.
        text.assign(data, static_cast<size_t>(size));
        return 0;
    }
    int32_t getSize() override { return static_cast<int32_t>(text.size()); }
    const char* getData() override { return text.c_str(); }

    // The start value tells "never written" from "written as empty": a failed lookup sets an empty
    // string, while a refused interface leaves this text.
    std::string text = "untouched";

private:
    bool answers_;
};

// The pointer starts as a non-null dummy, so a failed open passes only if OpenUri itself sets it
// to null. The caller releases the file it gets.
zmpi::IProtectedFile2* open(const std::string& uri, int32_t* result = nullptr)
{
    zmpi::IProtectedFile2* file = reinterpret_cast<zmpi::IProtectedFile2*>(0x1);
    const int32_t r = ZmpiResourceManager::Instance()->OpenUri(uri.c_str(), &file);
    if (result)
        *result = r;
    return file;
}

TEST(ResourceManager, EmbeddedResourcesOpenAsMemoryFilesAndOtherUrisAsPaths)
{
    int32_t result = -1;
    zmpi::IProtectedFile2* file = open("res://parameters.zv.xml", &result);
    ASSERT_EQ(result, 0);
    int64_t size = 0;
    file->getSize(&size);
    // The size must match the embedded resource's own. The check above zero keeps two empty
    // results from passing as equal.
    EXPECT_EQ(size, static_cast<int64_t>(BundleInfo::instance().getResource("parameters.zv.xml").size()));
    EXPECT_GT(size, 0);
    file->release();

    file = open("res://no such resource", &result);
    ASSERT_EQ(result, 0);
    file->getSize(&size);
    EXPECT_EQ(size, 0) << "an unknown resource is an empty file";
    file->release();

    // Taken as a path, this names no file, so the open fails instead of finding the resource.
    EXPECT_EQ(open("xres://parameters.zv.xml", &result), nullptr) << "the prefix counts only at the start";
    EXPECT_EQ(result, -1);

    vt_test::TemporaryFolder folder;
    std::ofstream(folder.file("a.bin"), std::ios::binary) << "abc";
    file = open(folder.file("a.bin"), &result);
    ASSERT_EQ(result, 0);
    char bytes[8] = {};
    int64_t read = 0;
    // Asks for 8 bytes of a 3-byte file: the count that comes back, not the buffer size, says how
    // much is valid.
    file->read(bytes, sizeof(bytes), &read);
    EXPECT_EQ(std::string(bytes, static_cast<size_t>(read)), "abc");
    file->release();
}

TEST(ResourceManager, MemoryFilesReadAndSeekInsideTheirBytes)
{
    auto* file = new ProtectedMemFile2("0123456789abcdefghijklmnopqrst");  // 30 bytes
    int64_t position = -1;
    ASSERT_EQ(file->seek(20, 0, &position), 0);
    EXPECT_EQ(position, 20);
    char buffer[100];
    int64_t read = -1;
    EXPECT_EQ(file->read(buffer, 100, &read), 0);
    // From position 20 of 30 bytes, 10 are left, though 100 were asked for.
    EXPECT_EQ(read, 10);
    EXPECT_EQ(std::string(buffer, 10), "klmnopqrst");
    // Reading at the end is no error: it succeeds with a count of 0.
    EXPECT_EQ(file->read(buffer, 100, &read), 0);
    EXPECT_EQ(read, 0);

    // Origin 0 is the start, 1 the current position and 2 the end. The rows build on each other:
    // after the reads the position is 30, so -5 from there gives 25, then -30 from the end gives
    // 0, then 3. The refused rows leave it at 3.
    const struct
    {
        int64_t offset;
        int32_t origin;
        int32_t result;
        int64_t position;
    } seeks[] = {
        {-5, 1, 0, 25}, {-30, 2, 0, 0}, {3, 1, 0, 3}, {31, 0, -1, 3}, {-1, 0, -1, 3}, {1, 2, -1, 3}, {0, 3, -1, 3},
    };
    for (const auto& s : seeks)
    {
        position = -1;
        EXPECT_EQ(file->seek(s.offset, s.origin, &position), s.result) << s.offset << " from " << s.origin;
        int64_t now = -1;
        // Moving by 0 from the current position reports it without changing it, also after a
        // refused seek.
        file->seek(0, 1, &now);
        EXPECT_EQ(now, s.position) << s.offset << " from " << s.origin;
    }

    void* face = nullptr;
    EXPECT_EQ(file->queryInterface(zmpi::MP_IID_PROTECTED_FILE2, &face), 0);
    EXPECT_EQ(face, file);
    // The successful query added a reference, so one is left here. The refused query below adds
    // none, and the last release returns 0.
    EXPECT_EQ(file->release(), 1);
    EXPECT_EQ(file->queryInterface(zmpi::MP_IID_RETURNSTRING, &face), zmpi::MP_NOSUPPORT);
    EXPECT_EQ(face, nullptr);
    EXPECT_EQ(file->release(), 0);
}

TEST(ResourceManager, NamesResolveThroughTheirTypeFolderAndExtensions)
{
    ZmpiResourceManager& manager = *ZmpiResourceManager::Instance();
    // The manager is one shared instance, so its folders are saved here and put back at the end.
    // The checks between are EXPECT, which goes on after a failure and so reaches the restoring
    // lines.
    const std::wstring images = manager.resourceFolder(ZmpiResourceType::Image);
    const std::wstring audio = manager.resourceFolder(ZmpiResourceType::Audio);
    vt_test::TemporaryFolder folder;
    manager.setResourceFolder(ZmpiResourceType::Image, Utf8ToWstring(folder.string()));
    manager.setResourceFolder(ZmpiResourceType::Audio, Utf8ToWstring(folder.string()));
    std::ofstream(folder.file("default__knob.png")) << "png";
    std::ofstream(folder.file("loop.wav")) << "wav";

    // "knob.svg" finds default__knob.png, with a prefix and another extension. A type may also be
    // an extension, as "png" is. "loop" as an Image finds nothing although loop.wav is in the same
    // folder.
    const struct
    {
        const char* name;
        const char* type;
        int32_t result;
        std::string uri;
    } cases[] = {
        {"knob.svg", "Image", 0, folder.file("default__knob.png")},
        {"loop.mp3", "Audio", 0, folder.file("loop.wav")},
        {"missing.png", "Image", -1, ""},
        {"knob", "png", 0, folder.file("default__knob.png")},
        {"loop", "Image", -1, ""},
    };
    for (const auto& c : cases)
    {
        ResultText text;
        EXPECT_EQ(manager.FindResourceU(1, "skin", c.name, c.type, &text), c.result) << c.name;
        EXPECT_EQ(text.text, c.uri) << c.name;
    }

    ResultText notAString(false);
    // The image exists, so -2 comes from the refused string interface and differs from the -1 of a
    // missing file.
    EXPECT_EQ(manager.FindResourceU(1, "skin", "knob.png", "Image", &notAString), -2);
    EXPECT_EQ(notAString.text, "untouched");

    manager.setResourceFolder(ZmpiResourceType::Image, images);
    manager.setResourceFolder(ZmpiResourceType::Audio, audio);
}
} // namespace
