// What a module's controller part reaches the plug-in's controller through.

#include "controller_fixture.h"

#include "bundle/bundle_info.h"
#include "bundle/zmpi_resource_manager.h"

#include <gtest/gtest.h>


namespace
{
using namespace vt_test;


class ModuleHosting : public ControllerTest
{
protected:
    ModuleHosting()
    {
        // The list of four gives handle 5 four voices, and Module 77 ties it to the child added
        // next.
        controller.Initialize(description(
            R"(<Parameter Handle="5" Private="1" Module="77" isPolyphonic="1"><patch-list>1 2 3 4</patch-list></Parameter>)"));
        controller.controllerManager.addController(77, zmpi_sdk::mp_shared_ptr<zmpi::IMpController>(&child));
    }
    zmpi::IMpControllerHost* host() { return static_cast<zmpi::IMpControllerHost*>(child.host); }

    // Declared before the controller and so destroyed after it: the controller still holds a
    // reference to the child while it shuts down.
    FakeChild child;
    ControllerDouble controller;
};

TEST_F(ModuleHosting, UpdateParameterSendsEveryVoiceInTheOlderOrder)
{
    ASSERT_NE(child.host, nullptr);
    child.values.clear();
    EXPECT_EQ(host()->updateParameter(5, 0, 3), 0);
    // Voice 3 is asked for, yet voices 0 to 3 are sent. The third number counts the voices and the
    // fourth is the size of a float.
    EXPECT_EQ(child.values, (std::vector<std::array<int32_t, 4>>{{5, 0, 0, 4}, {5, 0, 1, 4}, {5, 0, 2, 4}, {5, 0, 3, 4}}));
}

TEST_F(ModuleHosting, TheHostAnswersItsIdsAndHandsOutAnEmptyIterator)
{
    void* face = nullptr;
    EXPECT_EQ(host()->queryInterface(zmpi::MP_IID_CONTROLLER_HOST, &face), 0);
    EXPECT_EQ(face, host());
    EXPECT_EQ(host()->queryInterface(zmpi::MP_IID_CONTROLLER, &face), zmpi::MP_NOSUPPORT);
    EXPECT_EQ(face, nullptr);
    EXPECT_EQ(host()->pinTransmit(0, 4, 0, "abcd"), -1);

    zmpi::IMpControllerIterator* iterator = nullptr;
    ASSERT_EQ(host()->createControllerIterator(&iterator), 0);
    ASSERT_NE(iterator, nullptr);
    EXPECT_EQ(iterator->getCount(), 0);
    EXPECT_EQ(iterator->first(), 0);
    EXPECT_EQ(iterator->next(), 0);
    // An address that no item has, so that the check below shows the output is left untouched.
    auto* item = reinterpret_cast<zmpi::IMpControllerIteratorItem*>(0x1);
    EXPECT_EQ(iterator->getCurrent(&item), 0);
    EXPECT_EQ(item, reinterpret_cast<zmpi::IMpControllerIteratorItem*>(0x1));
    EXPECT_EQ(iterator->queryInterface(zmpi::MP_IID_CONTROLLER_ITERATOR, &face), 0);
    EXPECT_EQ(face, iterator);
    // Creating the iterator gave one reference and queryInterface a second, so it takes two
    // releases to end it.
    EXPECT_EQ(iterator->release(), 1);
    EXPECT_EQ(iterator->release(), 0);  // deleted: the sanitizer build sees a leak or a double free

    // No module GUI draws into a window of its own here.
    EXPECT_EQ(controller.getGraphicsHost(), nullptr);
    EXPECT_EQ(controller.getNativeWindowHandle(), nullptr);
}

TEST_F(ModuleHosting, FileNamesResolveAgainstTheResourceFolder)
{
    const std::wstring folder = BundleInfo::instance().getResourceFolder();
    for (const ZmpiResourceType type :
         {ZmpiResourceType::Image, ZmpiResourceType::Audio, ZmpiResourceType::Instrument, ZmpiResourceType::Midi})
        EXPECT_EQ(ZmpiResourceManager::Instance()->resourceFolder(type), folder) << "set by Initialize";
    // An absolute path and a name with a scheme come back as they are; a bare name is joined to
    // the resource folder.
    const struct
    {
        std::wstring name;
        std::wstring expected;
    } cases[] = {
        {L"/abs/file.wav", L"/abs/file.wav"},
        {L"res://knob.png", L"res://knob.png"},
        {L"file.wav", combine_path_and_file_imp(folder, L"file.wav")},
    };
    for (const auto& c : cases)
    {
        // One place more than the text, for the terminator. The exact size below is one short: the
        // call returns -1 and leaves an empty text instead of a cut one.
        std::vector<wchar_t> out(c.expected.size() + 1, L'x');
        EXPECT_EQ(controller.resolveFilename(c.name.c_str(), static_cast<int32_t>(out.size()), out.data()), 0);
        EXPECT_EQ(std::wstring(out.data()), c.expected);

        std::vector<wchar_t> exact(c.expected.size(), L'x');
        EXPECT_EQ(controller.resolveFilename(c.name.c_str(), static_cast<int32_t>(exact.size()), exact.data()), -1);
        EXPECT_EQ(exact[0], L'\0');
    }
}

TEST(ParameterAttachment, CountsReferencesAndIgnoresValuesWithoutACallback)
{
    // Starts with one reference of its own, so queryInterface makes two and it takes two releases
    // to reach 0. The empty callback means a value has nobody to go to, yet setParameter still
    // reports success.
    auto* attachment = new ParameterAttachment(ParameterAttachment::Callback{});
    const float value = 1.0f;
    EXPECT_EQ(attachment->setParameter(1, zmpi::Field::Value, 0, 4, &value), 0);
    void* face = nullptr;
    EXPECT_EQ(attachment->queryInterface(&zmpi::api::IUnknown::guid, &face), 0);
    EXPECT_EQ(face, attachment);
    EXPECT_EQ(attachment->release(), 1);
    EXPECT_EQ(attachment->release(), 0);
}
} // namespace
