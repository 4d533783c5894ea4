// The blob to object converter feeding the object to blob converter, as one
// engine would connect them: each view sent is handed on as the 8-byte value.

#include "modules/sdk/BlobToBlob2.h"
#include "modules/sdk/sdk_host.h"
#include "tools/test_support/no_allocations.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
using namespace sdk_test;

// Tests drive two converters in series and check the bytes, the pooled views and their reference
// counts. The fixture's send() puts a blob into the first converter, reads the view pointer out of
// the bytes it sent and passes those same bytes to the second, which sends a blob again. The
// second converter holds a reference to the last view it received, and that decides which pooled
// view the first may reuse next. The last test exercises a view alone, without either converter.
std::vector<uint8_t> bytes(const std::string& text)
{
    return {text.begin(), text.end()};
}

// The pointer travels as raw bytes, so it is copied out rather than cast. A value of any other
// size gives null.
zmpi::ISharedBlob* viewIn(const std::vector<uint8_t>& value)
{
    zmpi::ISharedBlob* view = nullptr;
    if (value.size() == sizeof(view))
        std::memcpy(&view, value.data(), sizeof(view));
    return view;
}

class BlobChain : public testing::Test
{
protected:
    // One blob into the first converter; the view it sends goes on to the
    // second. Returns the view.
    zmpi::ISharedBlob* send(const std::vector<uint8_t>& blob)
    {
        // Counting before and after shows whether this blob caused exactly one send. If not,
        // send() returns null and the second converter is not run.
        const size_t before = sentBytes(toObject.host, 1).size();
        toObject.process(1, {pointerEvent(0, 0, blob.data(), blob.size())});
        const auto sent = sentBytes(toObject.host, 1);
        if (sent.size() != before + 1)
            return nullptr;
        toBlob.process(1, {pointerEvent(0, 0, sent.back().data(), sent.back().size())});
        return viewIn(sent.back());
    }

    // An empty result means either that nothing was sent or that the last blob was empty, so tests
    // that expect empty also check the number of sends.
    std::vector<uint8_t> lastBlob() const
    {
        const auto sent = sentBytes(toBlob.host, 1);
        return sent.empty() ? std::vector<uint8_t>{} : sent.back();
    }

    SdkRig<BlobToObject> toObject;
    SdkRig<ObjectToBlob> toBlob;
};

TEST_F(BlobChain, BytesArriveUnchangedAndThePoolSettlesAtTwoViews)
{
    const std::vector<std::string> texts = {"first", "second, longer", "x", "", "fifth", "sixth"};
    for (size_t i = 0; i < texts.size(); ++i)
    {
        zmpi::ISharedBlob* view = send(bytes(texts[i]));
        ASSERT_NE(view, nullptr) << i;
        EXPECT_EQ(view, toObject.module->lastSent());
        EXPECT_EQ(lastBlob(), bytes(texts[i])) << i;
        // The second blob arrives while the receiver holds the first view, so a second is made.
        // Taking that one frees the first, and from then on the two alternate.
        EXPECT_EQ(toObject.module->pool().size(), i == 0 ? 1u : 2u) << i;
    }
}

TEST_F(BlobChain, EqualBlobsAreSentAgainThroughTheOtherView)
{
    zmpi::ISharedBlob* first = send(bytes("same"));
    zmpi::ISharedBlob* second = send(bytes("same"));
    EXPECT_NE(first, second) << "the receiver still held the first view";
    EXPECT_EQ(sentBytes(toObject.host, 1).size(), 2u);
    EXPECT_EQ(sentBytes(toBlob.host, 1), (std::vector<std::vector<uint8_t>>{bytes("same"), bytes("same")}));
}

