// Metadata messages from the GUI side replace a parameter's types field.

#include "engine/dsp_patch_parameter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/test_support/parameter_rig.h"

using namespace engine_test;
using zmpi::hosting::memory_input_stream;

namespace
{
// The three text fields are checked before and after the messages, so an ignored message would
// show as the old value, such as wav instead of aif.
TEST(ParameterMetadata, MessagesReplaceTheTypesField)
{
    ParameterRig g;
    auto* text8 = g.addAs<dsp_parameter_text8>(R"(<P DataType="19" MetaData="wav"/>)");
    auto* file = g.addAs<dsp_parameter_filename>(R"(<P DataType="20" MetaData="mid"/>)");
    auto* en = g.addAs<dsp_parameter_enum>(R"(<P DataType="21" MetaData="a,b"/>)");
    auto* fl = g.addAs<dsp_parameter_float>(R"(<P DataType="22"/>)");
    auto* in = g.addAs<dsp_parameter_int>(R"(<P DataType="24"/>)");
    EXPECT_EQ(text8->fileExtension, "wav");
    EXPECT_EQ(file->fileExtension, L"mid");
    EXPECT_EQ(en->enumList, L"a,b");

    // The payload's form follows the field: narrow text for the 8-bit extension, wide text for the
    // file extension and the enum list.
    send(text8, 0x6D657461, Payload().text("aif"));
    send(file, 0x6D657461, Payload().wide(L"syx"));
    send(en, 0x6D657461, Payload().wide(L"x=3,y=7"));
    // A range travels as two values of the parameter's own type, minimum first, so -2.5 and 4 set
    // both ends in one message.
    send(fl, 0x6D657461, Payload() << -2.5f << 4.0f);
    send(in, 0x6D657461, Payload() << int32_t{-3} << int32_t{30});
    EXPECT_EQ(text8->fileExtension, "aif");
    EXPECT_EQ(file->fileExtension, L"syx");
    EXPECT_EQ(en->enumList, L"x=3,y=7");
    EXPECT_EQ(fl->minimum, -2.5f);
    EXPECT_EQ(fl->maximum, 4.0f);
    EXPECT_EQ(in->minimum, -3);
    EXPECT_EQ(in->maximum, 30);

    // Types without metadata read nothing of the message.
    for (const char* xml : {R"(<P DataType="23"/>)", R"(<P DataType="28"/>)", R"(<P DataType="30"/>)"})
    {
        SCOPED_TRACE(xml);
        dsp_patch_parameter_base* p = g.add(xml);
        // The eight payload bytes would be enough for a range, so a position still at 0 shows that
        // the handler took none of them.
        const Payload payload = Payload() << 1.0f << 2.0f;
        memory_input_stream stream(payload.bytes);
        p->OnUiMsg(0x6D657461, stream);
        EXPECT_EQ(stream.position(), 0u);
    }

    // Ranges and metadata text that a type does not have are ignored.
    auto* b = g.addAs<dsp_parameter_bool>(R"(<P DataType="23" RangeMinimum="3" MetaData="z"/>)");
    EXPECT_EQ(b->dataType(), DT_BOOL);
}
} // namespace
