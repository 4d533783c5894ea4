// Attachments: one observer per panel hands each notification to the
// attachments of its handle in order; the typed attachment reads its value
// from the bytes, and ignores what it cannot read.
#include "gui/editor/parameter_attachments.h"

#include "gui/support/gui_host_stub.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Adds nothing but the inherited constructors, so the tests exercise the base class's own
// registration, dispatch and interface queries.
struct Panel : HasParameterAttachments
{
    using HasParameterAttachments::HasParameterAttachments;
};

// Takes the data before its size, the reverse of setParameter, and passes 0 for the third
// argument. Direct calls to setParameter in these tests have to keep the other order.
void notify(HasParameterAttachments& panel, int handle, zmpi::Field field, const void* data, int size)
{
    panel.setParameter(handle, field, 0, size, data);
}

TEST(ParameterAttachments, NotificationsReachTheHandlesAttachmentsInOrder)
{
    vt_test::GuiHostStub host;
    // Declared outside the block because the callbacks capture it by reference and must not
    // outlive it. The block itself ends the panel's life early, so that the unregistering can be
    // checked against a live host.
    std::vector<std::string> calls;
    {
        Panel panel(&host);
        EXPECT_EQ(host.observers, 1) << "registered at once";
        // Two attachments share handle 7 and one has handle 8. The texts tell them apart, so the
        // test sees both who was called and in which order.
        panel.addAttachment(std::make_unique<ZvParameterAttachment3<int>>(
            &host, 7, [&](const int& v) { calls.push_back("meter " + std::to_string(v)); }));
        panel.addAttachment(std::make_unique<ZvParameterAttachment3<int>>(
            &host, 7, [&](const int& v) { calls.push_back("readout " + std::to_string(v)); }));
        panel.addAttachment(std::make_unique<ZvParameterAttachment3<int>>(
            &host, 8, [&](const int& v) { calls.push_back("other " + std::to_string(v)); }));

        const int32_t five = 5;
        notify(panel, 7, zmpi::Field::Value, &five, 4);
        // A handle without attachments gives the same 0 and calls nobody, as the unchanged list on
        // the next line shows.
        EXPECT_EQ(panel.setParameter(99, zmpi::Field::Value, 0, 4, &five), 0) << "an unbound handle";
        EXPECT_EQ(calls, (std::vector<std::string>{"meter 5", "readout 5"}));

        panel.initializeAttachedValues();
        // Sorted so that the comparison does not depend on the order of the requests. Handle 7 has
        // two attachments but appears once per field, so values are requested per handle and not
        // per attachment.
        std::sort(host.initialized.begin(), host.initialized.end());
        EXPECT_EQ(host.initialized, (std::vector<std::pair<int, int>>{{7, 0}, {7, 15}, {8, 0}, {8, 15}}));

        void* face = nullptr;
        EXPECT_EQ(panel.queryInterface(&zmpi::api::IParameterObserver::guid, &face), 0);
        EXPECT_EQ(face, static_cast<zmpi::api::IParameterObserver*>(&panel));
        // The successful query is paired with a release, which returns 1 and leaves the panel
        // alive for the next query.
        EXPECT_EQ(panel.release(), 1);
        // face still holds the pointer from the first query, so finding it null proves that a
        // refused interface clears the output as well as returning -2.
        EXPECT_EQ(panel.queryInterface(&zmpi::MP_IID_PLUGIN, &face), -2);
        EXPECT_EQ(face, nullptr);
    }
    EXPECT_EQ(host.observers, 0) << "unregistered by the destructor";
}

TEST(ParameterAttachments, TypedAttachmentsReadTheirValueAndIgnoreWhatTheyCannot)
{
    vt_test::GuiHostStub host;
    std::vector<std::string> seen;
    Panel panel(&host);
    panel.addAttachment(std::make_unique<ZvParameterAttachment3<bool>>(
        &host, 1, [&](const bool& v) { seen.push_back(v ? "bool on" : "bool off"); }));
    // Only this attachment gets a second callback, the one for the Normalized field. The integer
    // attachment on handle 4 has none, and the second half of the test relies on that.
    panel.addAttachment(std::make_unique<ZvParameterAttachment3<float>>(
        &host, 2, [&](const float& v) { seen.push_back("float " + std::to_string(v)); },
        [&](float n) { seen.push_back("normalized " + std::to_string(n)); }));
    panel.addAttachment(std::make_unique<ZvParameterAttachment3<std::wstring>>(
        &host, 3, [&](const std::wstring& v) { seen.push_back("text of " + std::to_string(v.size())); }));
    panel.addAttachment(std::make_unique<ZvParameterAttachment3<int>>(
        &host, 4, [&](const int& v) { seen.push_back("int " + std::to_string(v)); }));

    // A byte of 2 rather than 1, to show that any nonzero byte reads as true.
    const uint8_t two = 2;
    const float half = 0.5f;
    // With a wchar_t of four bytes this array is 12 bytes long, so the 10 bytes announced below
    // stay inside it and hold 10 / 4 = 2 whole characters.
    const wchar_t text[3] = {L'a', L'b', L'c'};
    const int32_t nine = 9;
    notify(panel, 1, zmpi::Field::Value, &two, 1);
    notify(panel, 2, zmpi::Field::Value, &half, 4);
    notify(panel, 2, zmpi::Field::Normalized, &half, 4);
    notify(panel, 3, zmpi::Field::Value, text, 10); // two characters and a stray half
    notify(panel, 4, zmpi::Field::Value, &nine, 4);
    EXPECT_EQ(seen, (std::vector<std::string>{"bool on", "float 0.500000", "normalized 0.500000", "text of 2", "int 9"}));

    // Cleared so that a single callback from the calls below would show. Each of them spoils one
    // thing: the size, the field, the missing callback or the data pointer, which is null although
    // its size looks right.
    seen.clear();
    notify(panel, 4, zmpi::Field::Value, &nine, 2);       // too short for an int
    notify(panel, 4, zmpi::Field::Normalized, &half, 4);  // no normalized callback
    notify(panel, 1, zmpi::Field::Value, &two, 0);        // no byte
    notify(panel, 2, zmpi::Field::Grab, &half, 4);        // another field
    notify(panel, 2, zmpi::Field::Normalized, &half, 3);  // too short for a float
    notify(panel, 4, zmpi::Field::Value, nullptr, 4);     // no data
    EXPECT_TRUE(seen.empty());
}
} // namespace
