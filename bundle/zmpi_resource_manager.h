#pragma once
// Files that modules ask for by name: a resource name and type become a URI,
// and a URI opens as a read-only file object. URIs that begin with
// BundleInfo::resourceTypeScheme name embedded resources; anything else is a
// path on disk. One service per process; message thread only, no lock.

#include "sdk/core/reference_count.h"
#include "sdk/zmpi/mp_interfaces.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <unordered_map>

enum class ZmpiResourceType
{
    Image = 0,
    Audio = 1,
    Instrument = 2,
    Midi = 3,
};

// An embedded resource as a file: a private copy of its bytes.
class ProtectedMemFile2 final : public zmpi::IProtectedFile2
{
public:
    explicit ProtectedMemFile2(std::string bytes) : bytes_(std::move(bytes)) {}
    ProtectedMemFile2(const ProtectedMemFile2&) = delete;
    ProtectedMemFile2& operator=(const ProtectedMemFile2&) = delete;

    int32_t queryInterface(const zmpi::MpGuid& iid, void** out) override;
    int32_t addRef() override { return references_.add(); }
    int32_t release() override { return references_.release(this); }

    // Reads past the end give fewer bytes (0 at the end) and still succeed.
    int32_t read(void* buffer, int64_t size, int64_t* bytesRead) override;
    // Origin 0 from the start, 1 from the position, 2 from the end; the
    // position is kept inside the copy and reported through newPosition.
    int32_t seek(int64_t position, int32_t origin, int64_t* newPosition) override;
    int32_t getSize(int64_t* size) override;

private:
    friend class vt::ReferenceCount;
    ~ProtectedMemFile2() = default;

    std::string bytes_;
    int64_t position_ = 0;
    vt::ReferenceCount references_;
};

class ZmpiResourceManager
{
public:
    static ZmpiResourceManager* Instance();

    virtual ~ZmpiResourceManager() = default;
    // Never in editing mode in the plug-in.
    virtual bool isEditor() { return false; }
    // An embedded resource (unknown ones give an empty file) or a disk file;
    // 0, or -1 with a null file when the path cannot be opened.
    virtual int32_t OpenUri(const char* uri, zmpi::IProtectedFile2** out);

    // Resolves a resource of a module to a full URI handed to result
    // (an IString answering MP_IID_RETURNSTRING, else -2); -1 when none is found.
    int32_t RegisterResourceUri(int handle, const char* skinName, const char* resourceName, const char* resourceType,
                                zmpi::IString* result, bool registerIt = true);
    int32_t FindResourceU(int handle, const char* skinName, const char* resourceName, const char* resourceType,
                          zmpi::IString* result);
    // Records the URI under the module only in editing mode.
    int32_t RegisterResourceUri(int handle, const char* uri);
    void ClearResourceUris(int handle);
    void ClearAllResourceUris();
    std::filesystem::path ResolveResourceUri(const std::filesystem::path& path, const std::wstring& skinName);
    std::string ShortenResourceUri(const std::string& uri);
    std::filesystem::path projectSkinFolder() const;
    std::filesystem::path projectResourcesFolder() const;
    bool ResourceExists(const std::wstring& name);

    void setResourceFolder(ZmpiResourceType type, std::wstring folder) { folders_[type] = std::move(folder); }
    std::wstring resourceFolder(ZmpiResourceType type) const;

private:
    std::filesystem::path projectPath_;
    std::multimap<int, std::string> registered_;
    std::unordered_map<ZmpiResourceType, std::wstring> folders_;
};
