// The presets handed to the engine stay alive while a block may read them.
#include "plugin_state/engine_preset_holds.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
// Where the engine takes its next preset from, at the start of a block.
struct Engine
{
    const DawPreset* pending = nullptr;
    std::function<void(const DawPreset*)> take = [this](const DawPreset* p) { pending = p; };
};

TEST(EnginePresetHolds, APresetABlockTookJustBeforeItsSuccessorArrivedLivesUntilThatBlockEnds)
{
    EnginePresetHolds holds;
    Engine engine;
    auto first = std::make_shared<const DawPreset>();
    const std::weak_ptr<const DawPreset> watched = first;
    holds.handOver(first, engine.take);
    first.reset(); // only the holds keep it now

    // The block begins as the second is handed over and still finds the first.
    const DawPreset* taken = nullptr;
    holds.handOver(std::make_shared<const DawPreset>(), [&](const DawPreset* p) {
        holds.blockStarted();
        taken = engine.pending;
        engine.take(p);
    });
    ASSERT_NE(taken, nullptr);
    EXPECT_FALSE(watched.expired()) << "the block that took it still runs";
    EXPECT_EQ(taken, watched.lock().get());

    holds.blockEnded();
    holds.handOver(std::make_shared<const DawPreset>(), engine.take);
    EXPECT_TRUE(watched.expired()) << "let go once that block has ended";
    EXPECT_EQ(holds.heldCount(), 1u) << "the second went too: no block began while it was the latest";
}

TEST(EnginePresetHolds, OnlyBlocksBegunBeforeAHandOverKeepThePresetItSupersedes)
{
    EnginePresetHolds holds;
    Engine engine;
    auto first = std::make_shared<const DawPreset>();
    const std::weak_ptr<const DawPreset> watched = first;
    holds.handOver(first, engine.take);
    first.reset();

    holds.blockStarted(); // takes the first
    holds.handOver(std::make_shared<const DawPreset>(), engine.take);
    EXPECT_FALSE(watched.expired());
    holds.blockEnded();
    holds.blockStarted(); // takes the second: no claim on the first
    holds.handOver(std::make_shared<const DawPreset>(), engine.take);
    EXPECT_TRUE(watched.expired());
    EXPECT_EQ(holds.heldCount(), 2u) << "the second, for the block still running, and the latest";
    holds.blockEnded();

    holds.handOver(nullptr, engine.take);
    EXPECT_EQ(holds.heldCount(), 2u) << "nothing to hand over changes nothing";
}
} // namespace
