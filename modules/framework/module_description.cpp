/*
 * Stores pin descriptions in a map ordered by id and owned by the module description.
 * SetupPlugsFromList() takes pins listed by an instance and either files or deletes each one; the
 * two lookups then find them by id or by rank.
 */
#include "modules/framework/module_description.h"

#include <iterator>

namespace
{
// Constructing a std::wstring from a null pointer is undefined, so absent texts become empty ones.
const wchar_t* orEmpty(const wchar_t* text)
{
    return text ? text : L"";
}
} // namespace

InterfaceObject::InterfaceObject(void* variableAddress, const wchar_t* name, EDirection direction,
                                 EPlugDataType datatype, const wchar_t* defaultValue, const wchar_t* enumList,
                                 int32_t flags, const wchar_t* /*comment*/, float** bufferPointer)
    : bufferPointer_(bufferPointer), direction_(direction), datatype_(datatype), name_(orEmpty(name)),
      defaultValue_(orEmpty(defaultValue)), enumList_(orEmpty(enumList)), flags_(flags),
      variableAddress_(variableAddress)
{
    // A host-control pin is matched by its name, so the name has to be one StringToHostControl()
    // knows.
    if (flags_ & IO_HOST_CONTROL)
        hostControl_ = StringToHostControl(name_);
    if (flags_ & IO_PATCH_STORE)
        parameterId_ = 0;
}

Module_Info::Module_Info(const std::wstring& id, const std::wstring& name, int32_t flags, int32_t latency)
    : id(id), name(name), flags(flags), latency(latency)
{
}

Module_Info::~Module_Info()
{
    for (auto& [index, pin] : dspPins)
        delete pin;
}

void Module_Info::SetupPlugsFromList(std::vector<InterfaceObject*>& pins)
{
    for (size_t i = 0; i < pins.size(); ++i)
    {
        InterfaceObject* pin = pins[i];
        if (!pin)
            continue;
        // Skipped entries still use up their index. For audio, GUI and MIDI pins the stored ids
        // are 0 and 2, so position 1 finds id 2.
        const auto index = static_cast<int32_t>(i);
        pin->setPlugDescID(index);
        // It pointed into the instance that listed it.
        pin->SetVarAddr(nullptr);
        // A pin whose id is already taken is deleted and the earlier one stays.
        if (pin->isUiPlug() || !dspPins.emplace(index, pin).second)
            delete pin;
    }
    // The pointers are now owned by the map or already deleted, so the caller must not keep them.
    pins.clear();
}

InterfaceObject* Module_Info::getPinDescriptionById(int32_t id) const
{
    const auto it = dspPins.find(id);
    return it == dspPins.end() ? nullptr : it->second;
}

InterfaceObject* Module_Info::getPinDescriptionByPosition(int32_t position) const
{
    if (position < 0 || position >= static_cast<int32_t>(dspPins.size()))
        return nullptr;
    return std::next(dspPins.begin(), position)->second;
}
