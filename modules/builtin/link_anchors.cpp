// Each anchor moves into its module's source file when that file is written.

#include "modules/link_anchors.h"

void zv_static_library_init_ug_combobox() {}
void zv_static_library_init_ug_slider() {}
void zv_static_library_init_ug_text_entry() {}
void zv_static_library_init_ug_voltage_to_enum() {}
