// Each anchor moves into its module's source file when that file is written.

#include "modules/link_anchors.h"

void zv_static_library_init_ug_random() {}
void zv_static_library_init_ug_wave_player() {}
void zv_static_library_init_ug_wave_recorder() {}
