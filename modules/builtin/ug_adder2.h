#pragma once
// Summing buses. "Float Adder2" sums every signal connected to its one adder
// input, each connection on a plug of its own; the engine puts one in front
// of an audio input that gets a second source, and one where voices are
// summed. "Voice Combiner" is the same module placed in a patch to sum the
// voices of a polyphonic signal. "ZV Poly to Mono" passes on only the voice
// switched on most recently.

#include <vector>

#include "modules/framework/ug_base.h"

class ug_adder2 : public ug_base
{
public:
    enum Pin
    {
        Out,
        In, // the first input plug; NewConnection adds the others
    };

    ug_adder2();
    static ZvModule* CreateObject() { return new ug_adder2; }
    ug_base* Create() override { return new ug_adder2; }
    void ListInterface2(std::vector<InterfaceObject*>& pins) override;
    // Allocates the array of streaming inputs.
    int Open() override;
    // Audio thread; never allocates.
    void onSetPin(int64_t time, UPlug* plug, state_type state) override;
    bool BypassPin(UPlug* source, UPlug* destination) override;

    // Connects `from` to a plug of the adder input of its own: the listed
    // plug first, then a new one per connection. While the graph is built.
    virtual void NewConnection(UPlug* from);

    // Re-reads which inputs stream and the sum of those that hold.
    void CacheRunningInputs();

    void sub_process(int start, int count);
    void sub_process_mixed(int start, int count);
    void sub_process_static(int start, int count);

    // Before the first input change; no real sum is exactly this.
    static constexpr float kUnsetSum = 123456.789f;

    float constantSum() const { return constantSum_; }
    int runningCount() const { return runningCount_; }

protected:
    float constantSum_ = kUnsetSum;
    std::vector<float*> runningInputs_; // the streaming inputs' buffers, in plug order
    float* out_ = nullptr;
    int runningCount_ = -1; // streaming inputs less one
    int inputCount_ = 0;    // plugs less "Out"

private:
    void addRunning(int first, int start, int count);
};

class ug_voice_combiner : public ug_adder2
{
public:
    ug_voice_combiner();
    static ZvModule* CreateObject() { return new ug_voice_combiner; }
    ug_base* Create() override { return new ug_voice_combiner; }
};
