#pragma once
// "VoiceSplitter": routes each voice of a polyphonic signal to its own
// output. The module is cloned per voice; clone v (voice number v >= 1)
// copies its input to output copy v, and voices beyond the copies write
// nothing.

#include "modules/framework/ug_base.h"

class ug_voice_splitter : public ug_base
{
public:
    enum Pin
    {
        Input,
        FirstOutput,
    };

    ug_voice_splitter();
    static ZvModule* CreateObject() { return new ug_voice_splitter; }
    ug_base* Create() override { return new ug_voice_splitter; }
    void ListInterface2(std::vector<InterfaceObject*>& pins) override;
    int Open() override;
    // Audio thread; never allocates.
    void onSetPin(int64_t time, UPlug* plug, state_type state) override;
    void OnNewSetting();

    void sub_process(int bufferOffset, int sampleFrames);
    void sub_process_static(int bufferOffset, int sampleFrames);

    UPlug* currentOutput() const { return output; }

private:
    void selectOutput();

    float* input = nullptr;
    UPlug* output = nullptr;
    float* outputBuffer = nullptr;
    int32_t voiceIndex = -1;
    int32_t outputCount = 0;
};
