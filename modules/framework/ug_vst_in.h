#pragma once
// "VST Input": where the host's audio and MIDI enter the top-level patch.
// Each block the audio master hands it the host's input buffers, silence
// flags and MIDI 2.0 messages; it copies the audio into its output plugs span
// by span, turns silence into stream states and passes MIDI on after MPE
// conversion.

#include <cstdint>
#include <vector>

#include "engine/special_io_module.h"
#include "modules/framework/fat_mpe_converter.h"
#include "modules/framework/ug_base.h"

class ug_vst_in : public ug_base, public ISpecialIoModuleAudioIn
{
public:
    ug_vst_in();

    static ZvModule* CreateObject() { return new ug_vst_in; }
    ug_base* Create() override { return new ug_vst_in; }
    void ListInterface2(std::vector<InterfaceObject*>& pins) override;
    // Message thread; allocates the host input pointers.
    int Open() override;

    // Audio thread; never allocate.
    void sub_process(int bufferOffset, int sampleFrames);
    // Audio plug j reads host buffer j, or buffer 0 beyond the host's count;
    // none without buffers.
    void setIoBuffers(const float* const* inputs, int count) override;
    void sendMidi(int64_t time, zmpi::midi::message_view message) override;
    void setInputSilent(int input, bool silent) override;
    int getAudioInputCount() override;
    bool wantsMidi() override;
    // 2: a lower MPE zone of 15 members; 1: no zones; others change nothing.
    void setMpeMode(int mode) override;

    const zmpi::midi_2_0::FatMpeConverter& mpeConverter() const { return converter_; }

private:
    UPlug* audioPlug(int channel);
    void sendConverted(const zmpi::midi::message_view& message);

    UPlug* midiOut_ = nullptr; // the "MIDI Out" plug once it is connected
    std::vector<const float*> hostInputs_;
    zmpi::midi_2_0::FatMpeConverter converter_;
    int64_t midiTime_ = 0;
};
