/*
 * Runs a two-pole state-variable filter over audio, giving either one chosen response through one
 * or two sections, or four responses at once. open obtains the pitch table, and onSetPins then
 * turns resting pin values into g and R, picks the processing variant for the pins that stream,
 * and starts settling once no input streams. The variants load g, R and the filter state into
 * locals, work through the block and store back what changed. When the filter has settled,
 * OnFilterSettled leaves a constant output until a pin changes again.
 */
#include "modules/sdk/sv_filter4.h"

#include "modules/link_anchors.h"
#include "modules/sdk/sdk_registration.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace
{
constexpr double kPi = 3.14159265358979323846;
constexpr const wchar_t* kPitchTableName = L"StateVariableFilter3:Pitch";

// Held while a module of the family builds or fetches the shared table.
std::mutex& safeInit()
{
    // A function-local static is built on first use, so it does not depend on the order in which
    // files are initialised.
    static std::mutex m;
    return m;
}

using Base = StateVariableFilterBase;
} // namespace

// ---------------------------------------------------------------- base

void StateVariableFilterBase::fillPitchTable(float* table, float sampleRate)
{
    // Entries are a semitone apart: n = 1 gives 440 / 512, about 0.86 Hz, and n = 109 gives 440
    // Hz.
    for (int32_t n = 0; n < pitchTableSize; ++n)
    {
        double f = 440.0 * std::pow(2.0, (n - 1) / 12.0 - 9.0);
        // The tangent grows without bound towards half the sample rate. At 44100 Hz the cap is
        // 21609 Hz, which keeps the largest entry near 31.8.
        f = std::min(f, 0.49 * sampleRate);
        table[n] = static_cast<float>(std::tan(kPi * f / sampleRate));
    }
}

int32_t StateVariableFilterBase::open()
{
    // Held until the table is filled, so that another module opening meanwhile cannot pick up the
    // shared table half written.
    std::lock_guard<std::mutex> lock(safeInit());
    float fs = 0.0f;
    if (host)
        host->getSampleRate(fs);
    void* shared = nullptr;
    int32_t needInitialise = 0;
    if (host)
        host->allocateSharedMemory(kPitchTableName, &shared, fs, pitchTableSize * static_cast<int32_t>(sizeof(float)),
                                   needInitialise);
    auto* table = static_cast<float*>(shared);
    // Without a host, or when it provides no memory, the module fills a table of its own.
    if (!table)
    {
        table = ownTable_.data();
        needInitialise = 1;
    }
    // The rate is still 0 when there is no host; 44100 then avoids a division by zero.
    if (needInitialise)
        fillPitchTable(table, fs > 0.0f ? fs : 44100.0f);
    // Points inside the table so that negative pitches can index below it. pitchToG reads from
    // entry -48 up to entry 133.
    pitchTable = table + pitchTableZero;
    return FilterBase::open();
}

float StateVariableFilterBase::pitchToG(float pitch) const
{
    // NaN goes to the bottom of the range with the low values.
    float v = pitch >= 1.1f ? 1.1f : pitch;
    if (!(v >= -0.4f))
        v = -0.4f;
    // One unit of pitch is 120 semitones, or ten octaves. Pitch 0.505 gives p = 60.6, so the
    // result lies 0.6 of the way from entry 60 to entry 61.
    const float p = v * 120.0f;
    const auto i = static_cast<int32_t>(p);
    const float frac = p - static_cast<float>(i);
    return pitchTable[i] + (pitchTable[i + 1] - pitchTable[i]) * frac;
}

float StateVariableFilterBase::resonanceToR(float resonance)
{
    const float r = 1.0f - resonance;
    // The floor keeps some damping at full resonance: 1.0 gives 0.001 instead of 0. NaN fails the
    // comparison and gets the floor too.
    return r > 0.001f ? r : 0.001f;
}

