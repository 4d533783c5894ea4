/*
 * Gathers what is known of one module type: its pins, parameters, names, flags and constructors.
 * Pins come from registration records, from a callback, from a temporary instance or from module
 * XML, and the filing code here keeps the first pin to claim an index and deletes later ones.
 * Parameter pins also fill in the parameter they belong to. Deferred work waits until readDeferred
 * runs, so the lookups give full answers only after that; the registry sees to it before handing a
 * description out. The pin and parameter maps own what they point to.
 */
#include "engine/module_info.h"

#include <tinyxml2.h>

#include "engine/message_box.h"
#include "engine/module_xml_support.h"
#include "sdk/text/conversion.h"

namespace
{
// Counts in key order, which differs from looking up a key: with keys 0, 2 and 5, position 1 gives
// the entry of key 2, while byKey gives null for 1. The walk is linear, and a position out of
// range gives null.
template <typename Map>
typename Map::mapped_type atPosition(const Map& map, int32_t position)
{
    if (position < 0 || static_cast<size_t>(position) >= map.size())
        return nullptr;
    auto it = map.begin();
    std::advance(it, position);
    return it->second;
}

template <typename Map>
typename Map::mapped_type byKey(const Map& map, int32_t key)
{
    const auto it = map.find(key);
    return it != map.end() ? it->second : nullptr;
}

// Files a pin description unless its index is taken; the first stays.
void fileOnce(Module_Info::PinMap& pins, int32_t index, InterfaceObject* pin)
{
    if (!pins.emplace(index, pin).second)
        delete pin;
}

void deleteAll(Module_Info::PinMap& pins)
{
    for (auto& [index, pin] : pins)
        delete pin;
    pins.clear();
}
} // namespace

// --- Construction ---

Module_Info::Module_Info() = default;

Module_Info::Module_Info(const std::wstring& moduleId) : id(moduleId) {}

Module_Info::Module_Info(DspFactory factory, const char* moduleXml) : dspFactory(factory)
{
    scanModuleXmlText(moduleXml);
}

Module_Info::Module_Info(const wchar_t* moduleId, int32_t nameNumber, int32_t groupNumber, DocObFactory,
                         DspFactory factory, int32_t moduleFlags)
    : Module_Info(PinsOnFirstLookup{}, moduleId, nameNumber, groupNumber, factory, moduleFlags)
{
    // The delegated constructor has finished by now, so the factory, id and flags are set before
    // an instance is made to list the pins.
    readDeferred();
}

Module_Info::Module_Info(const wchar_t* moduleId, const wchar_t* moduleName, const wchar_t* group, DocObFactory,
                         DspFactory factory, int32_t moduleFlags)
    : Module_Info(PinsOnFirstLookup{}, moduleId, moduleName, group, factory, moduleFlags)
{
    readDeferred();
}

Module_Info::Module_Info(PinsOnFirstLookup, const wchar_t* moduleId, int32_t nameNumber, int32_t groupNumber,
                         DspFactory factory, int32_t moduleFlags)
    : dspFactory(factory), id(moduleId ? moduleId : L""), nameStringId(nameNumber), groupStringId(groupNumber),
      flags(moduleFlags | CF_LISTS_OWN_PINS), pinsFromInstancePending(true), readingPending(true)
{
}

Module_Info::Module_Info(PinsOnFirstLookup, const wchar_t* moduleId, const wchar_t* moduleName, const wchar_t* group,
                         DspFactory factory, int32_t moduleFlags)
    : dspFactory(factory), id(moduleId ? moduleId : L""), flags(moduleFlags | CF_LISTS_OWN_PINS),
      name(moduleName ? moduleName : L""), category(group ? group : L""), pinsFromInstancePending(true),
      readingPending(true)
{
}

