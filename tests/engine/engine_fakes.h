#pragma once
// Former place of tools/test_support/engine_rig.h, kept for tests written against it.
#include "tools/test_support/engine_rig.h"
