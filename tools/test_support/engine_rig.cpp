/*
 * Decodes the byte queue toward the GUI into whole records, from which the message-box texts can
 * then be picked out.
 */
#include "tools/test_support/engine_rig.h"

namespace engine_test
{
std::vector<GuiRecord> drainGuiRecords(zmpi::hosting::interThreadQue& queue)
{
    std::vector<GuiRecord> records;
    // A record starts with three 32-bit values: handle, id and payload size.
    while (queue.readyBytes() >= 12)
    {
        int32_t header[3] = {};
        queue.popString(12, header);
        const int32_t size = header[2];
        if (size < 0 || size > queue.readyBytes())
        {
            queue.Reset();
            break;
        }
        GuiRecord r{header[0], header[1], std::vector<unsigned char>(static_cast<size_t>(size))};
        if (size > 0)
            queue.popString(size, r.payload.data());
        records.push_back(std::move(r));
    }
    return records;
}

std::vector<std::wstring> messageBoxTexts(const std::vector<GuiRecord>& records)
{
    std::vector<std::wstring> texts;
    for (const GuiRecord& r : records)
    {
        if (r.id != id("mbox") || r.payload.size() < 4)
            continue;
        int32_t count = 0;
        std::memcpy(&count, r.payload.data(), 4);
        // The text is a character count followed by 4 bytes per character, so a count of 3 needs a
        // payload of at least 16 bytes. Widening before multiplying keeps a huge count from
        // overflowing.
        if (count < 0 || static_cast<size_t>(count) * 4 + 4 > r.payload.size())
            continue;
        std::wstring text(static_cast<size_t>(count), L'\0');
        std::memcpy(text.data(), r.payload.data() + 4, static_cast<size_t>(count) * 4);
        texts.push_back(std::move(text));
    }
    return texts;
}
} // namespace engine_test
