#pragma once
// Summing buses. "Float Adder2" sums every signal connected to its one adder
// input, each connection on a plug of its own; the engine puts one in front
// of an audio input that gets a second source, and one where voices are
// summed. "Voice Combiner" is the same module placed in a patch to sum the
// voices of a polyphonic signal. "ZV Poly to Mono" passes on only the voice
// switched on most recently.

#include <memory>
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
    void NewConnection(UPlug* from) override;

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

// "ZV Poly to Mono": passes on only the voice switched on most recently. A
// helper, "ZV Poly to MonoA", sits in every voice and reports its activity
// as the 3-byte message F0, voice index, 1 or 0 on "LastVoice"; plug 2 + v
// is the input of voice v.
class ug_poly_to_monoB : public ug_adder2
{
public:
    enum Pin
    {
        Output,
        LastVoice,
        FirstInput,
    };

    ug_poly_to_monoB();
    static ZvModule* CreateObject() { return new ug_poly_to_monoB; }
    void HandleEvent(ZorvaneEvent* e) override;
    void BuildHelperModule() override;
    // Audio thread; never allocates.
    void onSetPin(int64_t time, UPlug* plug, state_type state) override;
    int Open() override;

    // The downstream marking of polyphony: the helper is moved onto the
    // first voice's signal first, so that the marking reaches it and it is
    // copied with the voices. While the graph is built; allocates.
    std::unique_ptr<FeedbackTrace> PPSetDownstream() override;
    void connectHelperToVoices();

    void OnVoiceUpdate(int voice, bool active, int64_t time);
    void OnFirstSample();

    void sub_process(int start, int count);
    void sub_process_silence(int start, int count);
    void sub_process_static(int start, int count);
    void sub_process_static_silence(int start, int count);

    int currentVoice() const { return currentVoice_; }

private:
    // Chooses the process function for the current voice at `time`.
    void follow(int64_t time);
    UPlug* voiceInput(int voice) { return voice >= 0 ? GetPlug(FirstInput + voice) : nullptr; }

    // A voice switched on at sample time 0 is a real activation, so the
    // switched-on state is kept apart from the time.
    struct Activation
    {
        int64_t time = 0;
        bool on = false;
    };
    int currentVoice_ = -1;
    std::vector<Activation> activations_;
};
