// Each anchor moves into its module's source file when that file is written.

#include "modules/link_anchors.h"

void zv_static_library_init_ADSR() {}
void zv_static_library_init_OscillatorNaive() {}
void zv_static_library_init_Waveshaper3Xp() {}
void zv_static_library_init_Waveshapers() {}
void zv_static_library_init_MidiInGui() {}
void zv_static_library_init_MidiToCv2() {}
