#pragma once
// A string a host fills in for a module: the out-parameter of host calls that
// return text. It lives on its caller's stack, so it is not counted.

#include "sdk/zmpi/mp_interfaces.h"

#include <string>

namespace zmpi_sdk
{
class MpString : public zmpi::IString
{
public:
    int32_t queryInterface(const zmpi::MpGuid& iid, void** out) override;
    int32_t addRef() override { return 1; }
    int32_t release() override { return 1; }

    // Copies `size` bytes; a size of 0 or less (or no data) clears the text.
    int32_t setData(const char* data, int32_t size) override;
    int32_t getSize() override { return static_cast<int32_t>(text_.size()); }
    const char* getData() override { return text_.c_str(); }

    const std::string& str() const { return text_; }

private:
    std::string text_;
};
} // namespace zmpi_sdk