StateVariableFilterBase::StateSpace StateVariableFilterBase::stateSpace(float gf, float Rf)
{
    // From hp = k (x - a s0 - s1), k = 1 / (1 + a g), a = 2R + g;
    // bp = s0 + g hp; lp = s1 + g bp; br = x - 2R bp;
    // s0' = s0 + 2g hp; s1' = s1 + 2g bp.
    const double g = gf;
    const double R = Rf;
    const double a = 2.0 * R + g;
    const double k = 1.0 / (1.0 + a * g);
    const auto row = [](double x, double s0, double s1) {
        return Row{static_cast<float>(x), static_cast<float>(s0), static_cast<float>(s1)};
    };
    // Each row holds the weights of x, s0 and s1, and is built from the row before it. With g = 1
    // and R = 0.5, a is 2 and k is 1/3, so hp is (1/3, -2/3, -1/3), bp is (1/3, 1/3, -1/3) and lp
    // is (1/3, 1/3, 2/3). For a steady input the state rests at s0 = 0, s1 = x, where hp and bp
    // are 0 and lp equals x.
    const double hx = k, h0 = -k * a, h1 = -k;
    const double bx = g * hx, b0 = 1.0 + g * h0, b1 = g * h1;
    const double lx = g * bx, l0 = g * b0, l1 = 1.0 + g * b1;
    StateSpace m;
    m.hp = row(hx, h0, h1);
    m.bp = row(bx, b0, b1);
    m.lp = row(lx, l0, l1);
    m.br = row(1.0 - 2.0 * R * bx, -2.0 * R * b0, -2.0 * R * b1);
    m.next0 = row(2.0 * g * hx, 1.0 + 2.0 * g * h0, 2.0 * g * h1);
    m.next1 = row(2.0 * g * bx, 2.0 * g * b0, 1.0 + 2.0 * g * b1);
    return m;
}

bool StateVariableFilterBase::isFilterSettling()
{
    return !signalIn.isStreaming() && !pitchIn.isStreaming() && !resonanceIn.isStreaming();
}

int32_t StateVariableFilterBase::policyIndex() const
{
    // Streaming pitch selects the variant that reads resonance for each sample as well, so there
    // are three policies and not four.
    if (pitchIn.isStreaming())
        return 2;
    return resonanceIn.isStreaming() ? 1 : 0;
}

void StateVariableFilterBase::onSetPins()
{
    bool resonanceToo = false;
    // The streaming variants leave g and R at their last sample's values, so a pin that has come
    // to rest is converted afresh. R is refreshed along with the pitch; if resonance is streaming,
    // the variant replaces it at its first sample.
    if (pitchIn.isUpdated() && !pitchIn.isStreaming())
    {
        g = pitchToG(pitchIn.getValue());
        resonanceToo = true;
    }
    else if (resonanceIn.isUpdated() && !resonanceIn.isStreaming())
    {
        resonanceToo = true;
    }
    if (resonanceToo)
        R = resonanceToR(resonanceIn.getValue());
    // Chosen anew on every pin change, which also takes a settled filter out of its constant
    // output. With all inputs at rest, settling then starts over.
    ChoseProcessMethod();
    if (isFilterSettling())
        startSettling();
}

// ---------------------------------------------------------------- one response

StateVariableFilter3::StateVariableFilter3()
{
    initializePin(signalIn);
    initializePin(pitchIn);
    initializePin(resonanceIn);
    initializePin(sections);
    initializePin(mode);
    initializePin(output);
}

int32_t StateVariableFilter3::boundedMode() const
{
    // The result indexes kVariants3, so a pin value out of range must be brought to the nearest
    // mode: 7 becomes 3.
    return std::clamp(mode.value, 0, 3);
}

int32_t StateVariableFilter3::boundedSections() const
{
    // Pin value 0 means one section and 1 means two in series.
    return std::clamp(sections.value, 0, 1);
}

