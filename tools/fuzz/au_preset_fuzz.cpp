// libFuzzer entry: any bytes as an ".aupreset" property list.
// - A file that gives no preset gives an empty text.
// - A preset text it gives, written into a property list of our own and
//   read again, comes back unchanged (the escaping and the reader agree).

#include "controller/preset_files/au_preset_util.h"
#include "sdk/text/conversion.h"
#include "tools/fuzz/fuzz_support.h"

#include <cstddef>
#include <cstdint>
#include <string>

using vt_fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const auto file = vt_fuzz::scratchFolder() / "input.aupreset";
    static const std::wstring copy = Utf8ToWstring((vt_fuzz::scratchFolder() / "copy.aupreset").string());
    vt_fuzz::writeFile(file, data, size);
    const std::string xml = AuPresetUtil::ReadPreset(Utf8ToWstring(file.string()));
    if (xml.empty())
        return 0;
    require(xml.size() <= size, "the preset text comes from inside the file");

    // The preset text also serves as the name: both are escaped alike.
    require(AuPresetUtil::WritePreset(copy, xml, "aufx", "QelA", "Vt01", xml), "an accepted preset can be written");
    require(AuPresetUtil::ReadPreset(copy) == xml, "a written preset reads back to the same text");
    return 0;
}
