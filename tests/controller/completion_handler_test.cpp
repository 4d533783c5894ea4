// The completion object of GUI requests: reference counted, and it runs
// the requester's function once the request is answered.

#include "controller/mp_completion_handler.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{
TEST(MpCompletionHandler, AnswersItsFacesCountsReferencesAndDiesWithTheLast)
{
    // The callback holds a share of this value, so the weak pointer shows when the callback is
    // destroyed.
    auto alive = std::make_shared<int>(0);
    std::weak_ptr<int> watch = alive;
    std::vector<int> results;
    auto* handler = new zmpi_gui::MpCompletionHandler([&results, alive](int32_t r) { results.push_back(r); });
    // Drops the test's own share; from here on only the handler's function keeps the value alive.
    alive.reset();

    void* face = nullptr;
    EXPECT_EQ(handler->queryInterface(zmpi_gui::MP_IID_COMPLETION_CALLBACK, &face), zmpi::MP_OK);
    EXPECT_EQ(face, static_cast<zmpi_gui::ICompletionCallback*>(handler));
    EXPECT_EQ(handler->queryInterface(zmpi::MP_IID_UNKNOWN, &face), zmpi::MP_OK);
    // A refused query clears the pointer left by the one before and adds no reference.
    EXPECT_EQ(handler->queryInterface(zmpi::MP_IID_PLUGIN, &face), zmpi::MP_NOSUPPORT);
    EXPECT_EQ(face, nullptr);

    // The function runs on each answer and is not dropped after the first.
    handler->OnComplete(0);
    handler->OnComplete(-1);
    EXPECT_EQ(results, (std::vector<int>{0, -1}));

    // One reference from construction, two from the queries.
    EXPECT_EQ(handler->addRef(), 4);
    EXPECT_EQ(handler->release(), 3);
    EXPECT_EQ(handler->release(), 2);
    EXPECT_EQ(handler->release(), 1);
    // With one reference left the function must still exist; the next release destroys it with the
    // handler.
    EXPECT_FALSE(watch.expired());
    EXPECT_EQ(handler->release(), 0);
    EXPECT_TRUE(watch.expired());
}

TEST(MpCompletionHandler, WithoutACallbackAnAnswerDoesNothing)
{
    auto* handler = new zmpi_gui::MpCompletionHandler;
    EXPECT_NO_THROW(handler->OnComplete(0));
    EXPECT_EQ(handler->release(), 0);
}
} // namespace