template <typename PitchPolicy, typename ResonancePolicy, typename Mode, int Sections>
void StateVariableFilter3::subProcessZdf(int32_t sampleFrames)
{
    stepStabilityCountdown();
    const float* x = signalIn.getBuffer() + blockPosition;
    const float* pitch = pitchIn.getBuffer() + blockPosition;
    const float* resonance = resonanceIn.getBuffer() + blockPosition;
    float* out = output.getBuffer() + blockPosition;
    float gi = g;
    float Ri = R;
    // Fixed inputs: the division is done once per call. The states live in
    // locals, which the output cannot alias.
    Coefficients c = coefficients(gi, Ri);
    float first[2] = {state[0][0], state[0][1]};
    float second[2] = {state[1][0], state[1][1]};
    // With both inputs fixed, the whole step is linear with constant weights, so precomputed rows
    // replace the per-sample solution used below.
    if constexpr (!PitchPolicy::changing && !ResonancePolicy::changing)
    {
        const StateSpace m = stateSpace(gi, Ri);
        const auto& response = Mode::row(m);
        for (int32_t i = 0; i < sampleFrames; ++i)
        {
            // The response is taken before step, because both need the state as it was before this
            // sample.
            float y = response(x[i], first);
            step(m, x[i], first);
            if constexpr (Sections == 2)
            {
                // The second section filters the first one's output and keeps its own state.
                const float z = response(y, second);
                step(m, y, second);
                y = z;
            }
            out[i] = y;
        }
        std::copy_n(first, 2, state[0]);
        // With one section this writes back the values that were loaded, so the second section's
        // state is kept for a later switch to two.
        std::copy_n(second, 2, state[1]);
        return;
    }
    for (int32_t i = 0; i < sampleFrames; ++i)
    {
        if constexpr (PitchPolicy::changing)
            gi = pitchToG(pitch[i]);
        if constexpr (ResonancePolicy::changing)
            Ri = resonanceToR(resonance[i]);
        // The coefficients depend on both values, so a change in either one means computing them
        // again, division included.
        if constexpr (PitchPolicy::changing || ResonancePolicy::changing)
            c = coefficients(gi, Ri);
        float y = Mode::pick(section(x[i], first, c));
        if constexpr (Sections == 2)
            y = Mode::pick(section(y, second, c));
        out[i] = y;
    }
    std::copy_n(first, 2, state[0]);
    std::copy_n(second, 2, state[1]);
    // Stored for the next call; a value whose policy is fixed comes back as it was.
    g = gi;
    R = Ri;
}

namespace
{
using Sv3 = StateVariableFilter3;
using Variant = MpBase2::SubProcess;

// Index 0 holds the one-section variant and index 1 the two-section one, matching boundedSections.
template <typename P, typename Q, typename M>
constexpr std::array<Variant, 2> bySections()
{
    return {static_cast<Variant>(&Sv3::subProcessZdf<P, Q, M, 1>), static_cast<Variant>(&Sv3::subProcessZdf<P, Q, M, 2>)};
}

// The order is the mode number: 0 low-pass, 1 high-pass, 2 band-pass, 3 band-reject.
// OnFilterSettled relies on the same numbers.
template <typename P, typename Q>
constexpr std::array<std::array<Variant, 2>, 4> byMode()
{
    return {bySections<P, Q, Base::FilterModeLowPass>(), bySections<P, Q, Base::FilterModeHighPass>(),
            bySections<P, Q, Base::FilterModeBandPass>(), bySections<P, Q, Base::FilterModeBandReject>()};
}

// [policy][mode][sections]: 24 variants.
const std::array<std::array<std::array<Variant, 2>, 4>, 3> kVariants3 = {
    byMode<Base::FilterPitchFixed, Base::ResonanceFixed>(),
    byMode<Base::FilterPitchFixed, Base::ResonanceChanging>(),
    byMode<Base::FilterPitchChanging, Base::ResonanceChanging>(),
};
} // namespace

void StateVariableFilter3::ChoseProcessMethod()
{
    // Flagged as streaming from the current block position, since the variants write a fresh value
    // for each sample.
    output.setStreaming(true, blockPosition);
    setSubProcess(kVariants3[static_cast<size_t>(policyIndex())][static_cast<size_t>(boundedMode())]
                            [static_cast<size_t>(boundedSections())]);
}

void StateVariableFilter3::OnFilterSettled()
{
    // High-pass and band-pass settle on silence.
    const int32_t m = boundedMode();
    // For a steady input, low-pass and band-reject both equal the input, so those two modes keep
    // staticValue as it stands.
    if (m == 1 || m == 2)
        staticValue = 0.0f;
    FilterBase::OnFilterSettled();
}

// ---------------------------------------------------------------- four responses

StateVariableFilter3B::StateVariableFilter3B()
{
    initializePin(signalIn);
    initializePin(pitchIn);
    initializePin(resonanceIn);
    initializePin(output);
    initializePin(highPass);
    initializePin(bandPass);
    initializePin(bandReject);
}

