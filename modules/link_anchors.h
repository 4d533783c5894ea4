/*
 * Declares the functions whose calls tie module source files to the program. The file
 * initialise_modules.cpp includes this header and makes the calls, and the definitions are
 * expected in the module files themselves. The declarations do nothing alone: a name that is
 * declared but not called creates no reference and draws no object into the link. Grouping and
 * order have no effect on the build and serve the reader.
 */
#pragma once
// Link anchors: one empty function per module source file. Calling them all
// (CModuleFactory::initialise_zorvane_modules) keeps every module file, and so
// its static registration, in a program that links the libraries normally.

// Module framework and system modules.
void zv_static_library_init_ug_container();
// A definition has to match exactly: global namespace, C++ linkage, no parameters and not static.
// Inside a namespace it would be another function, and the call would end in an unresolved symbol.
void zv_static_library_init_ug_patch_param_setter();
void zv_static_library_init_ug_patch_param_watcher();
void zv_static_library_init_ug_voice_host_control_fanout();
void zv_static_library_init_ug_system_modules();
void zv_static_library_init_ug_voice_monitor();
void zv_static_library_init_ug_voice_splitter();
void zv_static_library_init_ug_vst_in();
void zv_static_library_init_ug_vst_out();
void zv_static_library_init_DAWSampleRate();
void zv_static_library_init_plugin_adapters();
// The ug_ prefix does not tell the groups apart: this group has names with and without it, and so
// does the built-in library below.
void zv_static_library_init_VoiceParameterWatcher();
void zv_static_library_init_PolyToMonoA();
void zv_static_library_init_SnapshotTimer();

// SDK module library.
void zv_static_library_init_ADSR();
// A misspelt declaration still compiles here; the error appears where the name is called or at
// link time.
void zv_static_library_init_BlobToBlob2();
void zv_static_library_init_BpmClock3();
void zv_static_library_init_BPMTempo();
void zv_static_library_init_ButterworthHP();
void zv_static_library_init_ButterworthBP2();
void zv_static_library_init_Converters();
void zv_static_library_init_FreqAnalyser2();
void zv_static_library_init_FreqAnalyser3();
void zv_static_library_init_FloatToVolts2();
void zv_static_library_init_IdeLogger();
void zv_static_library_init_ImpulseResponse();
void zv_static_library_init_ImpulseResponse2();
void zv_static_library_init_Inverter();
void zv_static_library_init_Lookahead();
void zv_static_library_init_MIDItoGate();
void zv_static_library_init_NoteExpression();
void zv_static_library_init_OscillatorNaive();
void zv_static_library_init_PatchMemoryBool();
void zv_static_library_init_PatchMemoryFloat();
void zv_static_library_init_PatchMemoryInt();
void zv_static_library_init_PatchMemoryList3();
void zv_static_library_init_PatchMemoryText();
void zv_static_library_init_Slider();
void zv_static_library_init_Scope3XP();
void zv_static_library_init_SVFilter4();
void zv_static_library_init_SoftDistortion();
void zv_static_library_init_Switch();
void zv_static_library_init_SilenceGate();
void zv_static_library_init_UnitConverter();
void zv_static_library_init_VoltsToMIDICC();
void zv_static_library_init_Waveshaper3Xp();
void zv_static_library_init_Waveshapers();
void zv_static_library_init_UserSettingText();
void zv_static_library_init_UserSettingText_Controller();
void zv_static_library_init_MidiInGui();
void zv_static_library_init_MidiIn();
void zv_static_library_init_MidiToCv2();
void zv_static_library_init_VoiceMute();
void zv_static_library_init_MIDI2Converter();
void zv_static_library_init_MPEToMIDI2();
void zv_static_library_init_Blob2Test();
// ButterworthHp and the ButterworthHP above are different functions, and so are ButterworthHs and
// ButterworthHS, since C++ tells upper from lower case. Definitions must keep the same spelling.
void zv_static_library_init_ButterworthHp();
void zv_static_library_init_ButterworthHs();
void zv_static_library_init_ButterworthHS();
void zv_static_library_init_ButterworthBP();
void zv_static_library_init_ButterworthBS();
void zv_static_library_init_ButterworthLS();
void zv_static_library_init_ButterworthLP2();
void zv_static_library_init_SVFilter4B();
void zv_static_library_init_Blob2ToBlob();
void zv_static_library_init_Inverter2();

// Built-in module library.
void zv_static_library_init_ug_adsr();
// Repeating a declaration is legal C++, so a name entered in two groups gives no error; search the
// whole header before adding one.
void zv_static_library_init_ug_adder2();
void zv_static_library_init_ug_clipper();
void zv_static_library_init_ug_combobox();
void zv_static_library_init_ug_comparator();
void zv_static_library_init_ug_cross_fade();
void zv_static_library_init_ug_cv_midi();
void zv_static_library_init_ug_default_setter();
void zv_static_library_init_ug_delay();
void zv_static_library_init_ug_feedback_delays();
void zv_static_library_init_ug_filter_1pole();
void zv_static_library_init_ug_filter_1pole_hp();
void zv_static_library_init_ug_fixed_values();
void zv_static_library_init_ug_float_to_volts();
void zv_static_library_init_ug_generic_1_1();
void zv_static_library_init_ug_io_mod();
void zv_static_library_init_ug_logic_counter();
void zv_static_library_init_StepSequencer2();
void zv_static_library_init_StepSequencer3();
void zv_static_library_init_ug_logic_gate();
void zv_static_library_init_ug_logic_not();
void zv_static_library_init_ug_math_base();
void zv_static_library_init_ug_midi_automator();
void zv_static_library_init_ug_midi_controllers();
void zv_static_library_init_ug_midi_filter();
void zv_static_library_init_ug_midi_keyboard();
// Close names are separate anchors: ug_midi_to_cv here and MidiToCv2 in the SDK group, likewise
// ug_float_to_volts and FloatToVolts2.
void zv_static_library_init_ug_midi_to_cv();
void zv_static_library_init_ug_monostable();
void zv_static_library_init_ug_multiplier();
void zv_static_library_init_ug_oscillator2();
void zv_static_library_init_ug_oscillator_pd();
void zv_static_library_init_ug_pan();
void zv_static_library_init_ug_peak_det();
void zv_static_library_init_ug_quantiser();
void zv_static_library_init_ug_random();
void zv_static_library_init_ug_sample_hold();
void zv_static_library_init_ug_slider();
void zv_static_library_init_ug_switch();
void zv_static_library_init_ug_text_entry();
void zv_static_library_init_ug_vca();
void zv_static_library_init_ug_voltage_to_enum();
void zv_static_library_init_ug_volts_to_float();
void zv_static_library_init_ug_wave_player();
void zv_static_library_init_ug_wave_recorder();
void zv_static_library_init_ug_lookahead2();

// Product signal modules.
void zv_static_library_init_Ebu128LoudnessMeter();
// The calls to this group come last, just before the hook for extra modules. A product that lacks
// one of these files has to drop its call and may keep the declaration, since a declaration alone
// asks nothing of the linker.
void zv_static_library_init_PN_PDR();
void zv_static_library_init_VolumetraGraph();
void zv_static_library_init_Dynamics();
void zv_static_library_init_PeakMeterHold();
void zv_static_library_init_VolumetraMaximiser();

// Where a product would link extra built-in modules; this one has none.
void initialise_zorvane_extra_modules(bool keep);
