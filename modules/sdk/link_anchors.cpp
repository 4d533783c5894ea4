// Each anchor moves into its module's source file when that file is written.

#include "modules/link_anchors.h"