template <typename PitchPolicy, typename ResonancePolicy>
void StateVariableFilter3B::subProcessZdf(int32_t sampleFrames)
{
    stepStabilityCountdown();
    const float* x = signalIn.getBuffer() + blockPosition;
    const float* pitch = pitchIn.getBuffer() + blockPosition;
    const float* resonance = resonanceIn.getBuffer() + blockPosition;
    float* lp = output.getBuffer() + blockPosition;
    float* hp = highPass.getBuffer() + blockPosition;
    float* bp = bandPass.getBuffer() + blockPosition;
    float* br = bandReject.getBuffer() + blockPosition;
    float gi = g;
    float Ri = R;
    Coefficients c = coefficients(gi, Ri);
    // This module has a single section, so only state[0] is used.
    float first[2] = {state[0][0], state[0][1]};
    if constexpr (!PitchPolicy::changing && !ResonancePolicy::changing)
    {
        const StateSpace m = stateSpace(gi, Ri);
        for (int32_t i = 0; i < sampleFrames; ++i)
        {
            // All four rows read the state from before this sample, so step must come last.
            lp[i] = m.lp(x[i], first);
            hp[i] = m.hp(x[i], first);
            bp[i] = m.bp(x[i], first);
            br[i] = m.br(x[i], first);
            step(m, x[i], first);
        }
        std::copy_n(first, 2, state[0]);
        return;
    }
    for (int32_t i = 0; i < sampleFrames; ++i)
    {
        if constexpr (PitchPolicy::changing)
            gi = pitchToG(pitch[i]);
        if constexpr (ResonancePolicy::changing)
            Ri = resonanceToR(resonance[i]);
        if constexpr (PitchPolicy::changing || ResonancePolicy::changing)
            c = coefficients(gi, Ri);
        const Responses r = section(x[i], first, c);
        lp[i] = r.lp;
        hp[i] = r.hp;
        bp[i] = r.bp;
        br[i] = r.br;
    }
    std::copy_n(first, 2, state[0]);
    g = gi;
    R = Ri;
}

namespace
{
using Sv3B = StateVariableFilter3B;
// Indexed by policyIndex: both fixed, resonance changing, both changing.
const std::array<Variant, 3> kVariants3B = {
    static_cast<Variant>(&Sv3B::subProcessZdf<Base::FilterPitchFixed, Base::ResonanceFixed>),
    static_cast<Variant>(&Sv3B::subProcessZdf<Base::FilterPitchFixed, Base::ResonanceChanging>),
    static_cast<Variant>(&Sv3B::subProcessZdf<Base::FilterPitchChanging, Base::ResonanceChanging>),
};
} // namespace

void StateVariableFilter3B::ChoseProcessMethod()
{
    // Each variant writes all four buffers, so all four pins are flagged.
    for (AudioOutPin* p : {&output, &highPass, &bandPass, &bandReject})
        p->setStreaming(true, blockPosition);
    setSubProcess(kVariants3B[static_cast<size_t>(policyIndex())]);
}

void StateVariableFilter3B::OnFilterSettled()
{
    // Takes the place of the FilterBase version instead of calling it, because four outputs have
    // to stop streaming together.
    setSubProcess(&StateVariableFilter3B::subProcessStatic);
    for (AudioOutPin* p : {&output, &highPass, &bandPass, &bandReject})
        p->setStreaming(false, blockPosition);
}

void StateVariableFilter3B::subProcessStatic(int32_t sampleFrames)
{
    // A negative count would turn into a huge size in the cast below.
    if (sampleFrames <= 0)
        return;
    const auto n = static_cast<size_t>(sampleFrames);
    // The same split as in the single-response module: low-pass and band-reject rest at the static
    // value, the other two at silence.
    std::fill_n(output.getBuffer() + blockPosition, n, staticValue);
    std::fill_n(bandReject.getBuffer() + blockPosition, n, staticValue);
    std::fill_n(highPass.getBuffer() + blockPosition, n, 0.0f);
    std::fill_n(bandPass.getBuffer() + blockPosition, n, 0.0f);
}

// ---------------------------------------------------------------- registration

std::span<const zvsdk::ModuleEntry> zvsdk::svFilterModules()
{
    // Static storage keeps the entries alive after the return; the span only points at them.
    static constexpr ModuleEntry entries[] = {
        entry<StateVariableFilter3>(L"ZV SV Filter4"),
        entry<StateVariableFilter3B>(L"ZV SV Filter4B"),
    };
    return entries;
}

namespace
{
// At load, before any patch is built.
[[maybe_unused]] const bool registered = zvsdk::registerModules(zvsdk::svFilterModules());
} // namespace

// The body does nothing, but in a static library a reference to this function makes the linker
// keep this object file, and with it the registration above.
void zv_static_library_init_SVFilter4() {}
void zv_static_library_init_SVFilter4B() {}
