/*
 * Converts between preset XML and the bytes of a VST 3 preset file. Loading runs from
 * ReadAnyFormat, which picks a reader by extension, through ReadPreset to ReadPresetBytes, which
 * finds the chunk list, then the component chunk, then the XML in it. WritePreset works out sizes
 * first, builds the file in memory and writes it in one call. The functions share no state, and
 * failure shows as an empty string or false.
 */
#include "controller/preset_files/vst_preset_util.h"

#include "controller/preset_files/au_preset_util.h"
#include "controller/preset_files/preset_file_io.h"
#include "sdk/text/conversion.h"

#include <tinyxml2.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace VstPresetUtil
{
namespace
{
constexpr size_t headerSize = 48;
constexpr size_t classIdSize = 32;
// An entry is 4 bytes of id, 8 of offset and 8 of size, hence the reads at +4 and +12 below.
constexpr size_t listEntrySize = 20;

// Nothing is checked here: the caller must know that at + width lies within bytes. The cast to
// unsigned char keeps bytes from 0x80 up from being sign-extended over higher bits. Bytes 2C 01 00
// 00 give 0x2C + (0x01 << 8) = 300.
uint64_t readLittle(const std::string& bytes, size_t at, size_t width)
{
    uint64_t value = 0;
    for (size_t i = 0; i < width; ++i)
        value |= uint64_t{static_cast<unsigned char>(bytes[at + i])} << (8 * i);
    return value;
}

void appendLittle(std::string& bytes, uint64_t value, size_t width)
{
    for (size_t i = 0; i < width; ++i)
        bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

struct Chunk
{
    uint64_t offset = 0;
    uint64_t size = 0;
    bool found = false;
};

// 32 upper-case hex digits, or empty when the text is no class id.
std::string classIdDigits(const std::string& registryForm)
{
    // Braces and dashes are dropped wherever they stand, so 32 bare digits pass too.
    std::string digits;
    for (const char c : registryForm)
    {
        if (c == '{' || c == '}' || c == '-')
            continue;
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return {};
        digits.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    }
    return digits.size() == classIdSize ? digits : std::string();
}

void writeAttribute(tinyxml2::XMLDocument& document, tinyxml2::XMLElement* parent, const char* id,
                    const std::string& value, const char* flags)
{
    // The document owns the element from its creation; inserting only links it, so nothing is
    // deleted here.
    tinyxml2::XMLElement* e = document.NewElement("Attribute");
    e->SetAttribute("id", id);
    e->SetAttribute("value", value.c_str());
    e->SetAttribute("type", "string");
    e->SetAttribute("flags", flags);
    parent->InsertEndChild(e);
}
} // namespace

std::string ReadPresetBytes(const std::string& bytes, std::string* category)
{
    if (bytes.size() < headerSize || bytes.compare(0, 4, "VST3") != 0)
        return {};
    const uint64_t size = bytes.size();
    const uint64_t listOffset = readLittle(bytes, 4 + 4 + classIdSize, 8);
    // listOffset > size must be ruled out before the subtraction, which would otherwise wrap to a
    // huge number. The 8 bytes are the tag and the count.
    if (listOffset < headerSize || listOffset > size || size - listOffset < 8 ||
        bytes.compare(static_cast<size_t>(listOffset), 4, "List") != 0)
        return {};
    const uint64_t count = readLittle(bytes, static_cast<size_t>(listOffset) + 4, 4);
    const uint64_t entries = listOffset + 8;
    // Keeps the entry reads in the loop inside the bytes. With 200 bytes and the list at 152,
    // entries is 160 and 40 bytes remain, so a count of 2 passes and 3 is refused.
    if (count > (size - entries) / listEntrySize)
        return {};

    Chunk component;
    Chunk meta;
    for (uint64_t i = 0; i < count; ++i)
    {
        const size_t at = static_cast<size_t>(entries + i * listEntrySize);
        Chunk chunk{readLittle(bytes, at + 4, 8), readLittle(bytes, at + 12, 8), true};
        // Compared by subtraction because offset + size could wrap past 64 bits and look small.
        if (chunk.offset > size || chunk.size > size - chunk.offset)
            return {};  // a list that points outside the file is not trusted at all
        const std::string id = bytes.substr(at, 4);
        // The first chunk of an id wins; a repeat is ignored, though its range was still checked.
        if (id == "Comp" && !component.found)
            component = chunk;
        else if (id == "Info" && !meta.found)
            meta = chunk;
    }
    // Four bytes are needed for the length field, and component.size - 4 below must not wrap.
    if (!component.found || component.size < 4)
        return {};
    const uint64_t length = readLittle(bytes, static_cast<size_t>(component.offset), 4);
    // No preset, no category: the caller's is left as it was.
    if (length == 0 || length > component.size - 4)
        return {};
    std::string xml = bytes.substr(static_cast<size_t>(component.offset) + 4, static_cast<size_t>(length));

    // Meta XML that does not parse costs only the category; the preset is still returned.
    if (meta.found && category)
    {
        tinyxml2::XMLDocument document;
        if (document.Parse(bytes.data() + meta.offset, static_cast<size_t>(meta.size)) == tinyxml2::XML_SUCCESS)
        {
            if (const tinyxml2::XMLElement* info = document.FirstChildElement("MetaInfo"))
            {
                for (const auto* a = info->FirstChildElement("Attribute"); a; a = a->NextSiblingElement("Attribute"))
                {
                    const char* id = a->Attribute("id");
                    const char* value = a->Attribute("value");
                    // The loop goes on after a match, so the last such item wins.
                    if (id && value && std::strcmp(id, "MusicalCategory") == 0)
                        *category = value;
                }
            }
        }
    }
    return xml;
}

std::string ReadPreset(const std::wstring& path, std::string* category)
{
    return ReadPresetBytes(readPresetFile(WStringToUtf8(path), maxFileSize), category);
}

bool WritePreset(const std::wstring& path, const std::string& category, const std::string& vendor,
                 const std::string& pluginName, const std::string& classId, const std::string& xml)
{
    const std::string digits = classIdDigits(classId);
    // The XML length is stored in 32 bits, so longer text is refused.
    if (digits.empty() || xml.size() > 0xffffffffu)
        return false;

    tinyxml2::XMLDocument document;
    document.InsertEndChild(document.NewDeclaration());
    tinyxml2::XMLElement* root = document.NewElement("MetaInfo");
    document.InsertEndChild(root);
    writeAttribute(document, root, "MediaType", "VstPreset", "writeProtected");
    writeAttribute(document, root, "PlugInCategory", "Instrument|Synth", "writeProtected");
    writeAttribute(document, root, "PlugInName", pluginName, "writeProtected");
    writeAttribute(document, root, "PlugInVendor", vendor, "writeProtected");
    if (!category.empty())
        writeAttribute(document, root, "MusicalCategory", category, "");
    tinyxml2::XMLPrinter printer;
    document.Print(&printer);
    // CStrSize counts the terminating zero, which must stay out of the file.
    const std::string meta(printer.CStr(), static_cast<size_t>(std::max(printer.CStrSize() - 1, 0)));

    std::string bytes = "VST3";
    appendLittle(bytes, 1, 4);
    bytes += digits;
    // The header needs the list offset before the data is appended, so the appends below must keep
    // to this layout. With 1000 bytes of XML and 500 of meta, the component is at 48 with size
    // 1004, the meta at 1052 and the list at 1552.
    const uint64_t componentOffset = headerSize;
    const uint64_t componentSize = 4 + xml.size();
    const uint64_t metaOffset = componentOffset + componentSize;
    appendLittle(bytes, metaOffset + meta.size(), 8);
    appendLittle(bytes, xml.size(), 4);
    bytes += xml;
    bytes += meta;
    bytes += "List";
    appendLittle(bytes, 2, 4);
    bytes += "Comp";
    appendLittle(bytes, componentOffset, 8);
    appendLittle(bytes, componentSize, 8);
    bytes += "Info";
    appendLittle(bytes, metaOffset, 8);
    appendLittle(bytes, meta.size(), 8);

    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(WStringToUtf8(path).c_str(), "wb"), &std::fclose);
    if (!file)
        return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size();
    // release() keeps the deleter from closing the file a second time. fclose stands first so that
    // it also runs after a short write, and its result counts because buffered bytes may fail only
    // when flushed.
    return std::fclose(file.release()) == 0 && written;
}

std::string generateUUid()
{
    std::random_device device;
    std::mt19937_64 random((uint64_t{device()} << 32) ^ device());
    const uint64_t high = random();
    const uint64_t low = random();
    char text[40];
    // high fills the first three groups and low the last two: a high of 0x0123456789ABCDEF prints
    // 01234567-89AB-CDEF. With braces that is 38 characters plus the terminating zero.
    std::snprintf(text, sizeof(text), "{%08X-%04X-%04X-%04X-%012llX}", static_cast<unsigned>(high >> 32),
                  static_cast<unsigned>((high >> 16) & 0xffff), static_cast<unsigned>(high & 0xffff),
                  static_cast<unsigned>(low >> 48), static_cast<unsigned long long>(low & 0xffffffffffffULL));
    return text;
}
} // namespace VstPresetUtil

namespace NativePresetUtil
{
std::string ReadAnyFormat(const std::wstring& path)
{
    const size_t dot = path.rfind(L'.');
    if (dot == std::wstring::npos)
        return {};
    std::wstring extension = path.substr(dot + 1);
    // tolower is defined only for unsigned char values and EOF, so wider characters stay as they
    // are.
    for (wchar_t& c : extension)
        if (c < 128)
            c = static_cast<wchar_t>(std::tolower(static_cast<int>(c)));
    if (extension == L"vstpreset")
        return VstPresetUtil::ReadPreset(path, nullptr);
    if (extension == L"aupreset")
        return AuPresetUtil::ReadPreset(path);
    return {};
}
} // namespace NativePresetUtil
