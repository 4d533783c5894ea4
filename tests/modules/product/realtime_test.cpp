// Every product module runs a few hundred blocks after open without
// allocating: audio streaming on every input, blocks of changing length, and
// each control input changed now and then, to its extremes.

#include "modules/product/product_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "sdk/text/unicode_conversion.h"
#include "tools/test_support/bytes.h"
#include "tools/test_support/case_names.h"
#include "tools/test_support/no_allocations.h"

namespace
{
using namespace product_test;

// Drives each product module through blocks of varying length while heap allocations are counted,
// and expects none. A case names a module by id and lists the control changes to feed it; entryOf
// turns the id into the factory for the rig. Whatever may allocate, such as opening, the first
// block and copying the events, happens before the counting scope opens. A last test compares the
// cases with the module list, so a new module cannot go untested.
constexpr int32_t kBlock = 512;
constexpr int kBlocks = 300;
constexpr float kInf = std::numeric_limits<float>::infinity();

// An enum pin's value travels as the raw bytes of an int32_t, at time 0 of the block.
zmpi::MpEvent enumEvent(int32_t pin, int32_t value)
{
    return zmpi_test::mpEvent(0, zmpi::EVENT_PIN_SET, pin, bytesOf(value));
}

struct QuietCase
{
    const char* name;
    const wchar_t* id; // as registered
    // Applied one at a time, every 25 blocks, in turn.
    std::vector<zmpi::MpEvent> changes;
    // The pins the host lists; none when empty.
    std::vector<HostPin> hostPins = {};
};

const std::vector<QuietCase>& quietCases()
{
    // Static, so each call returns the same vector: the coverage test takes begin and end from
    // separate calls, and they must belong to one container.
    static const std::vector<QuietCase> cases = {
        {"loudness meter",
         L"ZV Loudness",
         {enumEvent(2, 1), boolEvent(0, 3, true), boolEvent(0, 3, false), enumEvent(2, 2), enumEvent(2, 0)}},
        {"release smoother",
         L"PN PDR",
         {boolEvent(0, 0, true), floatEvent(0, 1, 0.0f), floatEvent(0, 2, 2000.0f), boolEvent(0, 0, false),
          floatEvent(0, 1, 50.0f), floatEvent(0, 2, 0.0f)}},
        {"peak history",
         L"VT SignalPeakScroller",
         {},
         {{0, MP_OUT, DT_BLOB}, {1, MP_IN, DT_AUDIO}, {2, MP_IN, DT_AUDIO}, {3, MP_IN, DT_AUDIO}, {4, MP_IN, DT_AUDIO}}},
        {"peak", L"ZV Peak", {}},
        {"hard knee",
         L"ZV Hard Knee",
         {floatEvent(0, 0, 0.5f), floatEvent(0, 0, 0.0f), floatEvent(0, 0, 1.0f), floatEvent(0, 0, kInf)}},
        // Up to the longest window, beyond it and back.
        {"peak hold",
         L"ZV Peak Hold",
         {floatEvent(0, 0, 1.0f), floatEvent(0, 0, 1500.0f), floatEvent(0, 0, 2730.0f), floatEvent(0, 0, 1.0e12f),
          floatEvent(0, 0, kInf), floatEvent(0, 0, 2.0f)}},
        {"smoother",
         L"ZV SmootherG",
         {floatEvent(0, 0, 1.0f), floatEvent(0, 0, 1500.0f), floatEvent(0, 0, 2730.0f), floatEvent(0, 0, 1.0e12f),
          floatEvent(0, 0, kInf), floatEvent(0, 0, 2.0f)}},
        {"integrator", L"ZV Integrator", {}},
        {"ms to factor", L"ZV ms2factor", {}},
        {"factor to ms", L"ZV factor2ms", {}},
        {"peak meter hold",
         L"ZV PeakMeterHold",
         {floatEvent(0, 0, 2.0f), floatEvent(0, 0, 0.0f), floatEvent(0, 0, 1.0e9f), floatEvent(0, 0, 0.5f)}},
    };
    return cases;
}

const product::ModuleEntry* entryOf(const wchar_t* id)
{
    // Kept for the whole run because the returned pointer refers to an element of this vector.
    static const auto entries = allProductModules();
    const auto it = std::find_if(entries.begin(), entries.end(),
                                 [&](const product::ModuleEntry& e) { return std::wstring(e.id) == id; });
    return it == entries.end() ? nullptr : &*it;
}

class ProductModuleRealTime : public testing::TestWithParam<QuietCase>
{
};

TEST_P(ProductModuleRealTime, RunsHundredsOfBlocksAfterOpenWithoutAllocating)
{
    SKIP_WITHOUT_COUNTING();
    const QuietCase& c = GetParam();
    const product::ModuleEntry* entry = entryOf(c.id);
    ASSERT_NE(entry, nullptr);
    ModuleRig<MpPluginBase> rig(entry->create, 48000.0f, kBlock, c.hostPins);

    std::vector<zmpi::MpEvent> start{graphStart()};
    std::vector<std::pair<int32_t, float*>> inputs;
    // The buffers cover outputs too, so the pin's direction decides which ones get a signal and a
    // streaming event.
    for (auto& [pin, buffer] : rig.buffers)
    {
        if (rig.module->getPin(pin)->getDirection() == MP_IN)
        {
            inputs.emplace_back(pin, buffer.data());
            start.push_back(streamingEvent(0, pin, true));
        }
    }
    // Graph start and the streaming flags arrive in this block, outside the count.
    rig.process(kBlock, std::move(start));
    std::vector<zmpi::MpEvent> changes = c.changes;
    rig.host.recording = false;

    int allocations = 0;
    {
        vt_test::NoAllocations scope;
        // Running sample position; it keeps the sines continuous across blocks of different
        // length.
        int64_t n = 0;
        for (int b = 0; b < kBlocks; ++b)
        {
            // Whole blocks and shorter ones, as hosts hand them.
            const int32_t frames = b % 3 == 0 ? kBlock : 61 + 17 * (b % 11);
            // The values stay between 0.25 and 0.95, and the pin number shifts the phase so that
            // inputs differ from each other.
            for (const auto& [pin, x] : inputs)
            {
                for (int32_t i = 0; i < frames; ++i)
                    x[i] = 0.6f + 0.35f * static_cast<float>(std::sin(0.002 * static_cast<double>(n + i) + pin));
            }
            n += frames;
            // Changes fall on blocks 12, 37, 62 up to 287, twelve in all. With five changes, block
            // 137 gives 5 % 5 = 0 and starts the list again; lists of up to twelve are applied in
            // full.
            const zmpi::MpEvent* change =
                !changes.empty() && b % 25 == 12 ? &changes[static_cast<size_t>(b / 25) % changes.size()] : nullptr;
            // Calls the module directly with a plain event pointer, null when nothing changes, as
            // the rig's own process takes a vector of events.
            rig.module->process(frames, change);
        }
        // Read inside the scope and checked after it, so the assertion's own work is not counted.
        allocations = scope.count();
    }
    EXPECT_EQ(allocations, 0);
}

INSTANTIATE_TEST_SUITE_P(Modules, ProductModuleRealTime, testing::ValuesIn(quietCases()), caseName<QuietCase>);

TEST(ProductModuleRealTime, EveryProductModuleHasACase)
{
    for (const auto& entry : allProductModules())
    {
        const bool covered = std::any_of(quietCases().begin(), quietCases().end(),
                                         [&](const QuietCase& c) { return std::wstring(c.id) == entry.id; });
        EXPECT_TRUE(covered) << FastUnicode::WStringToUtf8(entry.id);
    }
}
} // namespace
