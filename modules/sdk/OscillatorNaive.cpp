/*
 * A phase counted in cycles is shaped into one of four waveforms and advanced for each sample by
 * an increment interpolated from a pitch table. open must run first, since it obtains and, where
 * needed, fills that table. onSetPins handles inputs that hold steady and picks one of 32
 * routines, whose per-sample work covers just the inputs that stream. Both sides update the same
 * phase, increment, previousPhaseMod and syncState, so either can carry on where the other
 * stopped.
 */
#include "modules/sdk/OscillatorNaive.h"

#include "engine/module_factory.h"
#include "modules/link_anchors.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <utility>

namespace
{
zmpi::IMpUnknown* createOscillatorNaive4()
{
    return static_cast<zmpi::IMpPlugin2*>(new OscillatorNaive);
}

[[maybe_unused]] const bool registered =
    RegisterPlugin_lib(0, L"ZV Oscillator (naive)", &createOscillatorNaive4) == 0;

// Keeps two instances from filling the shared table at once.
std::mutex& tableLock()
{
    static std::mutex lock;
    return lock;
}

// Entry n: the increment of (n - 2) / 12 - 10 V, entry 1 being -10 V.
void fillPitchTable(double* table, float sampleRate)
{
    for (int n = 0; n < OscillatorNaive::kTableSize; ++n)
    {
        // Entry 121 is 0 V: -5 octaves from 440 Hz, or 13.75 Hz. Entry 181 is 5 V, exactly 440 Hz.
        // Values are in cycles per sample.
        const float bracket = static_cast<float>(n - 1) * 0.008333334f - 1.0f;
        const double octaves = 10.0 * static_cast<double>(bracket) - 5.0;
        table[n] = (440.0 / static_cast<double>(sampleRate)) * std::pow(2.0, octaves);
    }
}

float fraction(float x)
{
    // trunc rounds towards zero, so a negative x would give a negative fraction; the waveforms
    // rely on a positive phase.
    return x - std::trunc(x);
}

float triangle(float p)
{
    // The quarter-cycle shift makes the wave start at 0 like the sine: p = 0 gives 0, 0.25 gives
    // 0.5 and 0.75 gives -0.5.
    const float t = 2.0f * fraction(p + 0.25f);
    return t > 1.0f ? 1.5f - t : t - 0.5f;
}

// Every waveform spans -0.5 to 0.5.
template <int Shape>
float wave(float p, float width)
{
    // The pulse compares a triangle with the width. At 0.25 it is -0.75 for a quarter of the cycle
    // and 0.25 for the rest, which cancels out.
    if constexpr (Shape == OscillatorNaive::Sine)
        return 0.5f * std::sin(6.2831855f * p);
    else if constexpr (Shape == OscillatorNaive::Saw)
        return p - 0.5f - std::trunc(p);
    else if constexpr (Shape == OscillatorNaive::Triangle)
        return triangle(p);
    else
        return triangle(p) <= width - 0.5f ? width - 1.0f : width; // averages 0
}

using Routine = void (OscillatorNaive::*)(int32_t);

template <int Index>
constexpr Routine routineAt()
{
    // Index 13 is 8 + 4 + 1: waveform 1 with pitch and sync streaming. onSetPins must build its
    // index the same way.
    return &OscillatorNaive::subProcess<Index / 8, (Index & 4) != 0, (Index & 2) != 0, (Index & 1) != 0>;
}

template <size_t... I>
constexpr std::array<Routine, sizeof...(I)> makeRoutines(std::index_sequence<I...>)
{
    return {routineAt<static_cast<int>(I)>()...};
}

// By waveform x 8 + pitch streaming x 4 + phase modulation streaming x 2 +
// sync streaming.
constexpr auto kRoutines = makeRoutines(std::make_index_sequence<32>{});
} // namespace

void zv_static_library_init_OscillatorNaive() {}

OscillatorNaive::OscillatorNaive()
{
    initializePin(Pitch, pinPitch);
    initializePin(PulseWidth, pinPulseWidth);
    initializePin(Waveform, pinWaveform);
    initializePin(Sync, pinSync);
    initializePin(PhaseMod, pinPhaseMod);
    initializePin(AudioOut, pinAudioOut);
}

int32_t OscillatorNaive::open()
{
    {
        // The lock covers both the request and the fill, so an instance told that the table needs
        // no filling doesn't read it half written.
        std::lock_guard<std::mutex> guard(tableLock());
        float sampleRate = 44100.0f;
        if (host)
            host->getSampleRate(sampleRate);
        void* shared = nullptr;
        int32_t needInitialise = 0;
        if (host)
            host->allocateSharedMemory(L"ZV:OscillatorNaive:Pitch", &shared, sampleRate,
                                       kTableSize * static_cast<int32_t>(sizeof(double)), needInitialise);
        auto* table = static_cast<double*>(shared);
        if (!table)
        {
            table = ownTable.data();
            needInitialise = 1;
        }
        if (needInitialise)
            fillPitchTable(table, sampleRate);
        // Shifted by one so that t[-1] exists for the interpolation at i = 0.
        pitchTable = table + 1;
    }
    return MpPluginBase::open();
}

