/*
 * Wraps a preset's XML in a property list and takes it out again. WritePreset builds the complete
 * text in memory, escaping the free texts and turning the codes into numbers, before it opens the
 * file. ReadPreset leaves the unescaping to the XML parser and returns an empty string for an
 * unreadable file, a missing key and an empty preset alike.
 */
#include "controller/preset_files/au_preset_util.h"

#include "controller/preset_files/preset_file_io.h"
#include "sdk/text/conversion.h"

#include <tinyxml2.h>

#include <cstdio>
#include <memory>

namespace AuPresetUtil
{
namespace
{
void replaceAll(std::string& text, char from, const char* entity)
{
    const std::string replacement(entity);
    // The search resumes behind the inserted text; otherwise the '&' of "&amp;" would be found
    // again without end.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + replacement.size()))
        text.replace(at, 1, replacement);
}
} // namespace

std::string escapeXmlText(std::string text)
{
    // Has to come first: after the others it would turn "&lt;" into "&amp;lt;".
    replaceAll(text, '&', "&amp;");
    replaceAll(text, '<', "&lt;");
    replaceAll(text, '>', "&gt;");
    // A reader turns a bare carriage return into a line feed.
    replaceAll(text, '\r', "&#13;");
    return text;
}

uint32_t fourCharCode(const std::string& code)
{
    // A short code would otherwise read past its text.
    std::string padded = code.substr(0, 4);
    padded.resize(4, ' ');
    uint32_t value = 0;
    // The first character ends up in the highest byte, so "aufx" gives 0x61756678. The unsigned
    // cast stops a byte above 0x7f from being sign-extended over the earlier ones.
    for (const char c : padded)
        value = (value << 8) | static_cast<unsigned char>(c);
    return value;
}

bool WritePreset(std::wstring path, const std::string& name, std::string type, std::string manufacturer,
                 std::string subtype, std::string xml)
{
    const std::string text =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\">\n"
        "<dict>\n"
        "\t<key>ZVPRESET</key>\n"
        "\t<string>" + escapeXmlText(std::move(xml)) + "</string>\n"
        "\t<key>data</key>\n"
        "\t<data>\n"
        "\tAAAAAAAAAAAAAAAA\n"
        "\t</data>\n"
        "\t<key>manufacturer</key>\n"
        "\t<integer>" + std::to_string(fourCharCode(manufacturer)) + "</integer>\n"
        "\t<key>name</key>\n"
        "\t<string>" + escapeXmlText(name) + "</string>\n"
        "\t<key>subtype</key>\n"
        "\t<integer>" + std::to_string(fourCharCode(subtype)) + "</integer>\n"
        "\t<key>type</key>\n"
        "\t<integer>" + std::to_string(fourCharCode(type)) + "</integer>\n"
        "\t<key>version</key>\n"
        "\t<integer>0</integer>\n"
        "</dict>\n"
        "</plist>";

    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(WStringToUtf8(path).c_str(), "wb"), &std::fclose);
    if (!file)
        return false;
    const bool written = std::fwrite(text.data(), 1, text.size(), file.get()) == text.size();
    // Buffered bytes may fail to reach the disk only at closing, so that result counts too. The
    // release keeps the smart pointer from closing the file a second time.
    return std::fclose(file.release()) == 0 && written;
}

std::string ReadPreset(std::wstring path)
{
    const std::string bytes = readPresetFile(WStringToUtf8(path));
    if (bytes.empty())
        return {};
    tinyxml2::XMLDocument document;
    if (document.Parse(bytes.data(), bytes.size()) != tinyxml2::XML_SUCCESS)
        return {};
    const tinyxml2::XMLElement* plist = document.FirstChildElement("plist");
    const tinyxml2::XMLElement* dict = plist ? plist->FirstChildElement("dict") : nullptr;
    if (!dict)
        return {};

    // In a property list a key and its value are siblings, so the last key seen decides what the
    // next element means.
    std::string key;
    for (const tinyxml2::XMLElement* e = dict->FirstChildElement(); e; e = e->NextSiblingElement())
    {
        const std::string element = e->Name();
        if (element == "key")
        {
            // GetText returns null for an empty element, and a std::string must not be built from
            // null.
            key = e->GetText() ? e->GetText() : "";
        }
        else if (key == "ZVPRESET" && element == "string")
        {
            return e->GetText() ? e->GetText() : "";
        }
    }
    return {};
}
} // namespace AuPresetUtil
