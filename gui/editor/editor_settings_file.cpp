#include "gui/editor/editor_settings_file.h"

#include "platform/user_folders.h"
#include "sdk/logger/logger.h"
#include "sdk/text/unicode_conversion.h"

#include <algorithm>
#include <string_view>

JUCE_IMPLEMENT_SINGLETON(EditorSettingsFile)

namespace
{
// JUCE's markers of its binary forms ("PROP" plain, "CPRP" compressed).
constexpr int kPlainMagic = static_cast<int>(juce::ByteOrder::makeInt('P', 'R', 'O', 'P'));
constexpr int kCompressedMagic = static_cast<int>(juce::ByteOrder::makeInt('C', 'P', 'R', 'P'));

// The compressed data after the marker expanded; false when it would take
// more than `limit` bytes.
bool expandWithin(const juce::MemoryBlock& bytes, int64_t limit, juce::MemoryBlock& expanded)
{
    juce::MemoryInputStream compressed(static_cast<const char*>(bytes.getData()) + 4, bytes.getSize() - 4, false);
    juce::GZIPDecompressorInputStream stream(compressed);
    juce::MemoryOutputStream out(expanded, false);
    char buffer[4096];
    for (;;)
    {
        const int read = stream.read(buffer, sizeof(buffer));
        if (read <= 0)
            return true;
        if (static_cast<int64_t>(out.getDataSize()) + read > limit)
            return false;
        out.write(buffer, static_cast<size_t>(read));
    }
}

// The binary forms hold a count, then zero-terminated UTF-8 keys and values.
// JUCE reads malformed UTF-8 into text it writes back in another length,
// which shifts every key and value after it: only well-formed text is read.
bool textsAreUtf8(const char* data, size_t size)
{
    std::string_view rest(data, size);
    while (!rest.empty())
    {
        const size_t end = std::min(rest.find('\0'), rest.size());
        if (!FastUnicode::isWellFormedUtf8(rest.substr(0, end)))
            return false;
        rest.remove_prefix(std::min(end + 1, rest.size()));
    }
    return true;
}
} // namespace

juce::PropertiesFile::Options EditorSettingsFile::options()
{
    juce::PropertiesFile::Options o;
    o.applicationName = "Volumetra";
    o.filenameSuffix = ".settings";
    o.osxLibrarySubFolder = "Application Support";
    o.commonToAllUsers = false;
    o.ignoreCaseOfKeyNames = false;
    o.doNotSave = false;
    o.millisecondsBeforeSaving = 0;
    o.storageFormat = juce::PropertiesFile::storeAsCompressedBinary;
    o.processLock = nullptr;
    // JUCE on Linux puts the folder under the home folder and ignores the
    // library subfolder; an absolute folder name takes it to the config folder.
    const auto config = platform::preferencesFolder();
    if (config.empty())
        o.doNotSave = true; // no home: never write at the file-system root
    o.folderName = juce::String::fromUTF8(config.c_str()) + "/Qel Audio/Volumetra";
    return o;
}

juce::String EditorSettingsFile::refusalOf(const juce::File& file)
{
    if (!file.existsAsFile())
        return {};
    if (file.getSize() > maxFileBytes)
        return "larger than " + juce::String(maxFileBytes) + " bytes";
    juce::MemoryBlock bytes;
    if (!file.loadFileAsData(bytes))
        return "unreadable";
    const int magic = bytes.getSize() >= 4 ? static_cast<int>(juce::ByteOrder::littleEndianInt(bytes.getData())) : 0;
    // JUCE would try its XML form next, whose reader recurses per element and
    // loops for good on some malformed text: the editor never writes it.
    if (magic != kCompressedMagic && magic != kPlainMagic)
        return "not in the binary form the editor writes";

    juce::MemoryBlock expanded;
    if (magic == kPlainMagic)
        expanded.append(static_cast<const char*>(bytes.getData()) + 4, bytes.getSize() - 4);
    else if (!expandWithin(bytes, maxExpandedBytes, expanded))
        return "expands beyond " + juce::String(maxExpandedBytes) + " bytes";
    // JUCE counts the values down past the lowest int for a negative count.
    if (expanded.getSize() >= 4 && static_cast<int>(juce::ByteOrder::littleEndianInt(expanded.getData())) < 0)
        return "a negative count of values";
    const size_t counted = std::min<size_t>(expanded.getSize(), 4);
    if (!textsAreUtf8(static_cast<const char*>(expanded.getData()) + counted, expanded.getSize() - counted))
        return "holds text that is not UTF-8";
    return {};
}

juce::File EditorSettingsFile::checkedFile()
{
    const juce::File file = options().getDefaultFile();
    const juce::String refusal = refusalOf(file);
    if (refusal.isEmpty())
        return file;
    // Kept for the user, never read and never overwritten by the next save.
    const juce::File aside = file.getSiblingFile(file.getFileName() + ".bak");
    const bool moved = file.moveFileTo(aside);
    zv_logger::log(("EditorSettingsFile: " + file.getFullPathName() + " " + refusal +
                    (moved ? ", set aside as " + aside.getFileName() : ", neither read nor written") + "\n")
                       .toStdString());
    // No file at all when it could not be moved: nothing read, nothing saved.
    return moved ? file : juce::File();
}

EditorSettingsFile::EditorSettingsFile() : juce::PropertiesFile(checkedFile(), options()) {}

EditorSettingsFile::~EditorSettingsFile()
{
    clearSingletonInstance();
}

EditorSettingsFile& EditorSettingsFile::get()
{
    return *getInstance();
}