TEST_F(BlobChain, EmptyBlobAndNullObjectGiveAnEmptyBlob)
{
    send(bytes("not empty"));
    zmpi::ISharedBlob* view = send({});
    ASSERT_NE(view, nullptr);
    uint8_t* data = nullptr;
    // Starts at -1 so that a 0 afterwards must have been written by read().
    int64_t size = -1;
    view->read(&data, &size);
    EXPECT_EQ(size, 0);
    EXPECT_TRUE(lastBlob().empty());

    send(bytes("again"));
    zmpi::ISharedBlob* none = nullptr;
    toBlob.process(1, {pointerEvent(0, 0, &none, sizeof(none))});
    EXPECT_TRUE(lastBlob().empty());
    EXPECT_EQ(sentBytes(toBlob.host, 1).size(), 4u);
}

TEST_F(BlobChain, AtGraphStartOnlyTheBlobOutputSends)
{
    toObject.process(1, {graphStart()});
    toBlob.process(1, {graphStart()});
    EXPECT_TRUE(sentBytes(toObject.host, 1).empty());
    EXPECT_EQ(sentBytes(toBlob.host, 1), std::vector<std::vector<uint8_t>>{{}});
}

TEST_F(BlobChain, ReceiversHoldOneReferenceEachAndFreeViewsAreReused)
{
    zmpi::ISharedBlob* first = send(bytes("one"));
    EXPECT_EQ(first->addRef(), 3) << "owner, receiver, and this test";
    first->release();
    // A second receiver keeps the first view: two more blobs need a third.
    SdkRig<ObjectToBlob> other;
    // After this the first view has two holders. "two" moves toBlob to a second view, but this rig
    // keeps the first, so "three" finds both in use.
    other.process(1, {pointerEvent(0, 0, &first, sizeof(first))});
    send(bytes("two"));
    send(bytes("three"));
    EXPECT_EQ(toObject.module->pool().size(), 3u);
    EXPECT_EQ(sentBytes(other.host, 1).back(), bytes("one")) << "a held view keeps its bytes";
}

TEST_F(BlobChain, SteadyStateAllocatesNothing)
{
    SKIP_WITHOUT_COUNTING();
    const std::vector<uint8_t> blob(256, 7);
    // Two sends fill the pool with both views before counting begins.
    send(blob);
    send(blob);
    toObject.host.recording = false;
    toBlob.host.recording = false;
    zmpi::MpEvent in = pointerEvent(0, 0, blob.data(), blob.size());
    vt_test::NoAllocations none;
    for (int i = 0; i < 10; ++i)
    {
        in.next = nullptr;
        // Calls the module directly, because building the rig's event vector would itself allocate
        // and be counted.
        toObject.module->process(1, &in);
        zmpi::ISharedBlob* view = toObject.module->lastSent();
        zmpi::MpEvent object = zmpi_test::mpEvent(0, zmpi::EVENT_PIN_SET, 0);
        object.size = sizeof(view);
        std::memcpy(object.inlineData, &view, sizeof(view));
        toBlob.module->process(1, &object);
    }
    EXPECT_EQ(none.count(), 0);
}

TEST(SharedBlobView, AnswersOnlyItsTwoInterfacesAndOutlivesItsCount)
{
    SharedBlobView view;
    uint8_t byte = 42;
    view.setView(&byte, 1);
    void* out = &view;
    EXPECT_EQ(view.queryInterface(zmpi::MP_IID_PLUGIN2, &out), zmpi::MP_NOSUPPORT);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(view.queryInterface(zmpi::MP_IID_SHARED_BLOB, &out), zmpi::MP_OK);
    EXPECT_EQ(out, static_cast<zmpi::ISharedBlob*>(&view));
    // The successful query added a reference to the initial one, so the count runs 2, 1, 0. The
    // view lives on the stack, so reaching 0 must not delete it.
    EXPECT_EQ(view.release(), 1);
    EXPECT_EQ(view.release(), 0);
    uint8_t* data = nullptr;
    int64_t size = 0;
    EXPECT_EQ(view.read(&data, &size), zmpi::MP_OK);
    EXPECT_EQ(data, &byte);
    EXPECT_EQ(size, 1);
}
} // namespace
