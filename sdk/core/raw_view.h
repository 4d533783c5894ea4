#pragma once
// A value as the raw bytes of its datatype, carried by reference. The viewed
// bytes must outlive the view.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

struct RawView
{
    const void* data = nullptr;
    size_t size = 0;

    RawView() = default;
    RawView(const void* data_, size_t size_) : data(data_), size(size_) {}

    // A copy of the bytes.
    operator std::string() const
    {
        if (!data || size == 0)
            return {};
        return std::string(static_cast<const char*>(data), size);
    }

    // size / 4 characters; a remainder of one to three bytes is ignored.
    operator std::wstring() const
    {
        const size_t count = size / sizeof(wchar_t);
        if (!data || count == 0)
            return {};
        std::wstring text(count, L'\0');
        std::memcpy(text.data(), data, count * sizeof(wchar_t));
        return text;
    }
};
