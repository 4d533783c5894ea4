#pragma once
// The files under resources/, compiled into the image. The table itself is
// written at build time; the named data pointers and their sizes are declared
// in the generated "sdk/resources/binary_data_named.h".
//
// Every resource's bytes are followed by one zero byte that its size does not
// count, so text resources read as C strings.

namespace BinaryData
{
// The data of the resource with that name and its size in `size`. Null for a
// null, empty or unknown name; `size` is then left as it was.
const char* getNamedResource(const char* name, int& size);

// The original file name of the resource with that name, or null.
const char* getNamedResourceOriginalFilename(const char* name);

// Table names and original file names, index by index.
extern const char* const namedResourceList[];
extern const char* const originalFilenames[];
extern const int namedResourceListSize;
} // namespace BinaryData
