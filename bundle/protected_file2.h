#pragma once
// A file that a module opened through its host: an open file and its path,
// read through either file face of the classic interface. The newer face is
// reference counted; the older one is not, and its close() gives back the
// reference that the host handed out with it.

#include "sdk/core/reference_count.h"
#include "sdk/zmpi/mp_interfaces.h"

#include <cstdint>
#include <cstdio>
#include <string>

// The answer of a file object to queryInterface: the unknown and
// protected-file-2 ids give `self` with a reference added; else null and -2.
int32_t answerProtectedFile2(zmpi::IProtectedFile2* self, const zmpi::MpGuid& iid, void** out);

class ProtectedFile2 final : public zmpi::IProtectedFile2, public zmpi::IProtectedFile
{
public:
    // Takes over `file`, open for binary reading. Reference count 1.
    ProtectedFile2(std::FILE* file, std::string path);
    ProtectedFile2(const ProtectedFile2&) = delete;
    ProtectedFile2& operator=(const ProtectedFile2&) = delete;

    // A new object over the UTF-8 path opened for binary reading; null when it
    // cannot be opened or is no regular file (a pipe or device would block
    // whoever reads it).
    static ProtectedFile2* open(const std::string& utf8Path);

    // zmpi::IMpUnknown: the unknown and protected-file-2 ids give the newer face.
    int32_t queryInterface(const zmpi::MpGuid& iid, void** out) override;
    int32_t addRef() override { return references_.add(); }
    int32_t release() override { return references_.release(this); }

    // zmpi::IProtectedFile2. A read that ends at the end of the file is a
    // success with fewer bytes.
    int32_t read(void* buffer, int64_t size, int64_t* bytesRead) override;
    // Origin 0 the start, 1 the current position, 2 the end.
    int32_t seek(int64_t position, int32_t origin, int64_t* newPosition) override;
    int32_t getSize(int64_t* size) override;

    // zmpi::IProtectedFile. A read succeeds only with all bytes asked for; a
    // size beyond 32 bits fails.
    int32_t close() override;
    int32_t getSize32(int32_t& size) override;
    int32_t read(char* buffer, int32_t size) override;

    const std::string& path() const { return path_; }

private:
    friend class vt::ReferenceCount; // only the last release deletes it
    ~ProtectedFile2();

    std::FILE* file_;
    std::string path_;
    vt::ReferenceCount references_;
};
