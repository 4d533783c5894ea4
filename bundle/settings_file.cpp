#include "bundle/settings_file.h"

#include "bundle/bundle_info.h"
#include "platform/user_folders.h"
#include "sdk/logger/logger.h"
#include "sdk/text/conversion.h"

#include <tinyxml2.h>

#include <unistd.h>

#include <charconv>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace
{
namespace fs = std::filesystem;

constexpr const char* kMakerFolder = "Qel Audio";
constexpr const char* kRoot = "Preferences";
// A key that is no element name the reader takes is stored as
//   <Keyed-Setting key="2nd_Setting">value</Keyed-Setting>
// No key is ever named so: the rule turns every hyphen into an underscore.
constexpr const char* kKeyed = "Keyed-Setting";
constexpr const char* kKeyAttribute = "key";

enum class Loaded
{
    ok,
    missing,
    damaged
};

// Text beside the root is taken by the parser but printed in a form it does
// not take back: such a file could not be read after the next write.
bool hasTextOutsideTheRoot(const tinyxml2::XMLDocument& document)
{
    for (const tinyxml2::XMLNode* node = document.FirstChild(); node; node = node->NextSibling())
        if (node->ToText())
            return true;
    return false;
}

bool isAsciiLetter(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// A name the XML reader takes back as it was written: a letter, an underscore
// or a byte of a multi-byte character first, then also digits, hyphens and
// full stops.
bool isElementName(const std::string& name)
{
    if (name.empty())
        return false;
    for (size_t i = 0; i < name.size(); ++i)
    {
        const auto c = static_cast<unsigned char>(name[i]);
        const bool start = c >= 0x80 || isAsciiLetter(c) || c == '_';
        if (!start && (i == 0 || !((c >= '0' && c <= '9') || c == '-' || c == '.')))
            return false;
    }
    return true;
}

// The key as an attribute value that reads back byte for byte: a control
// character (a carriage return would come back as a line feed, a zero would
// end the text) is written as %XX; no key holds '%' of its own.
std::string attributeKey(const std::string& name)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : name)
    {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f)
        {
            out += '%';
            out += digits[u >> 4];
            out += digits[u & 0xf];
        }
        else
        {
            out += c;
        }
    }
    return out;
}

// Where a key's value is stored: its element, or its keyed element.
struct Slot
{
    std::string name;    // the element's name
    std::string keyedAs; // the key attribute; empty for an element of its own
};

Slot slotOf(const std::string& name)
{
    if (isElementName(name))
        return {name, {}};
    return {kKeyed, attributeKey(name)};
}

tinyxml2::XMLElement* findSlot(tinyxml2::XMLElement& root, const Slot& slot)
{
    for (tinyxml2::XMLElement* e = root.FirstChildElement(slot.name.c_str()); e;
         e = e->NextSiblingElement(slot.name.c_str()))
    {
        if (slot.keyedAs.empty())
            return e;
        if (const char* key = e->Attribute(kKeyAttribute); key && slot.keyedAs == key)
            return e;
    }
    return nullptr;
}

tinyxml2::XMLElement* makeSlot(tinyxml2::XMLDocument& document, tinyxml2::XMLElement& root, const Slot& slot)
{
    tinyxml2::XMLElement* e = root.InsertEndChild(document.NewElement(slot.name.c_str()))->ToElement();
    if (!slot.keyedAs.empty())
        e->SetAttribute(kKeyAttribute, slot.keyedAs.c_str());
    return e;
}

