// Each anchor moves into its module's source file when that file is written.

#include "modules/link_anchors.h"

void zv_static_library_init_BpmClock3() {}
void zv_static_library_init_BPMTempo() {}
void zv_static_library_init_ImpulseResponse() {}
void zv_static_library_init_ImpulseResponse2() {}
void zv_static_library_init_SoftDistortion() {}
void zv_static_library_init_UnitConverter() {}
