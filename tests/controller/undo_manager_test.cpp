/*
 * Tests the controller's undo history and its A/B compare. The history starts with one entry, the
 * reference state after Initialize, and a parameter change outside a transaction appends another.
 * A state chosen by undo, redo or compare takes effect on the controller's tick, so the tests read
 * values through appliedRelease. Whether a preset counts as modified depends on its values and not
 * on the number of entries.
 */
#include "controller_fixture.h"

#include "engine/host_controls.h"
#include "tools/test_support/bytes.h"

#include <gtest/gtest.h>

namespace
{
using namespace vt_test;

class Undo : public ControllerTest
{
protected:
    Undo() { controller.Initialize(shippedDescription()); }

    void release(float value)
    {
        const std::string raw = rawOf(value);
        controller.setParameterValue(RawView(raw.data(), raw.size()), kRelease, zmpi::Field::Value, 0);
    }
    float appliedRelease()
    {
        controller.tick();
        return floatOf(controller.parameter(kRelease).rawValues.front());
    }

    ControllerDouble controller;
    UndoManager& undo = controller.undoManager;
};

TEST_F(Undo, StepsBackAndForthThroughTheHistory)
{
    release(30.0f);
    release(40.0f);
    release(50.0f);
    undo.undo(&controller);
    EXPECT_EQ(appliedRelease(), 40.0f);
    undo.undo(&controller);
    EXPECT_EQ(appliedRelease(), 30.0f);
    // Three changes put the position at 3, and two undos bring it back to 1 in a history of four.
    EXPECT_EQ(undo.position, 1);
    EXPECT_TRUE(undo.canUndo());
    EXPECT_TRUE(undo.canRedo());
    EXPECT_TRUE(undo.isPresetModified(controller));
    EXPECT_TRUE(controller.isPresetModified());
    // Applying an undo step does not restart the history.
    EXPECT_EQ(undo.history.size(), 4u);

    undo.redo(&controller);
    EXPECT_EQ(appliedRelease(), 40.0f);

    // A change after an undo drops what could have been redone.
    undo.undo(&controller);
    controller.tick();
    // The change is made at position 1, so 60 lands at index 2 in place of the former entries 2
    // and 3, and three entries remain.
    release(60.0f);
    EXPECT_EQ(undo.history.size(), 3u);
    EXPECT_FALSE(undo.canRedo());
    EXPECT_EQ(undo.history.back().second->params.at(kRelease).rawValues.front(), rawOf(60.0f));
}

TEST_F(Undo, NothingToUndoOrRedoDoesNothing)
{
    undo.undo(&controller);
    undo.redo(&controller);
    EXPECT_EQ(controller.pending, nullptr);
    release(30.0f);
    undo.redo(&controller);
    EXPECT_EQ(controller.pending, nullptr);
    EXPECT_EQ(undo.position, 1);
}

TEST_F(Undo, IdenticalStatesCanBeUndoneButAreNotModified)
{
    undo.snapshot(&controller, "same");
    undo.snapshot(&controller, "same again");
    EXPECT_TRUE(undo.canUndo());
    EXPECT_FALSE(undo.isPresetModified(controller));
    EXPECT_EQ(controller.getHostParameter(HC_PROGRAM_MODIFIED)->rawValues.front(), std::string(1, '\0'));

    undo.enabled = false;
    undo.snapshot(&controller, "ignored");
    EXPECT_EQ(undo.history.size(), 3u);
}

TEST_F(Undo, TransactionMakesOneEntry)
{
    controller.undoTransanctionStart();
    release(30.0f);
    release(40.0f);
    const std::string ceiling = rawOf(-3.0f);
    controller.setParameterValue(RawView(ceiling.data(), ceiling.size()), kCeiling, zmpi::Field::Value, 0);
    // Ending the transaction stores the final state once, so three changes to two parameters add a
    // single entry after the reference state.
    controller.undoTransanctionEnd();
    ASSERT_EQ(undo.history.size(), 2u);
    EXPECT_EQ(undo.history[1].first, "Change Parameters");
    EXPECT_EQ(undo.history[1].second->params.at(kCeiling).rawValues.front(), rawOf(-3.0f));
}

TEST_F(Undo, LongHistoryKeepsTheReferenceAndTheLatestSteps)
{
    // The releases run from 101 to 250. The history keeps the reference at index 0 and the last
    // 100 states, 151 to 250, so the 50 oldest steps are dropped from behind the reference.
    for (int i = 1; i <= 150; ++i)
        release(static_cast<float>(100 + i));
    ASSERT_EQ(undo.history.size(), UndoManager::maxSteps + 1);
    EXPECT_EQ(undo.position, static_cast<int>(UndoManager::maxSteps));
    EXPECT_EQ(undo.history.front().second->params.at(kRelease).rawValues.front(), rawOf(20.0f));
    EXPECT_EQ(undo.history[1].second->params.at(kRelease).rawValues.front(), rawOf(151.0f));
    EXPECT_EQ(undo.history.back().second->params.at(kRelease).rawValues.front(), rawOf(250.0f));

    for (int i = 0; i < 200; ++i)
        undo.undo(&controller);
    EXPECT_EQ(appliedRelease(), 20.0f);
}

TEST_F(Undo, CompareSwapsTwoStatesAndCopiesAToB)
{
    undo.getB(&controller);  // B starts as A: no entry, nothing applied
    EXPECT_EQ(undo.history.size(), 1u);
    EXPECT_EQ(controller.pending, nullptr);
    undo.getB(&controller);
    EXPECT_EQ(controller.pending, nullptr);

    release(300.0f);  // edit B
    // The edit to 300 belongs to B, so A returns with the 20 it had when B was first shown.
    undo.getA(&controller);
    EXPECT_EQ(undo.history.back().first, "Choose A");
    EXPECT_EQ(appliedRelease(), 20.0f);

    // Copy A to B while A is shown, then show B: it equals A.
    release(25.0f);
    undo.copyAB(&controller);
    undo.getB(&controller);
    EXPECT_EQ(appliedRelease(), 25.0f);

    // Copy A to B while B is shown: B shows the stored A.
    release(35.0f);
    // A still holds 25, so the copy replaces the 35 of B and changes the state on show.
    undo.copyAB(&controller);
    EXPECT_EQ(appliedRelease(), 25.0f);
}
} // namespace
