#pragma once
// One band-limited single-cycle table of an oscillator family, shared by
// every oscillator of the process. A table holds 517 words: the lower
// switching threshold, the upper limit and the selection threshold (phase
// increments, unsigned 32-bit), then 514 float samples of one cycle, the
// last two repeating the first two so that interpolation needs no wrap.

#include <bit>
#include <cstdint>
#include <mutex>
#include <string>

class ug_base;
class ULookup;

// Held while any oscillator obtains or fills a shared table: a table is
// marked initialised when it is made, before it is filled.
std::mutex& oscillatorTableLock();

struct SharedOscWaveTable
{
    static constexpr int kWords = 517;
    static constexpr int kSamples = 514;
    static constexpr int kLowerThreshold = 0;
    static constexpr int kUpperLimit = 1;
    static constexpr int kSelectThreshold = 2;
    static constexpr int kFirstSample = 3;

    explicit SharedOscWaveTable(int = 0) {}

    // Finds or makes the table; true when this call made it and the caller
    // must fill it. Message thread, under oscillatorTableLock(); may allocate.
    bool Create(ug_base* module, const std::wstring& name, int sampleRate);

    float* words() const;
    const float* samples() const { return words() + kFirstSample; }

    ULookup* table = nullptr;
    int32_t sampleRate = -99;
};

// The threshold words of a table, stored bit for bit among its floats.
inline uint32_t tableWord(const float* words, int index)
{
    return std::bit_cast<uint32_t>(words[index]);
}
inline void setTableWord(float* words, int index, uint32_t value)
{
    words[index] = std::bit_cast<float>(value);
}

// The phase step at 1 V per kHz for pitch `v` (volts / 10), from 0 up to
// half the sample rate.
inline uint32_t kiloHertzIncrement(float v, float sampleRate)
{
    const float asked = v * 10000.0f;
    if (!(asked > 0.0f)) // NaN too
        return 0;
    const float f = asked < 0.5f * sampleRate ? asked : 0.5f * sampleRate;
    return static_cast<uint32_t>(static_cast<int64_t>(f * 4294967296.0 / sampleRate + 0.5));
}
