/*
 * Passes an incoming object on and, when triggered, publishes the counter as text through a view
 * that no reader holds. Each view has the text buffer of the same index, so the view's reference
 * count also decides whether that buffer may be written. The counter advances on every trigger,
 * published or not.
 */
#include "modules/sdk/blob2_test.h"

#include "modules/link_anchors.h"
#include "modules/sdk/sdk_registration.h"

#include <cstdio>

const char* const objectTestXml = R"(<?xml version="1.0" encoding="utf-8" ?>
<PluginList>
  <Plugin id="ZV Blob2 Test" name="Object Test" category="Debug">
    <Audio>
      <Pin id="1" name="Trigger" datatype="bool" />
      <Pin id="3" name="Object" datatype="blob2" />
      <Pin id="99999" name="Object" datatype="blob2" direction="out" />
    </Audio>
  </Plugin>
</PluginList>
)";

ObjectTest::ObjectTest()
{
    initializePin(trigger);
    initializePin(objectIn);
    initializePin(objectOut);
}

void ObjectTest::onSetPins()
{
    if (objectIn.isUpdated())
    {
        if (zmpi::ISharedBlob* view = objectIn.view())
        {
            uint8_t* data = nullptr;
            int64_t size = 0;
            view->read(&data, &size);
        }
        objectOut.send(objectIn.view());
    }

    // The trigger's return to false ends here.
    if (!(trigger.updated && trigger.value))
        return;
    int picked = -1;
    for (int i = 0; i < 2 && picked < 0; ++i)
    {
        // The first free view wins, so view 1 is used only while view 0 is held.
        if (views[i].refCount <= 1)
            picked = i;
    }
    if (picked < 0)
    {
        // Both held by readers: the number is skipped.
        ++counter;
        return;
    }
    // The length leaves out the terminating null: 1234 gives 4. A formatting error, reported as a
    // negative length, is published as size 0.
    const int length = std::snprintf(texts_[picked], textRoom, "%d", counter);
    SharedBlobView& view = views[picked];
    if (view.refCount <= 1)
        view.setView(reinterpret_cast<uint8_t*>(texts_[picked]), length < 0 ? 0 : length);
    objectOut.send(&view);
    ++counter;
}

std::span<const zvsdk::ModuleEntry> zvsdk::blob2TestModules()
{
    static constexpr ModuleEntry entries[] = {entry<ObjectTest>(L"ZV Blob2 Test")};
    return entries;
}

namespace
{
// At load, before any patch is built.
[[maybe_unused]] const bool registered =
    RegisterPluginWithXml_lib(0, objectTestXml, zvsdk::blob2TestModules()[0].create) == 0;
} // namespace

void zv_static_library_init_Blob2Test() {}
