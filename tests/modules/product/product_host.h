#pragma once
// The product's modules for tests: every module file's entries, and the
// classic-module rig the tests drive them with.

#include "modules/product/module_entry.h"
#include "tools/test_support/classic_module_rig.h"

#include <vector>

namespace product_test
{
using ProductHost = zmpi_test::ModuleHost;
using zmpi_test::boolEvent;
using zmpi_test::floatEvent;
using zmpi_test::graphStart;
using zmpi_test::HostPin;
using zmpi_test::ModuleRig;
using zmpi_test::Signals;
using zmpi_test::streamingEvent;

// Every product module file's entries, in file order.
inline std::vector<product::ModuleEntry> allProductModules()
{
    std::vector<product::ModuleEntry> all;
    for (const auto list : {product::loudnessMeterModules(), product::releaseSmootherModules(),
                            product::peakHistoryModules(), product::dynamicsModules(),
                            product::peakMeterHoldModules()})
        all.insert(all.end(), list.begin(), list.end());
    return all;
}
} // namespace product_test
