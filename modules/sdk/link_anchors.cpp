// Each anchor moves into its module's source file when that file is written.

#include "modules/link_anchors.h"

<<<<<<< HEAD
void zv_static_library_init_BlobToBlob2() {}
=======
void zv_static_library_init_ADSR() {}
>>>>>>> main
void zv_static_library_init_BpmClock3() {}
void zv_static_library_init_BPMTempo() {}
void zv_static_library_init_ImpulseResponse() {}
void zv_static_library_init_ImpulseResponse2() {}
<<<<<<< HEAD
void zv_static_library_init_Inverter() {}
=======
void zv_static_library_init_OscillatorNaive() {}
>>>>>>> main
void zv_static_library_init_SoftDistortion() {}
void zv_static_library_init_UnitConverter() {}
void zv_static_library_init_Waveshaper3Xp() {}
void zv_static_library_init_Waveshapers() {}
<<<<<<< HEAD
void zv_static_library_init_UserSettingText() {}
void zv_static_library_init_UserSettingText_Controller() {}
=======
void zv_static_library_init_MidiInGui() {}
void zv_static_library_init_MidiToCv2() {}
>>>>>>> main
