#include "bundle/named_resource.h"

#include "sdk/resources/binary_data.h"

const char* zv2juce_getNamedResource(const char* name, int& size)
{
    // The table leaves the size alone on a miss; callers here rely on 0.
    size = 0;
    return BinaryData::getNamedResource(name, size);
}
