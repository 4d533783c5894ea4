#pragma once
// Zero-delay-feedback state-variable filters on the filter base: "ZV SV
// Filter4" gives one chosen response through one or two identical sections,
// "ZV SV Filter4B" all four responses of one section at once. The pitch
// input is in volts (1 V per octave, 0.5 = 5 V = 440 Hz) and goes through a
// shared table of tan() values per sample rate.
//
// Real-time contract: open builds or fetches the shared table under the
// family's mutex; onSetPins and the sub-processes run on the audio thread,
// take no lock and never allocate. Mode and section pins are bounded before
// they index the table of process variants.

#include "modules/sdk/filter_base.h"

#include <array>
#include <cstdint>

class StateVariableFilterBase : public FilterBase
{
public:
    static constexpr int32_t pitchTableSize = 184;
    // Entry 49 is 0 V (13.75 Hz); entry 109 is 5 V (440 Hz).
    static constexpr int32_t pitchTableZero = 49;

    int32_t open() override;
    void onSetPins() override;
    bool isFilterSettling() override;
    AudioOutPin& getOutputPin() override { return output; }
    void StabilityCheck() override {}
    // Marks the outputs streaming and installs the variant for the current
    // inputs and settings.
    virtual void ChoseProcessMethod() = 0;

    // g from a pitch in volts (0.1 per volt), limited to -4 V .. 11 V.
    float pitchToG(float pitch) const;
    // R from a resonance of 0 .. 1; at least 0.001.
    static float resonanceToR(float resonance);

    // Fills a table for a sample rate.
    static void fillPitchTable(float* table, float sampleRate);

    struct FilterPitchFixed
    {
        static constexpr bool changing = false;
    };
    struct FilterPitchChanging
    {
        static constexpr bool changing = true;
    };
    struct ResonanceFixed
    {
        static constexpr bool changing = false;
    };
    struct ResonanceChanging
    {
        static constexpr bool changing = true;
    };

    // The four responses of one section.
    struct Responses
    {
        float lp, hp, bp, br;
    };
    struct FilterModeLowPass
    {
        static float pick(const Responses& r) { return r.lp; }
        template <typename Space>
        static const auto& row(const Space& s)
        {
            return s.lp;
        }
    };
    struct FilterModeHighPass
    {
        static float pick(const Responses& r) { return r.hp; }
        template <typename Space>
        static const auto& row(const Space& s)
        {
            return s.hp;
        }
    };
    struct FilterModeBandPass
    {
        static float pick(const Responses& r) { return r.bp; }
        template <typename Space>
        static const auto& row(const Space& s)
        {
            return s.bp;
        }
    };
    struct FilterModeBandReject
    {
        static float pick(const Responses& r) { return r.br; }
        template <typename Space>
        static const auto& row(const Space& s)
        {
            return s.br;
        }
    };

    // The per-sample constants of a section for g and R.
    struct Coefficients
    {
        float a;      // 2R + g
        float scale;  // 1 / (1 + a g)
        float twoR;
        float g;
    };
    static Coefficients coefficients(float g, float R)
    {
        const float a = 2.0f * R + g;
        return {a, 1.0f / (1.0f + a * g), 2.0f * R, g};
    }

    // A section with fixed g and R as a state-space step: each response and
    // each new state is a x + b s[0] + c s[1]. The same filter as `section`
    // with a recursion three operations deep, for the fixed variants.
    struct Row
    {
        float x, s0, s1;
        float operator()(float in, const float* s) const { return x * in + s0 * s[0] + s1 * s[1]; }
    };
    struct StateSpace
    {
        Row lp, hp, bp, br, next0, next1;
    };
    static StateSpace stateSpace(float g, float R);
    static void step(const StateSpace& m, float x, float* s)
    {
        const float n0 = m.next0(x, s);
        const float n1 = m.next1(x, s);
        s[0] = n0;
        s[1] = n1;
    }

    // One sample through a section with states s[0], s[1].
    static Responses section(float x, float* s, const Coefficients& c)
    {
        const float g = c.g;
        const float hp = (x - c.a * s[0] - s[1]) * c.scale;
        const float bp = s[0] + g * hp;
        const float lp = s[1] + g * bp;
        const float br = x - c.twoR * bp;
        s[0] = bp + g * hp;
        s[1] = lp + g * bp;
        return {lp, hp, bp, br};
    }

    AudioInPin signalIn;
    AudioInPin pitchIn;
    AudioInPin resonanceIn;
    AudioOutPin output;

    float state[2][2] = {};
    float g = 0.0f;
    float R = 1.0f;

protected:
    // 0 both fixed, 1 resonance changing, 2 pitch (and so resonance) changing.
    int32_t policyIndex() const;

    const float* pitchTable = nullptr;  // at entry pitchTableZero

private:
    // Used when the host has no shared memory to give.
    std::array<float, pitchTableSize> ownTable_{};
};

class StateVariableFilter3 final : public StateVariableFilterBase
{
public:
    StateVariableFilter3();
    void ChoseProcessMethod() override;
    void OnFilterSettled() override;

    template <typename PitchPolicy, typename ResonancePolicy, typename Mode, int Sections>
    void subProcessZdf(int32_t sampleFrames);

    MpControlPin<int32_t, MP_IN> sections;  // 0 one section, 1 two in series
    MpControlPin<int32_t, MP_IN> mode;      // 0 LP, 1 HP, 2 BP, 3 band reject

    // The pins as used: mode 0..3, sections 0..1.
    int32_t boundedMode() const;
    int32_t boundedSections() const;
};

class StateVariableFilter3B final : public StateVariableFilterBase
{
public:
    StateVariableFilter3B();
    void ChoseProcessMethod() override;
    void OnFilterSettled() override;

    template <typename PitchPolicy, typename ResonancePolicy>
    void subProcessZdf(int32_t sampleFrames);
    void subProcessStatic(int32_t sampleFrames);

    // `output` (the base's) is the low-pass.
    AudioOutPin highPass;
    AudioOutPin bandPass;
    AudioOutPin bandReject;
};
