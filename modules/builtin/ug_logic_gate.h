#pragma once
// The multi-input logic gates: "AND Gate", "OR Gate", "XOR Gate", "NAND
// Gate" and "NOR Gate". Each input is read as a logic level with hysteresis
// (logic_level.h); the output is 5 V or 0 and changes only at the exact
// sample where an input level flips, announced as a one-off there, so the
// gates never stream.

#include <vector>

#include "modules/framework/ug_base.h"

class ug_logic_gate : public ug_base
{
public:
    enum Pin
    {
        Output,
        FirstInput,
    };

    ug_logic_gate();
    void ListInterface2(std::vector<InterfaceObject*>& pins) override;
    // Message or engine-building thread; allocates.
    int Open() override;
    // Audio thread; never allocates.
    void onSetPin(int64_t time, UPlug* plug, state_type state) override;

    // Whether the output is high for the present input levels.
    virtual bool OnInputLogicChange() = 0;

    void sub_process(int start, int count);
    void OnFirstSample();

protected:
    int highCount() const;

    int inputCount_ = 0;
    std::vector<bool> levels_;
    std::vector<state_type> inputStates_;

private:
    void RecalcOutput(int64_t time);

    state_type largestState_ = ST_STOP;
    std::vector<UPlug*> inputPlugs_;
    float outputValue_ = -99.0f; // no output has it: the first evaluation always shows
    float* out_ = nullptr;
};

class ug_logic_AND : public ug_logic_gate
{
public:
    static ZvModule* CreateObject() { return new ug_logic_AND; }
    ug_base* Create() override { return new ug_logic_AND; }
    bool OnInputLogicChange() override { return highCount() == inputCount_; }
};

class ug_logic_OR : public ug_logic_gate
{
public:
    static ZvModule* CreateObject() { return new ug_logic_OR; }
    ug_base* Create() override { return new ug_logic_OR; }
    bool OnInputLogicChange() override { return highCount() > 0; }
};

class ug_logic_XOR : public ug_logic_gate
{
public:
    static ZvModule* CreateObject() { return new ug_logic_XOR; }
    ug_base* Create() override { return new ug_logic_XOR; }
    bool OnInputLogicChange() override { return (highCount() & 1) != 0; }
};

class ug_logic_NAND : public ug_logic_gate
{
public:
    static ZvModule* CreateObject() { return new ug_logic_NAND; }
    ug_base* Create() override { return new ug_logic_NAND; }
    bool OnInputLogicChange() override { return highCount() < inputCount_; }
};

class ug_logic_NOR : public ug_logic_gate
{
public:
    static ZvModule* CreateObject() { return new ug_logic_NOR; }
    ug_base* Create() override { return new ug_logic_NOR; }
    bool OnInputLogicChange() override { return highCount() == 0; }
};
