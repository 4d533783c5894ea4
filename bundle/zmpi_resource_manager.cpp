/*
 * Turns a module's resource name and type into a URI and opens such a URI for reading. A lookup
 * builds an ordered list of candidate paths from the folders set per type, then takes the first
 * that exists on disk or among the embedded resources. An embedded hit carries the scheme prefix,
 * and opening tests for that prefix to choose between a memory copy and a disk file. Folders
 * therefore have to be set before names are looked up.
 */
#include "bundle/zmpi_resource_manager.h"

#include "bundle/bundle_info.h"
#include "bundle/protected_file2.h"
#include "sdk/text/conversion.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace fs = std::filesystem;

int32_t ProtectedMemFile2::queryInterface(const zmpi::MpGuid& iid, void** out)
{
    return answerProtectedFile2(this, iid, out);
}

int32_t ProtectedMemFile2::read(void* buffer, int64_t size, int64_t* bytesRead)
{
    if (bytesRead)
        *bytesRead = 0;
    if (size < 0 || (size > 0 && !buffer))
        return zmpi::MP_FAIL;
    // With 10 bytes, position 8 and size 5, left is 2 and so is count. A null buffer passes the
    // check with size 0; count is then 0 and memcpy is skipped.
    const int64_t left = static_cast<int64_t>(bytes_.size()) - position_;
    const int64_t count = std::min(size, std::max<int64_t>(left, 0));
    if (count > 0)
        std::memcpy(buffer, bytes_.data() + position_, static_cast<size_t>(count));
    position_ += count;
    if (bytesRead)
        *bytesRead = count;
    return zmpi::MP_OK;
}

int32_t ProtectedMemFile2::seek(int64_t position, int32_t origin, int64_t* newPosition)
{
    const int64_t size = static_cast<int64_t>(bytes_.size());
    // The accepted offsets run from -base to size - base: with 10 bytes and position 4, origin 1
    // takes -4 to 6. The end itself is a valid position; a refused seek leaves the old one.
    int64_t base = 0;
    switch (origin)
    {
    case 0: base = 0; break;
    case 1: base = position_; break;
    case 2: base = size; break;
    default: return zmpi::MP_FAIL;
    }
    // Compared before adding, so no position can overflow.
    if (position < -base || position > size - base)
        return zmpi::MP_FAIL;
    position_ = base + position;
    if (newPosition)
        *newPosition = position_;
    return zmpi::MP_OK;
}

int32_t ProtectedMemFile2::getSize(int64_t* size)
{
    if (!size)
        return zmpi::MP_FAIL;
    *size = static_cast<int64_t>(bytes_.size());
    return zmpi::MP_OK;
}

namespace
{
const std::string& scheme()
{
    static const std::string prefix = BundleInfo::resourceTypeScheme;
    return prefix;
}

// Image resources of other skins are looked for under these prefixes.
constexpr const char* kSkinPrefix = "QEL";

// How one resource type is searched: extensions are tried in this order, and image selects the
// skin-prefixed names.
struct TypeRule
{
    std::vector<std::wstring> extensions;
    ZmpiResourceType folder;
    bool image;
};

TypeRule ruleFor(const std::string& type)
{
    if (type == "ImageMeta")
        return {{L".txt"}, ZmpiResourceType::Image, true};
    if (type == "Image" || type == "png" || type == "svg")
        return {{L".png", L".bmp", L".jpg", L".svg"}, ZmpiResourceType::Image, true};
    if (type == "Audio" || type == "wav")
        return {{L".wav"}, ZmpiResourceType::Audio, false};
    if (type == "Instrument" || type == "sfz" || type == "sf2")
        return {{L".sf2", L".sfz"}, ZmpiResourceType::Instrument, false};
    if (type == "MIDI" || type == "mid")
        return {{L".mid"}, ZmpiResourceType::Midi, false};
    // An unknown type has no extensions to try, so just the candidate itself is tested.
    return {{}, ZmpiResourceType::Image, false};
}

// Makes one file name of a whole path: "/a/b:c.png" becomes "__a__b_c.png".
std::wstring flattened(std::wstring name)
{
    std::wstring result;
    for (const wchar_t c : name)
    {
        if (c == L'/' || c == L'\\')
            result += L"__";
        else if (c == L':')
            result += L'_';
        else
            result += c;
    }
    return result;
}

// A dot counts when it comes after the last separator: "v1.2/knob" stays whole, "v1.2/knob.png"
// loses ".png".
std::wstring withoutExtension(const std::wstring& name)
{
    const size_t dot = name.rfind(L'.');
    const size_t slash = name.find_last_of(L"/\\");
    if (dot == std::wstring::npos || (slash != std::wstring::npos && dot < slash))
        return name;
    return name.substr(0, dot);
}

// The path on disk, or the resource URI, of a candidate that exists.
bool found(const std::wstring& candidate, std::string& result)
{
    // result is written on a hit and left alone on a miss, since the caller takes a non-empty URI
    // for success. The disk is asked first, so a file there hides an embedded resource of the same
    // name.
    const std::string utf8 = WStringToUtf8(candidate);
    std::error_code error;
    if (!utf8.empty() && fs::exists(fs::path(utf8), error))
    {
        result = utf8;
        return true;
    }
    if (!utf8.empty() && BundleInfo::instance().ResourceExists(utf8.c_str()))
    {
        result = scheme() + utf8;
        return true;
    }
    return false;
}
} // namespace