void startDocument(tinyxml2::XMLDocument& document)
{
    document.Clear();
    document.InsertEndChild(document.NewDeclaration());
    document.InsertEndChild(document.NewElement(kRoot));
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The position of the '>' that ends the tag read from `at` on, quoted
// attribute values skipped; npos when the tag does not end.
size_t tagEnd(const std::string& text, size_t at)
{
    char quote = 0;
    for (size_t i = at; i < text.size(); ++i)
    {
        if (quote)
            quote = text[i] == quote ? 0 : quote;
        else if (text[i] == '"' || text[i] == '\'')
            quote = text[i];
        else if (text[i] == '>')
            return i;
    }
    return std::string::npos;
}

// Fills document with what a file that does not parse still shows: the
// root's children one by one, each read on its own, under the name it was
// written with. Such a file is most often damaged by one element (a name the
// reader does not take, a cut end); the others are settings the user made.
// Reading stops at the first thing that is no whole element.
void salvage(const std::string& text, tinyxml2::XMLDocument& document)
{
    startDocument(document);
    tinyxml2::XMLElement* root = document.FirstChildElement(kRoot);
    const std::string open = std::string("<") + kRoot;
    size_t at = text.find(open);
    while (at != std::string::npos && at + open.size() < text.size() && !isBlank(text[at + open.size()]) &&
           text[at + open.size()] != '>')
        at = text.find(open, at + 1);
    if (at == std::string::npos || (at = tagEnd(text, at)) == std::string::npos || text[at - 1] == '/')
        return;

    for (at = text.find('<', at + 1); at != std::string::npos; at = text.find('<', at))
    {
        if (text.compare(at, 4, "<!--") == 0)
        {
            const size_t end = text.find("-->", at + 4);
            at = end == std::string::npos ? end : end + 3;
            continue;
        }
        if (text.compare(at, 2, "<?") == 0 || text.compare(at, 2, "<!") == 0)
        {
            const size_t end = text.find('>', at);
            at = end == std::string::npos ? end : end + 1;
            continue;
        }
        if (text.compare(at, 2, "</") == 0)
            return; // the root's end, or an end tag of nothing
        size_t nameEnd = at + 1;
        while (nameEnd < text.size() && !isBlank(text[nameEnd]) && text[nameEnd] != '>' && text[nameEnd] != '/' &&
               text[nameEnd] != '<')
            ++nameEnd;
        const std::string name = text.substr(at + 1, nameEnd - at - 1);
        const size_t startEnd = tagEnd(text, nameEnd);
        if (name.empty() || startEnd == std::string::npos)
            return;

        // The element with its own name replaced by one the reader takes.
        std::string element = "<v" + text.substr(nameEnd, startEnd + 1 - nameEnd);
        size_t next = startEnd + 1;
        if (text[startEnd - 1] != '/')
        {
            const std::string close = "</" + name;
            size_t end = text.find(close, next);
            while (end != std::string::npos)
            {
                size_t after = end + close.size();
                while (after < text.size() && isBlank(text[after]))
                    ++after;
                if (after < text.size() && text[after] == '>')
                    break;
                end = text.find(close, end + 1);
            }
            if (end == std::string::npos)
                return;
            element += text.substr(next, end - next) + "</v>";
            next = text.find('>', end + close.size()) + 1;
        }
        at = next;

        tinyxml2::XMLDocument read(true, tinyxml2::PRESERVE_WHITESPACE);
        if (read.Parse(element.data(), element.size()) != tinyxml2::XML_SUCCESS || !read.RootElement())
            continue;
        const tinyxml2::XMLElement& found = *read.RootElement();
        if (isElementName(name))
        {
            tinyxml2::XMLNode* copy = root->InsertEndChild(found.DeepClone(&document));
            copy->ToElement()->SetName(name.c_str());
        }
        else
        {
            tinyxml2::XMLElement* keyed = makeSlot(document, *root, slotOf(name));
            keyed->InsertEndChild(document.NewText(found.GetText() ? found.GetText() : ""));
        }
    }
}

// The file as a document whose root holds the settings: the file as it is,
// or what a damaged one still shows.
Loaded load(tinyxml2::XMLDocument& document, const std::string& path)
{
    std::error_code error;
    if (path.empty() || !fs::is_regular_file(path, error))
        return Loaded::missing;
    // Read whole: a file far beyond what a few settings take is not loaded.
    const uintmax_t size = fs::file_size(path, error);
    if (error || size > SettingsFile::maxFileBytes)
    {
        startDocument(document);
        return Loaded::damaged;
    }
    std::ifstream in(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (document.Parse(text.data(), text.size()) != tinyxml2::XML_SUCCESS || hasTextOutsideTheRoot(document))
    {
        salvage(text, document);
        return Loaded::damaged;
    }
    return Loaded::ok;
}

// Writes next to the file, then renames over it: readers see the old file or
// the new one, never a part.
void save(const tinyxml2::XMLDocument& document, const std::string& path)
{
    tinyxml2::XMLPrinter printer;
    document.Print(&printer);
    const std::string temporary = path + ".tmp" + std::to_string(::getpid());
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(printer.CStr(), printer.CStrSize() > 0 ? printer.CStrSize() - 1 : 0);
        out.close();
        if (!out)
        {
            std::error_code ignored;
            fs::remove(temporary, ignored);
            return;
        }
    }
    std::error_code error;
    fs::rename(temporary, path, error);
    if (error)
        fs::remove(temporary, error);
}
} // namespace