void Module_Info::scanModuleXmlText(const char* moduleXml)
{
    tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
    if (!module_xml::parse(document, moduleXml, static_cast<size_t>(-1)))
    {
        // The empty id makes the registry discard this description.
        SafeMessagebox(nullptr, module_xml::parseErrorText(document), L"", MB_ERROR);
        return;
    }
    // Read at once, since the document ends with this call. Without a Plugin element nothing is
    // shown and nothing is read.
    if (auto* plugin = module_xml::firstPlugin(document))
        ScanXml(plugin);
}

Module_Info::~Module_Info()
{
    ClearPlugs();
}

Module_Info3_base::Module_Info3_base() : Module_Info()
{
    flags = (flags & ~CF_LISTS_OWN_PINS) | CF_STRUCTURE_VIEW;
}

Module_Info3_base::Module_Info3_base(const wchar_t* moduleId) : Module_Info(std::wstring(moduleId ? moduleId : L""))
{
    flags = (flags & ~CF_LISTS_OWN_PINS) | CF_STRUCTURE_VIEW;
}

Module_Info3_internal::Module_Info3_internal(const wchar_t* moduleId) : Module_Info3_base(moduleId) {}

// --- Registration records ---

void Module_Info::registerPinRecords(const pin_description* pins, int32_t count, bool guiSideDual,
                                     bool valueFieldOnly)
{
    // The position in the array becomes the pin's index. A null array files nothing, whatever the
    // count says.
    for (int32_t i = 0; pins != nullptr && i < count; ++i)
    {
        InterfaceObject* pin = new_InterfaceObjectB(i, pins[i]);
        if (guiSideDual && (pins[i].flags & IO_UI_COMMUNICATION) != 0)
            pin->AddFlags(IO_UI_DUAL_FLAG);

        // Filed before the parameter is touched, so a refused pin cannot change a parameter.
        if (!dspPins.emplace(i, pin).second)
        {
            delete pin;
            continue;
        }
        if (pin->isParameterPlug())
        {
            // All parameter pins of a record share parameter 0. Without valueFieldOnly each of
            // them writes it in turn and the last one stays; with it only Value pins do.
            pin->setParameterId(0);
            if (!valueFieldOnly || pin->getParameterFieldId() == static_cast<int32_t>(ParameterFieldType::Value))
                RegisterSdk2Parameter(pin);
        }
    }
}

void Module_Info::Register(const module_description_dsp& record)
{
    // Flags add up over registrations: bits set by an earlier one are kept.
    flags |= record.flags | CF_STRUCTURE_VIEW;
    id = Utf8ToWstring(record.id);
    dspFactory = record.factory;
    // A negative number means that the record brings no name, and then both numbers stay as they
    // were.
    if (record.nameStringId >= 0)
    {
        nameStringId = record.nameStringId;
        groupStringId = record.groupStringId;
    }
    registerPinRecords(record.pins, record.pinCount, false, false);
    // Set even when the record lists no pins, which is what hasDspModule relies on for
    // ModuleTechnology() above 1.
    dspPinsRegistered = true;
}

void Module_Info::Register(const module_description_internal& record)
{
    flags |= record.flags;
    id = Utf8ToWstring(record.id);
    dspFactory = record.factory;
    if (record.nameStringId >= 0)
    {
        nameStringId = record.nameStringId;
        groupStringId = record.groupStringId;
    }
    registerPinRecords(record.pins, record.pinCount, true, true);
    dspPinsRegistered = true;
}