ZmpiResourceManager* ZmpiResourceManager::Instance()
{
    static ZmpiResourceManager manager;
    return &manager;
}

std::wstring ZmpiResourceManager::resourceFolder(ZmpiResourceType type) const
{
    const auto it = folders_.find(type);
    return it == folders_.end() ? std::wstring() : it->second;
}

int32_t ZmpiResourceManager::OpenUri(const char* uri, zmpi::IProtectedFile2** out)
{
    if (!out)
        return zmpi::MP_FAIL;
    *out = nullptr;
    // A null uri counts as an empty text. rfind from position 0 compares the start alone, and the
    // prefix is cut off before the embedded lookup.
    const std::string text = uri ? uri : "";
    if (scheme().empty() || text.rfind(scheme(), 0) == 0)
    {
        *out = new ProtectedMemFile2(BundleInfo::instance().getResource(text.substr(scheme().size()).c_str()));
        return zmpi::MP_OK;
    }
    ProtectedFile2* file = ProtectedFile2::open(text);
    if (!file)
        return zmpi::MP_FAIL;
    *out = file;
    return zmpi::MP_OK;
}

int32_t ZmpiResourceManager::RegisterResourceUri(int handle, const char* skinName, const char* resourceName,
                                                 const char* resourceType, zmpi::IString* result, bool registerIt)
{
    void* answered = nullptr;
    // The interface answered here holds a reference that release gives back below, so no path
    // between the two may return early.
    if (!result || result->queryInterface(zmpi::MP_IID_RETURNSTRING, &answered) != zmpi::MP_OK || !answered)
        return zmpi::MP_NOSUPPORT;
    auto* text = static_cast<zmpi::IString*>(answered);

    const std::wstring name = Utf8ToWstring(resourceName ? resourceName : "");
    const TypeRule rule = ruleFor(resourceType ? resourceType : "");
    std::string uri;

    if (name == L"__nativePresetsFolder")
    {
        uri = WStringToUtf8(BundleInfo::instance().getPresetFolder());
    }
    else
    {
        const std::wstring folder = resourceFolder(rule.folder);
        std::vector<std::wstring> candidates;
        if (!name.empty() && (name.front() == L'/' || name.front() == L'\\'))
        {
            // A rooted name is first sought as a flattened file in the type's folder. For an
            // image, "\proj\skins\Blue\knob.png" gives "__proj__skins__Blue__knob.png", then, past
            // the 7 characters of "\skins\", "Blue__knob.png", and last the name as it stands.
            candidates.push_back(combine_path_and_file_imp(folder, flattened(name)));
            const size_t skins = name.find(L"\\skins\\");
            if (rule.image && skins != std::wstring::npos)
                candidates.push_back(combine_path_and_file_imp(folder, flattened(name.substr(skins + 7))));
            candidates.push_back(name);
        }
        else if (rule.image)
        {
            // "knob.png" with skin "Blue" gives QEL__knob, Blue__knob, default__knob and
            // _fallback__knob in that order. The name's own extension is dropped; the type's list
            // decides which file is found.
            const std::wstring stem = withoutExtension(name);
            for (const std::wstring prefix :
                 {Utf8ToWstring(kSkinPrefix), Utf8ToWstring(skinName ? skinName : ""), std::wstring(L"default"),
                  std::wstring(L"_fallback")})
                candidates.push_back(combine_path_and_file_imp(resourceFolder(ZmpiResourceType::Image),
                                                               prefix + L"__" + stem));
        }
        else
        {
            candidates.push_back(combine_path_and_file_imp(folder, withoutExtension(name)));
        }

        // Each candidate goes through its extensions before the next one is tried, so an earlier
        // prefix wins over an earlier extension.
        for (const std::wstring& candidate : candidates)
        {
            if (found(candidate, uri))
                break;
            const std::wstring stem = withoutExtension(candidate);
            if (std::any_of(rule.extensions.begin(), rule.extensions.end(),
                            [&](const std::wstring& e) { return found(stem + e, uri); }))
                break;
        }
    }

    // Reached on a miss too: the caller's string then gets 0 bytes along with the -1.
    text->setData(uri.data(), static_cast<int32_t>(uri.size()));
    text->release();
    // The multimap keeps repeats: registering one URI twice under a handle leaves two entries
    // until the handle is cleared.
    if (!uri.empty() && registerIt && isEditor())
        registered_.emplace(handle, uri);
    return uri.empty() ? zmpi::MP_FAIL : zmpi::MP_OK;
}