std::wstring SettingsFile::Sanitize(std::wstring key)
{
    static constexpr std::wstring_view removed = L"!#$%&()*+,./:;<=>?@[\\]^{|}~";
    std::wstring out;
    out.reserve(key.size());
    for (wchar_t c : key)
    {
        if (removed.find(c) != removed.npos)
            continue;
        out += (c == L' ' || c == L'-') ? L'_' : c;
    }
    return out;
}

std::string SettingsFile::getSettingFilePath(std::wstring product)
{
    const std::string preferences = platform::preferencesFolder();
    if (preferences.empty())
        return {};
    const fs::path folder = fs::path(preferences) / kMakerFolder / WStringToUtf8(product);
    std::error_code ignored;
    fs::create_directories(folder, ignored);
    return (folder / "Preferences.xml").string();
}

std::wstring SettingsFile::GetValue(std::wstring product, std::wstring key, std::wstring defaultValue)
{
    const std::string name = WStringToUtf8(Sanitize(std::move(key)));
    tinyxml2::XMLDocument document;
    if (name.empty() || load(document, getSettingFilePath(std::move(product))) == Loaded::missing)
        return defaultValue;
    tinyxml2::XMLElement* root = document.FirstChildElement(kRoot);
    const tinyxml2::XMLElement* element = root ? findSlot(*root, slotOf(name)) : nullptr;
    if (!element)
        return defaultValue;
    return Utf8ToWstring(element->GetText());
}

void SettingsFile::SetValue(std::wstring product, std::wstring key, std::wstring value)
{
    const std::string name = WStringToUtf8(Sanitize(std::move(key)));
    const std::string path = getSettingFilePath(std::move(product));
    if (name.empty() || path.empty())
        return;

    tinyxml2::XMLDocument document;
    switch (load(document, path))
    {
    case Loaded::ok:
        break;
    case Loaded::missing:
        startDocument(document);
        break;
    case Loaded::damaged:
    {
        // Kept as it was for the user; what it still shows goes on.
        std::error_code ignored;
        fs::rename(path, path + ".bak", ignored);
        zv_logger::log("SettingsFile: " + path + " did not read; kept as " + path + ".bak\n");
        break;
    }
    }
    tinyxml2::XMLElement* root = document.FirstChildElement(kRoot);
    if (!root)
        root = document.InsertEndChild(document.NewElement(kRoot))->ToElement();
    const Slot slot = slotOf(name);
    tinyxml2::XMLElement* element = findSlot(*root, slot);
    if (!element)
        element = makeSlot(document, *root, slot);

    // The element holds the value alone: a comment or stray node left before
    // it would hide it from the next read.
    element->DeleteChildren();
    element->InsertEndChild(document.NewText(WStringToUtf8(value).c_str()));
    save(document, path);
}

std::wstring SettingsFile::productName()
{
    return Utf8ToWstring(BundleInfo::instance().getPluginInfo().name);
}

bool SettingsFile::readFloat(const std::wstring& text, float& value)
{
    std::string narrow = WStringToUtf8(text);
    size_t start = narrow.find_first_not_of(" \t\n\r\f\v");
    if (start == std::string::npos)
        return false;
    if (narrow[start] == '+')
        ++start;
    const char* begin = narrow.data() + start;
    const auto [end, error] = std::from_chars(begin, narrow.data() + narrow.size(), value);
    return error == std::errc() && end != begin;
}
