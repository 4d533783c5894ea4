#pragma once
// Two-input arithmetic on signals: "Subtract", "Multiply" and "Divide" on the
// shared base `ug_math_base`, which picks one of three run variants or a
// two-stage static variant from the inputs' stream states. A zero operand of
// a product makes its output static; a bypass copies one input.

#include <algorithm>

#include "modules/framework/ug_base.h"

class ug_math_base : public ug_base
{
public:
    enum Pin
    {
        Input1,
        Input2,
        Output,
    };

    ug_math_base() { flags |= MF_SUMS_INPUTS; }

    // Audio thread; never allocates.
    void onSetPin(int64_t time, UPlug* plug, state_type state) override;
    // Only when both inputs carry a polyphonic signal.
    bool PPGetActiveFlag() override;

    virtual void process_both_run(int start, int count) = 0;
    virtual void process_A_run(int start, int count) = 0;
    virtual void process_B_run(int start, int count) = 0;
    void process_both_stop1(int start, int count);
    void process_both_stop2(int start, int count);
    void process_bypass(int start, int count);

protected:
    // Chooses the static variant and arms its countdown.
    void chooseStatic();
    // The two inputs and the output, with the default "8" of the inputs.
    void listArithmeticPins(std::vector<InterfaceObject*>& pins, int32_t inputFlags, const wchar_t* comment);

    float* in1_ = nullptr;
    float* in2_ = nullptr;
    float* out_ = nullptr;
    bool zeroIsStatic_ = false;
    int bypassInput_ = -1; // -1 none, 0 the first input, 1 the second
    float heldOutput_ = 0.0f;
};

// The run variants of a formula `Derived::formula(a, b)`, inlined into the loops.
template <class Derived> class ug_math_formula : public ug_math_base
{
public:
    void process_both_run(int start, int count) override
    {
        const float* a = in1_ + start;
        const float* b = in2_ + start;
        float* out = out_ + start;
        for (int i = 0; i < count; ++i)
            out[i] = Derived::formula(a[i], b[i]);
    }
    void process_A_run(int start, int count) override
    {
        const float* a = in1_ + start;
        const float b = in2_[start];
        float* out = out_ + start;
        for (int i = 0; i < count; ++i)
            out[i] = Derived::formula(a[i], b);
    }
    void process_B_run(int start, int count) override
    {
        const float a = in1_[start];
        const float* b = in2_ + start;
        float* out = out_ + start;
        for (int i = 0; i < count; ++i)
            out[i] = Derived::formula(a, b[i]);
    }
};

// "Subtract": A − B.
class ug_math_sub : public ug_math_formula<ug_math_sub>
{
public:
    static ZvModule* CreateObject() { return new ug_math_sub; }
    ug_base* Create() override { return new ug_math_sub; }
    void ListInterface2(std::vector<InterfaceObject*>& pins) override;
    static float formula(float a, float b) { return a - b; }
};

// "Multiply": the product in volts, A × 10 × B.
class ug_math_mult : public ug_math_formula<ug_math_mult>
{
public:
    ug_math_mult() { zeroIsStatic_ = true; }
    static ZvModule* CreateObject() { return new ug_math_mult; }
    ug_base* Create() override { return new ug_math_mult; }
    void ListInterface2(std::vector<InterfaceObject*>& pins) override;
    static float formula(float a, float b) { return a * 10.0f * b; }
};

// "Divide": the quotient in volts, A × 0.1 ÷ B. A divisor of 0 gives an
// infinite or NaN output: a patch must not divide by a signal that can be 0.
class ug_math_div : public ug_math_formula<ug_math_div>
{
public:
    static ZvModule* CreateObject() { return new ug_math_div; }
    ug_base* Create() override { return new ug_math_div; }
    void ListInterface2(std::vector<InterfaceObject*>& pins) override;
    static float formula(float a, float b) { return a * 0.1f / b; }
};
