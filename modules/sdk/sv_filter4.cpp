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
    static std::mutex m;
    return m;
}

using Base = StateVariableFilterBase;
} // namespace

// ---------------------------------------------------------------- base

void StateVariableFilterBase::fillPitchTable(float* table, float sampleRate)
{
    for (int32_t n = 0; n < pitchTableSize; ++n)
    {
        double f = 440.0 * std::pow(2.0, (n - 1) / 12.0 - 9.0);
        f = std::min(f, 0.49 * sampleRate);
        table[n] = static_cast<float>(std::tan(kPi * f / sampleRate));
    }
}

int32_t StateVariableFilterBase::open()
{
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
    if (!table)
    {
        table = ownTable_.data();
        needInitialise = 1;
    }
    if (needInitialise)
        fillPitchTable(table, fs > 0.0f ? fs : 44100.0f);
    pitchTable = table + pitchTableZero;
    return FilterBase::open();
}

float StateVariableFilterBase::pitchToG(float pitch) const
{
    // NaN goes to the bottom of the range with the low values.
    float v = pitch >= 1.1f ? 1.1f : pitch;
    if (!(v >= -0.4f))
        v = -0.4f;
    const float p = v * 120.0f;
    const auto i = static_cast<int32_t>(p);
    const float frac = p - static_cast<float>(i);
    return pitchTable[i] + (pitchTable[i + 1] - pitchTable[i]) * frac;
}

float StateVariableFilterBase::resonanceToR(float resonance)
{
    const float r = 1.0f - resonance;
    return r > 0.001f ? r : 0.001f;
}

bool StateVariableFilterBase::isFilterSettling()
{
    return !signalIn.isStreaming() && !pitchIn.isStreaming() && !resonanceIn.isStreaming();
}

int32_t StateVariableFilterBase::policyIndex() const
{
    if (pitchIn.isStreaming())
        return 2;
    return resonanceIn.isStreaming() ? 1 : 0;
}

void StateVariableFilterBase::onSetPins()
{
    bool resonanceToo = false;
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
    return std::clamp(mode.value, 0, 3);
}

int32_t StateVariableFilter3::boundedSections() const
{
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
    for (int32_t i = 0; i < sampleFrames; ++i)
    {
        if constexpr (PitchPolicy::changing)
            gi = pitchToG(pitch[i]);
        if constexpr (ResonancePolicy::changing)
            Ri = resonanceToR(resonance[i]);
        float y = Mode::pick(section(x[i], state[0], gi, Ri));
        if constexpr (Sections == 2)
            y = Mode::pick(section(y, state[1], gi, Ri));
        out[i] = y;
    }
    g = gi;
    R = Ri;
}

namespace
{
using Sv3 = StateVariableFilter3;
using Variant = MpBase2::SubProcess;

template <typename P, typename Q, typename M>
constexpr std::array<Variant, 2> bySections()
{
    return {static_cast<Variant>(&Sv3::subProcessZdf<P, Q, M, 1>), static_cast<Variant>(&Sv3::subProcessZdf<P, Q, M, 2>)};
}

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
    output.setStreaming(true, blockPosition);
    setSubProcess(kVariants3[static_cast<size_t>(policyIndex())][static_cast<size_t>(boundedMode())]
                            [static_cast<size_t>(boundedSections())]);
}

void StateVariableFilter3::OnFilterSettled()
{
    // High-pass and band-pass settle on silence.
    const int32_t m = boundedMode();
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
    for (int32_t i = 0; i < sampleFrames; ++i)
    {
        if constexpr (PitchPolicy::changing)
            gi = pitchToG(pitch[i]);
        if constexpr (ResonancePolicy::changing)
            Ri = resonanceToR(resonance[i]);
        const Responses r = section(x[i], state[0], gi, Ri);
        lp[i] = r.lp;
        hp[i] = r.hp;
        bp[i] = r.bp;
        br[i] = r.br;
    }
    g = gi;
    R = Ri;
}

namespace
{
using Sv3B = StateVariableFilter3B;
const std::array<Variant, 3> kVariants3B = {
    static_cast<Variant>(&Sv3B::subProcessZdf<Base::FilterPitchFixed, Base::ResonanceFixed>),
    static_cast<Variant>(&Sv3B::subProcessZdf<Base::FilterPitchFixed, Base::ResonanceChanging>),
    static_cast<Variant>(&Sv3B::subProcessZdf<Base::FilterPitchChanging, Base::ResonanceChanging>),
};
} // namespace

void StateVariableFilter3B::ChoseProcessMethod()
{
    for (AudioOutPin* p : {&output, &highPass, &bandPass, &bandReject})
        p->setStreaming(true, blockPosition);
    setSubProcess(kVariants3B[static_cast<size_t>(policyIndex())]);
}

void StateVariableFilter3B::OnFilterSettled()
{
    setSubProcess(&StateVariableFilter3B::subProcessStatic);
    for (AudioOutPin* p : {&output, &highPass, &bandPass, &bandReject})
        p->setStreaming(false, blockPosition);
}

void StateVariableFilter3B::subProcessStatic(int32_t sampleFrames)
{
    if (sampleFrames <= 0)
        return;
    const auto n = static_cast<size_t>(sampleFrames);
    std::fill_n(output.getBuffer() + blockPosition, n, staticValue);
    std::fill_n(bandReject.getBuffer() + blockPosition, n, staticValue);
    std::fill_n(highPass.getBuffer() + blockPosition, n, 0.0f);
    std::fill_n(bandPass.getBuffer() + blockPosition, n, 0.0f);
}

// ---------------------------------------------------------------- registration

std::span<const zvsdk::ModuleEntry> zvsdk::svFilterModules()
{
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

void zv_static_library_init_SVFilter4() {}
void zv_static_library_init_SVFilter4B() {}
