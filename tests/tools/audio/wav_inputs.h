#pragma once
// WAV inputs of the WAV stream and renderer tests.

#include <cstdint>

#include "sdk/wav/wav_test_files.h"

namespace render_test
{
// 24-bit stereo with the 40-byte extensible format chunk, as sox writes it;
// frame f holds f/1024 on the left and -f/2048 on the right.
inline wavtest::Bytes extensible24(int frames, uint32_t rate)
{
    wavtest::Format f;
    f.channels = 2;
    f.bits = 24;
    f.rate = rate;
    wavtest::Bytes data;
    for (int i = 0; i < frames; ++i)
    {
        // Full scale is 2^23: f/1024 is f * 8192, -f/2048 is -f * 4096.
        wavtest::le(data, static_cast<uint32_t>(i * 8192) & 0xFFFFFF, 3);
        wavtest::le(data, static_cast<uint32_t>(-i * 4096) & 0xFFFFFF, 3);
    }
    return wavtest::riff({wavtest::chunk("fmt ", wavtest::extensibleFmtBody(f)), wavtest::chunk("data", data)});
}
} // namespace render_test