int32_t ZmpiResourceManager::FindResourceU(int handle, const char* skinName, const char* resourceName,
                                           const char* resourceType, zmpi::IString* result)
{
    return RegisterResourceUri(handle, skinName, resourceName, resourceType, result, false);
}

int32_t ZmpiResourceManager::RegisterResourceUri(int handle, const char* uri)
{
    if (isEditor() && uri)
        registered_.emplace(handle, uri);
    return zmpi::MP_OK;
}

void ZmpiResourceManager::ClearResourceUris(int handle)
{
    registered_.erase(handle);
}

void ZmpiResourceManager::ClearAllResourceUris()
{
    registered_.clear();
}

fs::path ZmpiResourceManager::projectSkinFolder() const
{
    if (projectPath_.empty())
        return {};
    return projectPath_.parent_path() / (projectPath_.stem().string() + ".skin");
}

fs::path ZmpiResourceManager::projectResourcesFolder() const
{
    if (projectPath_.empty())
        return {};
    return projectPath_.parent_path() / (projectPath_.stem().string() + ".resources");
}

fs::path ZmpiResourceManager::ResolveResourceUri(const fs::path& path, const std::wstring& skinName)
{
    if (path.is_absolute())
        return path;
    // The project's skin folder comes before the image folder. When neither holds the file, the
    // relative path goes back unchanged, so a result is no proof that the file exists.
    std::vector<fs::path> candidates;
    if (!projectSkinFolder().empty())
        candidates.push_back(projectSkinFolder() / WStringToUtf8(skinName) / path);
    const std::wstring images = resourceFolder(ZmpiResourceType::Image);
    if (!images.empty())
        candidates.push_back(fs::path(WStringToUtf8(images)) / path);
    for (const fs::path& candidate : candidates)
    {
        std::error_code error;
        if (fs::exists(candidate, error))
            return candidate;
    }
    return path;
}

std::string ZmpiResourceManager::ShortenResourceUri(const std::string& uri)
{
    std::vector<std::string> folders;
    if (!projectSkinFolder().empty())
        folders.push_back(projectSkinFolder().string());
    const std::wstring images = resourceFolder(ZmpiResourceType::Image);
    if (!images.empty())
        folders.push_back(WStringToUtf8(images));
    for (std::string folder : folders)
    {
        // The closing slash keeps "/img" from matching "/img2/a.png", while "/img/a.png" becomes
        // "a.png". back needs a non-empty folder, hence the checks above.
        if (folder.back() != '/')
            folder += '/';
        if (uri.rfind(folder, 0) == 0)
            return uri.substr(folder.size());
    }
    return uri;
}

bool ZmpiResourceManager::ResourceExists(const std::wstring& name)
{
    // Asks the embedded resources alone; a file on disk does not count.
    return BundleInfo::instance().ResourceExists(WStringToUtf8(name).c_str());
}
