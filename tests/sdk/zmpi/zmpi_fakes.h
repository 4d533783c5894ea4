#pragma once
// Former place of tools/test_support/classic_hosts.h, kept for tests written against it.
#include "tools/test_support/classic_hosts.h"