void Module_Info::Register(const module_description& record, bool (*pinCallback)(int32_t, pin_description&))
{
    flags |= record.flags;
    id = Utf8ToWstring(record.id);

    const std::wstring groupAndName = record.groupAndName ? record.groupAndName : L"";
    // The last slash divides: "Filters/EQ/Notch" gives category "Filters/EQ" and name "Notch".
    // Without a slash the category is left alone.
    const auto slash = groupAndName.rfind(L'/');
    if (slash == std::wstring::npos)
    {
        name = groupAndName;
    }
    else
    {
        category = groupAndName.substr(0, slash);
        name = groupAndName.substr(slash + 1);
    }

    for (int32_t index = 0; pinCallback != nullptr; ++index)
    {
        // Made afresh for each call, so nothing the callback set for one pin carries over to the
        // next. The loop ends only when the callback returns false.
        pin_description pin{L"", DR_IN, 0, L"", L"", 0, nullptr};
        if (!pinCallback(index, pin))
            break;
        InterfaceObject* description = new_InterfaceObjectB(index, pin);
        // Flagged before filing, because fileOnce deletes the pin when its index is taken.
        description->AddFlags(IO_UI_COMMUNICATION);
        fileOnce(guiPins, index, description);
    }
    guiPinsRegistered = true;
}

// --- Module XML read on first use ---

void Module_Info::deferScan(tinyxml2::XMLElement* plugin)
{
    // The element is borrowed: its document has to live until readDeferred has run. Several may
    // queue up, and they are read in the order they came.
    deferredScans.push_back(plugin);
    readingPending.store(true, std::memory_order_release);
}

void Module_Info::readDeferred()
{
    // Cleared first: a module that looks itself up while it lists its pins
    // finds nothing left to do.
    const bool listPins = pinsFromInstancePending;
    pinsFromInstancePending = false;
    std::vector<tinyxml2::XMLElement*> scans;
    scans.swap(deferredScans);
    if (listPins)
    {
        // The instance's pins are filed before any queued XML is read.
        listPinsOfTemporaryInstance();
        dspPinsRegistered = true;
    }
    for (tinyxml2::XMLElement* plugin : scans)
        ScanXml(plugin);
    // Stored last and with release order, so a thread whose acquiring read takes this value also
    // sees the pins and parameters filed above.
    readingPending.store(false, std::memory_order_release);
}

// --- Pins listed by an instance ---

void Module_Info::SetupPlugsFromList(std::vector<InterfaceObject*>& pins)
{
    // Takes over the pins in the list. Null slots are skipped but still count, so a list of pin,
    // null, pin gives indices 0 and 2.
    for (size_t i = 0; i < pins.size(); ++i)
    {
        InterfaceObject* pin = pins[i];
        if (pin == nullptr)
            continue;
        const auto index = static_cast<int32_t>(i);
        pin->setPlugDescID(index);
        // It pointed into the instance that listed it.
        pin->SetVarAddr(nullptr);

        const bool guiSide = pin->isUiPlug();
        if (guiSide)
            pin->AddFlags(IO_UI_DUAL_FLAG);
        // Both maps share one numbering: DSP, GUI, DSP files 0 and 2 in dspPins and 1 in guiPins.
        const bool filed = (guiSide ? guiPins : dspPins).emplace(index, pin).second;
        if (!filed)
        {
            delete pin;
            continue;
        }

        if (pin->isParameterPlug())
        {
            // An id the module chose is kept; only a negative one becomes 0, unlike in
            // registerPinRecords.
            if (pin->getParameterId() < 0)
                pin->setParameterId(0);
            const bool valueField = pin->getParameterFieldId() == static_cast<int32_t>(ParameterFieldType::Value);
            // A GUI pin describes the parameter only when it is an output.
            if (valueField && (!guiSide || pin->GetDirection() == DR_OUT))
                RegisterSdk2Parameter(pin);
        }
    }
    // Each pin now belongs to a map or has been deleted, so no pointer may stay with the caller.
    pins.clear();
}

void Module_Info::RegisterSdk2Parameter(InterfaceObject* pin)
{
    // A later pin with the same parameter id overwrites these fields. The metadata is written only
    // for DT_ENUM, so otherwise an earlier text stays.
    parameter_description* parameter = GetOrCreateParameter(pin->getParameterId());
    parameter->name = pin->GetName();
    // Replaces the earlier flags: only the pin's bits inside the mask pass, and PARAM_PERSISTANT
    // is always added.
    parameter->flags = (pin->GetFlags() & 0xE20002) | PARAM_PERSISTANT;
    parameter->datatype = static_cast<uint8_t>(pin->GetDatatype());
    parameter->defaultValue = pin->GetDefaultVal();
    if (pin->GetDatatype() == DT_ENUM)
        parameter->metadata = pin->GetEnumList();
}

