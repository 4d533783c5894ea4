// Each anchor moves into its module's source file when that file is written.

#include "modules/link_anchors.h"

void zv_static_library_init_ug_voice_host_control_fanout() {}
void zv_static_library_init_ug_voice_monitor() {}
void zv_static_library_init_ug_voice_splitter() {}
