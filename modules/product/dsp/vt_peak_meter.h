#pragma once
// The feeds of the editor's peak meters and clip lamps: the largest level of
// each signal over a period of about 1/30 s, shown in dBFS and falling
// 20 dB/s between peaks (held while asked), and a lamp that full scale
// lights and only its reset puts out.
//
// Real-time contract: every member runs on the audio thread and never
// allocates.

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <utility>

#include "modules/product/dsp/vt_lanes.h"

template <int N>
class VtPeakMeters
{
public:
    static constexpr double rate = 30.0;
    static constexpr float fallDbPerSecond = 20.0f;
    // From -0.01 dBFS on: a full-scale tone whose samples miss its crest
    // still lights the lamp.
    static constexpr float clipLevel = 0.99885f;
    static constexpr float floorDb = -144.0f;

    void prepare(double sampleRate)
    {
        const double fs = sampleRate > 0.0 ? sampleRate : 48000.0;
        period_ = std::max(1, static_cast<int32_t>(fs / rate));
        countdown_ = period_;
        running_.fill(0.0f);
        shownDb_.fill(floorDb);
        lit_.fill(false);
    }

    // Samples left before the next reading is due.
    int32_t untilDue() const { return countdown_; }

    // A NaN sample never counts; an infinite one counts as FLT_MAX.
    void measure(int k, const float* x, int32_t n)
    {
        float& m = running_[static_cast<size_t>(k)];
        m = vt_lanes::largestMagnitude(x, n, m);
    }

    // Counts n samples; true when a reading is due (the period restarts).
    bool advance(int32_t n)
    {
        countdown_ -= n;
        if (countdown_ > 0)
            return false;
        countdown_ = period_;
        return true;
    }

    struct Reading
    {
        float db;
        bool newlyLit;
    };

    // Meter k's reading for the period just ended; starts the next.
    Reading take(int k, bool holding)
    {
        const auto i = static_cast<size_t>(k);
        const float peak = running_[i];
        running_[i] = 0.0f;
        const bool light = peak >= clipLevel && !lit_[i];
        lit_[i] = lit_[i] || light;
        const float db = peak > 0.0f ? std::max(floorDb, 20.0f * std::log10(peak)) : floorDb;
        const float fallen = holding ? shownDb_[i] : shownDb_[i] - fallDbPerSecond / static_cast<float>(rate);
        shownDb_[i] = std::max(db, std::max(fallen, floorDb));
        return {shownDb_[i], light};
    }

    // Puts lamp k out; true when it was lit.
    bool resetLamp(int k) { return std::exchange(lit_[static_cast<size_t>(k)], false); }

private:
    int32_t period_ = 1600;
    int32_t countdown_ = 1600;
    std::array<float, N> running_{};
    std::array<float, N> shownDb_{};
    std::array<bool, N> lit_{};
};
