// libFuzzer entry: any bytes as a GIF file through the frame decoder. The
// decoder must stay inside its tables and buffers (the sanitizers check) and
// within its image caps; every frame must be a valid image inside [0, 1].

#include "gui/toolkit/jif.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const jif::JIF gif(data, size);
    int64_t pixels = 0;
    for (const auto& frame : gif.frames)
    {
        if (!frame.image.isValid() || frame.image.getWidth() > jif::JIF::maxImageSide
            || frame.image.getHeight() > jif::JIF::maxImageSide)
            std::abort();
        const auto& b = frame.bounds;
        if (!(b.getX() >= 0.0f && b.getY() >= 0.0f && b.getWidth() > 0.0f && b.getWidth() <= 1.0f
              && b.getHeight() > 0.0f && b.getHeight() <= 1.0f))
            std::abort();
        pixels += int64_t{frame.image.getWidth()} * frame.image.getHeight();
    }
    if (pixels > jif::JIF::maxTotalPixels)
        std::abort();
    return 0;
}
