/*
 * Opens a regular file and serves it through two interfaces that share one stream, and so one read
 * position. The older face is built on the newer: its size and read calls go through the 64-bit
 * versions and turn anything partial or too large into a failure. Lifetime follows the reference
 * count, and the destructor closes the stream.
 */
#include "bundle/protected_file2.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <limits>
#include <utility>

ProtectedFile2::ProtectedFile2(std::FILE* file, std::string path) : file_(file), path_(std::move(path)) {}

ProtectedFile2::~ProtectedFile2()
{
    if (file_)
        std::fclose(file_);
}

ProtectedFile2* ProtectedFile2::open(const std::string& utf8Path)
{
    if (utf8Path.empty())
        return nullptr;
    // Without blocking, so that a pipe with no writer cannot hold the opener.
    const int descriptor = ::open(utf8Path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0)
        return nullptr;
    struct stat status{};
    // Checks the open descriptor rather than the path, so the file tested is the very one that
    // will be read.
    if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode))
    {
        ::close(descriptor);
        return nullptr;
    }
    const int flags = fcntl(descriptor, F_GETFL);
    // Non-blocking mode was needed only for the open; the other status flags are kept.
    if (flags == -1 || fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) == -1)
    {
        ::close(descriptor);
        return nullptr;
    }
    // On success the stream owns the descriptor and fclose closes it; until then every failure has
    // to close it by hand.
    std::FILE* file = fdopen(descriptor, "rb");
    if (!file)
    {
        ::close(descriptor);
        return nullptr;
    }
    return new ProtectedFile2(file, utf8Path);
}

int32_t answerProtectedFile2(zmpi::IProtectedFile2* self, const zmpi::MpGuid& iid, void** out)
{
    if (!out)
        return zmpi::MP_FAIL;
    *out = nullptr;
    if (iid != zmpi::MP_IID_UNKNOWN && iid != zmpi::MP_IID_PROTECTED_FILE2)
        return zmpi::MP_NOSUPPORT;
    *out = self;
    self->addRef();
    return zmpi::MP_OK;
}

int32_t ProtectedFile2::queryInterface(const zmpi::MpGuid& iid, void** out)
{
    return answerProtectedFile2(this, iid, out);
}

int32_t ProtectedFile2::read(void* buffer, int64_t size, int64_t* bytesRead)
{
    // Cleared ahead of the argument checks, so a rejected call reports 0 bytes.
    if (bytesRead)
        *bytesRead = 0;
    if (size < 0 || (size > 0 && !buffer))
        return zmpi::MP_FAIL;
    const size_t count = size > 0 ? std::fread(buffer, 1, static_cast<size_t>(size), file_) : 0;
    if (bytesRead)
        *bytesRead = static_cast<int64_t>(count);
    // Only a stream error counts as failure; reaching the end gives a short count and success.
    return std::ferror(file_) ? zmpi::MP_FAIL : zmpi::MP_OK;
}

int32_t ProtectedFile2::seek(int64_t position, int32_t origin, int64_t* newPosition)
{
    int whence = 0;
    switch (origin)
    {
    case 0:
        whence = SEEK_SET;
        break;
    case 1:
        whence = SEEK_CUR;
        break;
    case 2:
        whence = SEEK_END;
        break;
    default:
        return zmpi::MP_FAIL;
    }
    // With origin 2 and position -4, a file of 10 bytes is placed at 6; a target before the start
    // fails.
    if (fseeko(file_, static_cast<off_t>(position), whence) != 0)
        return zmpi::MP_FAIL;
    if (newPosition)
        *newPosition = static_cast<int64_t>(ftello(file_));
    return zmpi::MP_OK;
}

int32_t ProtectedFile2::getSize(int64_t* size)
{
    if (!size)
        return zmpi::MP_FAIL;
    // Asks the descriptor for the size, which leaves the read position where it was.
    struct stat status{};
    if (fstat(fileno(file_), &status) != 0)
    {
        *size = 0;
        return zmpi::MP_FAIL;
    }
    *size = static_cast<int64_t>(status.st_size);
    return zmpi::MP_OK;
}

int32_t ProtectedFile2::close()
{
    // This may delete the object, so no member may be touched afterwards.
    release();
    return zmpi::MP_OK;
}

int32_t ProtectedFile2::getSize32(int32_t& size)
{
    int64_t full = 0;
    size = 0;
    // 2147483647 bytes still fit; one more fails and leaves size at 0.
    if (getSize(&full) != zmpi::MP_OK || full > std::numeric_limits<int32_t>::max())
        return zmpi::MP_FAIL;
    size = static_cast<int32_t>(full);
    return zmpi::MP_OK;
}

int32_t ProtectedFile2::read(char* buffer, int32_t size)
{
    int64_t count = 0;
    // Asking for 10 bytes when 6 remain fails, yet those 6 are in the buffer and the position has
    // moved past them.
    if (read(static_cast<void*>(buffer), size, &count) != zmpi::MP_OK || count != size)
        return zmpi::MP_FAIL;
    return zmpi::MP_OK;
}
