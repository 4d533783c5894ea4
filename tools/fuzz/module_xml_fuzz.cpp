// libFuzzer entry: any bytes as module XML, read as a module database into a
// registry of its own.
// - Every description filed has an id; its pins have a direction and a
//   known datatype, and sit in the map under their own id.
// - Reading the same text into another registry files the same descriptions.

#include "engine/message_box.h"
#include "engine/module_factory.h"
#include "engine/module_info.h"
#include "tools/fuzz/fuzz_support.h"

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>

namespace
{
using vt_fuzz::require;

void quiet(const std::wstring&, const std::wstring&, int32_t) {}

bool knownDatatype(int datatype)
{
    return datatype >= DT_ENUM && datatype <= DT_OBJECT && datatype != 7;
}

// One line per description and pin: what two readings must agree on.
std::string describe(const CModuleFactory& registry)
{
    std::ostringstream out;
    for (const auto& [id, description] : registry.moduleList())
    {
        require(description != nullptr && !id.empty() && id == description->UniqueId(),
                "every description is filed under its own, non-empty id");
        out << description->GetFlags() << ' ' << description->getLatency() << ' '
            << description->getParameters().size() << '\n';
        for (const auto* pins : {&description->getDspPins(), &description->getGuiPins(),
                                 &description->getControllerPins()})
        {
            for (const auto& [pinId, pin] : *pins)
            {
                require(pin != nullptr && pin->getPlugDescID() == pinId, "a pin is filed under its own id");
                require(pin->GetDirection() == DR_IN || pin->GetDirection() == DR_OUT, "a pin has a direction");
                require(knownDatatype(pin->GetDatatype()), "a pin has a known datatype");
                out << pinId << ' ' << pin->GetDirection() << ' ' << pin->GetDatatype() << ' ' << pin->GetFlags()
                    << '\n';
            }
        }
        for (const auto& [parameterId, parameter] : description->getParameters())
        {
            require(parameter != nullptr && parameter->id == parameterId, "a parameter is filed under its own id");
            require(knownDatatype(parameter->datatype), "a parameter has a known datatype");
        }
    }
    return out.str();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool silenced = (setMessageBoxHook(&quiet), true);
    (void)silenced;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    CModuleFactory first;
    first.RegisterDatabaseXml(text);
    CModuleFactory second;
    second.RegisterDatabaseXml(text);
    require(describe(first) == describe(second), "the same text files the same descriptions");
    return 0;
}
