// Each anchor moves into its module's source file when that file is written.

#include "modules/link_anchors.h"

void zv_static_library_init_ug_patch_param_setter() {}
void zv_static_library_init_ug_patch_param_watcher() {}
void zv_static_library_init_ug_system_modules() {}
void zv_static_library_init_DAWSampleRate() {}
