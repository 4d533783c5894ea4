// Once open, the sound sources allocate nothing: not while their pitch, sync
// and modulation inputs stream and stop, nor when their shapes change.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "modules/builtin/signal_rig.h"
#include "modules/builtin/ug_oscillator2.h"
#include "modules/builtin/ug_oscillator_pd.h"
#include "modules/builtin/ug_random.h"
#include "tools/test_support/no_allocations.h"

namespace
{
using namespace signal_test;

TEST(RealTime, SoundSourcesAllocateNothingOnceOpen)
{
    SKIP_WITHOUT_COUNTING();
    Rig rig(64);
    // The three streams stay inside small ranges, pitch between 0.1 and 0.9 and modulation within
    // 0.3 either way. Their samples are computed here, 16384 each, so streaming later only reads
    // stored values.
    Source* pitch = rig.stream([](int64_t t) { return 0.5f + 0.4f * std::sin(0.001f * static_cast<float>(t)); });
    Source* sync = rig.stream([](int64_t t) { return std::sin(0.05f * static_cast<float>(t)); });
    Source* mod = rig.stream([](int64_t t) { return 0.3f * std::sin(0.01f * static_cast<float>(t)); });
    std::vector<ug_base*> oscillators;
    for (int i = 0; i < 3; ++i)
    {
        ug_base* osc = rig.add(L"Oscillator");
        rig.connect(pitch, 0, osc, ug_oscillator2::Pitch);
        rig.connect(mod, 0, osc, ug_oscillator2::PhaseMod);
        // The first oscillator stays without sync, so the run covers both the synced and the
        // unsynced case.
        if (i > 0)
            rig.connect(sync, 0, osc, ug_oscillator2::Sync);
        // The recorder reserves room for 16384 samples before counting starts. The whole run is
        // 200 blocks of 64, or 12800 samples; a longer run could make the probe's own storage grow
        // and be counted.
        rig.recorder(osc, ug_oscillator2::AudioOut);
        oscillators.push_back(osc);
    }
    ug_base* pd = rig.add(L"Phase Dist Osc");
    rig.connect(pitch, 0, pd, ug_oscillator_pd::Pitch);
    rig.connect(mod, 0, pd, ug_oscillator_pd::ModulationDepth);
    rig.recorder(pd, ug_oscillator_pd::AudioOut);
    ug_base* random = rig.add(L"random");
    rig.recorder(random, ug_random::Output);
    rig.open();
    // One block runs before the count, which leaves the work of the first block out of it.
    rig.process(64);

    // Starting at -1 makes the check fail if the count is never read. The count is taken inside
    // the scope and checked after it, so the assertion's own work is not counted.
    int allocations = -1;
    {
        vt_test::NoAllocations scope;
        for (int block = 1; block < 200; ++block)
        {
            // Pitch is held at block 11, streams again at 22, and so on. Periods of 11, 7 and 5
            // make the changes fall in shifting combinations. Plain hold and stream are used
            // because holdNow and streamNow resize and append to the wave, which can allocate.
            if (block % 11 == 0)
                block % 22 == 0 ? pitch->stream() : pitch->hold();
            if (block % 7 == 0)
                block % 14 == 0 ? sync->stream() : sync->hold();
            if (block % 5 == 0)
                block % 10 == 0 ? mod->stream() : mod->hold();
            for (size_t i = 0; i < oscillators.size(); ++i)
            {
                // Adding the index staggers the oscillators: at block 6 the first gets waveform 1,
                // at block 5 the second gets 0. Values run from 0 to 6, and the offset of 5
                // samples puts the change inside the coming block.
                if ((block + static_cast<int>(i)) % 6 == 0)
                    rig.send(oscillators[i], ug_oscillator2::Waveform, rig.clock() + 5, (block / 6) % 7);
                if ((block + static_cast<int>(i)) % 17 == 0)
                    rig.send(oscillators[i], ug_oscillator2::FreqScale, rig.clock() + 9, (block / 17) % 2);
            }
            // Wave2 changes at blocks 4, 12, 20 and Wave1 at 8, 16, 24. Values run from -1 to 7:
            // block 4 sends -1, block 8 sends 0.
            if (block % 4 == 0)
                rig.send(pd, block % 8 == 0 ? ug_oscillator_pd::Wave1 : ug_oscillator_pd::Wave2, rig.clock() + 3,
                         (block / 8) % 9 - 1);
            if (block % 3 == 0)
            {
                // The trigger goes on at block 6 and off at block 9. It bypasses send, which would
                // write a four-byte float for this type instead of a bool.
                const bool on = block % 6 == 0;
                random->SetPinValue(rig.clock() + 11, ug_random::TriggerIn, DT_BOOL, &on, sizeof(on));
            }
            rig.process(64);
        }
        allocations = scope.count();
    }
    EXPECT_EQ(allocations, 0);
}
} // namespace