void Module_Info::ClearPlugs()
{
    deleteAll(dspPins);
    deleteAll(guiPins);
    deleteAll(controllerPins);
    for (auto& [parameterId, parameter] : parameters)
        delete parameter;
    // Emptied as well as deleted, so a later call, such as the destructor's, deletes nothing
    // twice.
    parameters.clear();
}

// --- Lookups ---

InterfaceObject* Module_Info::getPinDescriptionById(int32_t pinId) const
{
    return byKey(dspPins, pinId);
}

InterfaceObject* Module_Info::getPinDescriptionByPosition(int32_t position) const
{
    return atPosition(dspPins, position);
}

InterfaceObject* Module_Info::getGuiPinDescriptionById(int32_t pinId) const
{
    return byKey(guiPins, pinId);
}

InterfaceObject* Module_Info::getGuiPinDescriptionByPosition(int32_t position) const
{
    return atPosition(guiPins, position);
}

parameter_description* Module_Info::getParameterById(int32_t parameterId) const
{
    return byKey(parameters, parameterId);
}

parameter_description* Module_Info::getParameterByPosition(int32_t position) const
{
    return atPosition(parameters, position);
}

parameter_description* Module_Info::GetOrCreateParameter(int32_t parameterId)
{
    auto& slot = parameters[parameterId];
    if (slot == nullptr)
    {
        slot = new parameter_description;
        slot->id = parameterId;
    }
    return slot;
}

bool Module_Info::hasDspModule() const
{
    if (ModuleTechnology() > 1)
        return dspPinsRegistered;
    for (const auto& [index, pin] : dspPins)
    {
        // registerPinRecords files UI pins in dspPins too, so a map that is not empty proves
        // nothing by itself.
        if (!pin->isUiPlug())
            return true;
    }
    return false;
}

bool Module_Info::hasVisiblePins() const
{
    constexpr int32_t hidden = IO_PRIVATE | IO_NO_AUTOMATION | IO_MINIMISED;
    for (const auto* map : {&dspPins, &guiPins})
    {
        for (const auto& [index, pin] : *map)
        {
            // Any one of the three bits hides a pin; a module without pins gives false.
            if ((pin->GetFlags() & hidden) == 0)
                return true;
        }
    }
    return false;
}

// --- Plug-in constructors ---

int32_t Module_Info3_internal::RegisterPluginConstructor(int32_t subtype, PluginConstructor constructor)
{
    // One of the two pointers is filled and the other is null, which is how Build tells the kinds
    // apart.
    return pluginConstructors.emplace(subtype, Constructor{constructor, nullptr}).second ? 0 : -1;
}

int32_t Module_Info3_internal::RegisterPluginConstructor(int32_t subtype, ProcessorConstructor constructor)
{
    return pluginConstructors.emplace(subtype, Constructor{nullptr, constructor}).second ? 0 : -1;
}

zmpi::IMpUnknown* Module_Info::Build(int32_t, bool)
{
    // This class keeps no constructors by subtype, so Create yields null for a description that
    // does not override Build.
    return nullptr;
}

zmpi::IMpUnknown* Module_Info3_internal::Build(int32_t subtype, bool)
{
    const auto it = pluginConstructors.find(subtype);
    if (it == pluginConstructors.end())
        return nullptr;
    if (it->second.classic != nullptr)
        return it->second.classic();
    // The cast leaves the pointer's value as it is, so the newer interface has to match IMpUnknown
    // in layout for callers to use it.
    if (it->second.newer != nullptr)
        return reinterpret_cast<zmpi::IMpUnknown*>(it->second.newer());
    return nullptr;
}
