/*
 * Refers by name to module source files so that they end up in the program. A linker takes an
 * object out of a static library when something refers to a symbol in it, and wiring.cpp asks the
 * factory for modules by id string, which is no such reference; the calls here supply it. To add a
 * module file, declare its anchor in link_anchors.h and call it here, or the program may link
 * without it.
 */
#include "engine/module_factory.h"
#include "modules/link_anchors.h"

// Satisfies the call at the end of initialise_zorvane_modules(). It is an ordinary non-inline
// function, so a program can hold one definition: extra modules would replace this one rather than
// add another.
void initialise_zorvane_extra_modules(bool) {}

void CModuleFactory::initialise_zorvane_modules(bool keep)
{
    // The references are made when this function is compiled and linked, not when it runs, so a
    // caller that passes false ordinarily still gets the module files and merely skips the calls.
    if (!keep)
        return;

    // The SDK module library. The groups run in another order here than in the header, where the
    // framework comes first, so compare the two lists group by group.
    zv_static_library_init_ADSR();
    zv_static_library_init_BlobToBlob2();
    zv_static_library_init_BpmClock3();
    zv_static_library_init_BPMTempo();
    zv_static_library_init_ButterworthHP();
    zv_static_library_init_ButterworthBP2();
    zv_static_library_init_Converters();
    zv_static_library_init_FreqAnalyser2();
    zv_static_library_init_FreqAnalyser3();
    zv_static_library_init_FloatToVolts2();
    zv_static_library_init_IdeLogger();
    zv_static_library_init_ImpulseResponse();
    zv_static_library_init_ImpulseResponse2();
    zv_static_library_init_Inverter();
    zv_static_library_init_Lookahead();
    zv_static_library_init_MIDItoGate();
    zv_static_library_init_NoteExpression();
    zv_static_library_init_OscillatorNaive();
    zv_static_library_init_PatchMemoryBool();
    zv_static_library_init_PatchMemoryFloat();
    zv_static_library_init_PatchMemoryInt();
    zv_static_library_init_PatchMemoryList3();
    zv_static_library_init_PatchMemoryText();
    zv_static_library_init_Slider();
    zv_static_library_init_Scope3XP();
    zv_static_library_init_SVFilter4();
    zv_static_library_init_SoftDistortion();
    zv_static_library_init_Switch();
    zv_static_library_init_SilenceGate();
    zv_static_library_init_UnitConverter();
    zv_static_library_init_VoltsToMIDICC();
    zv_static_library_init_Waveshaper3Xp();
    zv_static_library_init_Waveshapers();
    zv_static_library_init_UserSettingText();
    zv_static_library_init_UserSettingText_Controller();
    zv_static_library_init_MidiInGui();
    zv_static_library_init_MidiToCv2();
    zv_static_library_init_VoiceMute();
    zv_static_library_init_MIDI2Converter();
    zv_static_library_init_MPEToMIDI2();
    zv_static_library_init_Blob2Test();
    // Identifiers are case sensitive: ButterworthHp here and ButterworthHP above are two anchors,
    // as are ButterworthHs and ButterworthHS. A change of case would call the other one or fail to
    // compile.
    zv_static_library_init_ButterworthHp();
    zv_static_library_init_ButterworthHs();
    zv_static_library_init_ButterworthHS();
    zv_static_library_init_ButterworthBP();
    zv_static_library_init_ButterworthBS();
    zv_static_library_init_ButterworthLS();
    zv_static_library_init_ButterworthLP2();
    zv_static_library_init_SVFilter4B();

    zv_static_library_init_ug_adsr();
    zv_static_library_init_ug_adder2();
    zv_static_library_init_ug_clipper();
    zv_static_library_init_ug_combobox();
    zv_static_library_init_ug_comparator();
    zv_static_library_init_ug_cross_fade();
    zv_static_library_init_ug_cv_midi();
    zv_static_library_init_ug_default_setter();
    zv_static_library_init_ug_delay();
    zv_static_library_init_ug_feedback_delays();
    zv_static_library_init_ug_filter_1pole();
    zv_static_library_init_ug_filter_1pole_hp();
    zv_static_library_init_ug_fixed_values();
    zv_static_library_init_ug_float_to_volts();
    zv_static_library_init_ug_generic_1_1();
    zv_static_library_init_ug_io_mod();
    zv_static_library_init_ug_logic_counter();
    // These two belong to the built-in library although they lack the ug_ prefix of their
    // neighbours.
    zv_static_library_init_StepSequencer2();
    zv_static_library_init_StepSequencer3();
    zv_static_library_init_ug_logic_gate();
    zv_static_library_init_ug_logic_not();
    zv_static_library_init_ug_math_base();
    zv_static_library_init_ug_midi_automator();
    zv_static_library_init_ug_midi_controllers();
    zv_static_library_init_ug_midi_filter();
    zv_static_library_init_ug_midi_keyboard();
    zv_static_library_init_ug_midi_to_cv();
    zv_static_library_init_ug_monostable();
    zv_static_library_init_ug_multiplier();
    zv_static_library_init_ug_oscillator2();
    zv_static_library_init_ug_oscillator_pd();
    zv_static_library_init_ug_pan();
    zv_static_library_init_ug_peak_det();
    zv_static_library_init_ug_quantiser();
    zv_static_library_init_ug_random();
    zv_static_library_init_ug_sample_hold();
    zv_static_library_init_ug_slider();
    zv_static_library_init_ug_switch();
    zv_static_library_init_ug_text_entry();
    zv_static_library_init_ug_vca();
    zv_static_library_init_ug_voltage_to_enum();
    zv_static_library_init_ug_volts_to_float();
    zv_static_library_init_ug_wave_player();
    zv_static_library_init_ug_wave_recorder();
    zv_static_library_init_ug_lookahead2();

    // The framework group. As anywhere in this list, a call whose anchor is defined in none of the
    // linked libraries stops the build with an unresolved symbol.
    zv_static_library_init_ug_container();
    zv_static_library_init_ug_patch_param_setter();
    zv_static_library_init_ug_patch_param_watcher();
    zv_static_library_init_ug_voice_host_control_fanout();
    zv_static_library_init_ug_system_modules();
    zv_static_library_init_ug_voice_monitor();
    zv_static_library_init_ug_voice_splitter();
    zv_static_library_init_ug_vst_in();
    zv_static_library_init_ug_vst_out();
    zv_static_library_init_DAWSampleRate();
    zv_static_library_init_plugin_adapters();
    zv_static_library_init_VoiceParameterWatcher();
    zv_static_library_init_PolyToMonoA();

    zv_static_library_init_Ebu128LoudnessMeter();
    zv_static_library_init_PN_PDR();
    zv_static_library_init_VolumetraGraph();
    zv_static_library_init_Dynamics();
    zv_static_library_init_PeakMeterHold();

    // The last step hands over to the product's hook; the argument has no effect on the empty body
    // above.
    initialise_zorvane_extra_modules(true);
}