double OscillatorNaive::pitchToIncrement(float pitch) const
{
    const double* t = pitchTable;
    // A pitch of 0.5 (5 V) gives x = 180, twelve entries to the volt.
    const float x = pitch * 120.0f + 120.0f;
    // Below -10 V, and NaN: the lowest entry; 11 V and above: the highest.
    if (!(x >= 0.0f))
        return t[0];
    if (x >= 252.0f)
        return t[252];
    const auto i = static_cast<int>(x);
    const double f = x - static_cast<float>(i);
    // i is at most 251 here, so the highest read is t[253], entry 254 of the unshifted table;
    // kTableSize must be at least 255.
    const double ym1 = t[i - 1], y0 = t[i], y1 = t[i + 1], y2 = t[i + 2];
    // Catmull-Rom.
    return y0 + 0.5 * f *
                    ((y1 - ym1) + f * ((2.0 * ym1 - 5.0 * y0 + 4.0 * y1 - y2) + f * (3.0 * (y0 - y1) + y2 - ym1)));
}

template <int ShapeV, bool PitchStreams, bool PhaseModStreams, bool SyncStreams>
void OscillatorNaive::subProcess(int32_t sampleFrames)
{
    const float* pitch = pinPitch.getBuffer() + blockPosition;
    const float* width = pinPulseWidth.getBuffer() + blockPosition;
    const float* sync = pinSync.getBuffer() + blockPosition;
    const float* phaseMod = pinPhaseMod.getBuffer() + blockPosition;
    float* out = pinAudioOut.getBuffer() + blockPosition;
    for (int32_t s = 0; s < sampleFrames; ++s)
    {
        if constexpr (PitchStreams)
            increment = pitchToIncrement(pitch[s]);
        if constexpr (PhaseModStreams)
        {
            // A rise of 1.0 (10 V) delays the phase by half a cycle.
            phase += (previousPhaseMod - static_cast<double>(phaseMod[s])) * 0.5;
            previousPhaseMod = phaseMod[s];
        }
        if constexpr (SyncStreams)
        {
            const bool high = sync[s] > 0.0f;
            // Only a rising edge restarts the phase; a falling one just rearms the detector.
            if (high != syncState)
            {
                syncState = high;
                if (high)
                    phase = 5.0 - 0.5 * static_cast<double>(phaseMod[s]);
            }
        }
        out[s] = wave<ShapeV>(static_cast<float>(phase), ShapeV == Pulse ? width[s] : 0.0f);
        phase += increment;
    }
    // Keeps the phase small and positive, so its float form stays precise.
    const double whole = std::trunc(phase);
    // A phase of 21.3 becomes 20.3, which sounds the same. The whole cycles kept are headroom for
    // phase modulation to subtract from.
    if (whole >= 21.0)
        phase -= whole - 20.0;
    else if (!(phase > -1.0e9 && phase < 1.0e9))
        phase = 5.0; // NaN or runaway modulation
}

void OscillatorNaive::onSetPins()
{
    if (pinPitch.isUpdated() && !pinPitch.isStreaming())
        increment = pitchToIncrement(pinPitch.getValue());
    if (pinPhaseMod.isUpdated() && !pinPhaseMod.isStreaming())
    {
        const double v = pinPhaseMod.getValue();
        // Only the change is applied, so a steady value shifts the phase once. previousPhaseMod
        // carries over if the input starts to stream.
        phase += (previousPhaseMod - v) * 0.5;
        previousPhaseMod = v;
    }
    if (pinSync.isUpdated() && !pinSync.isStreaming())
    {
        const bool high = pinSync.getValue() > 0.0f;
        if (high != syncState)
        {
            // The restart subtracts the present modulation in full, since later updates add only
            // differences. Five whole cycles sound like zero and keep the result positive for
            // ordinary modulation.
            syncState = high;
            if (high)
                phase = 5.0 - 0.5 * static_cast<double>(pinPhaseMod.getValue());
        }
    }
    pinAudioOut.setStreaming(true);

    // The item list offers 0 to 3 only; anything else takes the nearest.
    const int shape = std::clamp<int32_t>(pinWaveform.getValue(), Sine, Triangle);
    const int index = shape * 8 + (pinPitch.isStreaming() ? 4 : 0) + (pinPhaseMod.isStreaming() ? 2 : 0) +
                      (pinSync.isStreaming() ? 1 : 0);
    setSubProcess(kRoutines[static_cast<size_t>(index)]);
}
