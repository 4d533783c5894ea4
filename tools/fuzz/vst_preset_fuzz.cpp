// libFuzzer entry: any bytes as a ".vstpreset" file through our reader of
// the published layout.
// - A refused file gives no preset and leaves the caller's category alone.
// - An accepted one, written again with the category it gave, reads back to
//   the same preset text and category.
// Offsets, sizes and the length field are checked against the file before a
// byte is copied (the sanitizers and -malloc_limit_mb check).

#include "controller/preset_files/vst_preset_util.h"
#include "sdk/text/conversion.h"
#include "tools/fuzz/fuzz_support.h"

#include <cstddef>
#include <cstdint>
#include <string>

using vt_fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string untouched = "\x01untouched";
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    std::string category = untouched;
    const std::string xml = VstPresetUtil::ReadPresetBytes(bytes, &category);
    if (xml.empty())
    {
        require(category == untouched, "a refused file leaves the category alone");
        return 0;
    }
    require(xml.size() + 4 + 48 <= size, "the preset text comes from inside the file");

    const std::string written = category == untouched ? std::string() : category;
    static const std::wstring path = Utf8ToWstring((vt_fuzz::scratchFolder() / "copy.vstpreset").string());
    require(VstPresetUtil::WritePreset(path, written, "Qel Audio", "Volumetra", VstPresetUtil::generateUUid(), xml),
            "an accepted preset can be written");
    std::string again;
    require(VstPresetUtil::ReadPreset(path, &again) == xml, "a written preset reads back to the same text");
    require(again == written, "a written preset reads back to the same category");
    return 0;
}
