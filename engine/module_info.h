#pragma once
// Module descriptions: everything the engine knows about one module type
// before an instance exists, and how to build one. `Module_Info` describes
// built-in modules, which carry a factory; `Module_Info3_internal` describes
// compiled-in plug-in modules, which carry plug-in constructors by subtype.
// The registry (CModuleFactory) creates and owns every description.

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "engine/event_processor.h"
#include "engine/interface_object.h"

class ZvModule;
class CDocOb;
class Module_Info;
namespace zmpi
{
class IMpUnknown;
namespace api
{
class IUnknown;
}
} // namespace zmpi
namespace tinyxml2
{
class XMLDocument;
class XMLElement;
} // namespace tinyxml2

// Built-in modules are reached through ZvModule, the engine's view of the
// framework's module base.
using DspFactory = ZvModule* (*)();
using DocObFactory = CDocOb* (*)(Module_Info*);
// Plug-in constructors of the classic and of the newer interface family.
using PluginConstructor = zmpi::IMpUnknown* (*)();
using ProcessorConstructor = zmpi::api::IUnknown* (*)();

// Module flag bits.
enum EModuleFlags : int32_t
{
    CF_POLYPHONIC_SOURCE = 0x60,
    CF_PANEL_VIEW = 0x80,
    CF_STRUCTURE_VIEW = 0x100,
    CF_LISTS_OWN_PINS = 0x1000, // an instance's ListInterface2 gives its plugs
    CF_SHELL_PLUGIN = 0x10000,
    CF_FEEDBACK = 0x20000, // may sit in a loop (feedback delays)
    CF_ALWAYS_EXPORT = 0x2000000,
};

// Module flag bits that module XML sets in a plug-in description's instance
// flags, copied into every instance built (UGF_POLYPHONIC is the engine's).
constexpr int32_t UGF_VOICE_MON_IGNORE = 0x2;
constexpr int32_t UGF_POLYPHONIC_SOURCE = 0x20;
constexpr int32_t UGF_POLYPHONIC_AGREGATOR = 0x40;
constexpr int32_t UGF_SSE_OVERWRITES_BUFFER_END = 0x800;
constexpr int32_t UGF_CLONED = 0x4100000;

// Parameter flag bits.
enum EParameterFlags : int32_t
{
    PARAM_IGNORE_PATCH_CHANGE = 0x2,
    PARAM_FILENAME = 0x10,
    PARAM_PRIVATE = 0x20000,
    PARAM_POLYPHONIC = 0x400000,
    PARAM_POLYPHONIC_GATE = 0x800000,
    PARAM_PERSISTANT = 0x1000000,
};

// A module parameter, from module XML or made for a parameter pin.
struct parameter_description
{
    int32_t id = 0;
    int32_t flags = PARAM_PERSISTANT;
    int32_t automation = -1;
    std::wstring name;
    std::wstring defaultValue;
    std::wstring metadata; // enum list, or "minimum,maximum"
    uint8_t datatype = DT_ENUM;
};

// A pin and a circle around it on the module's panel.
struct patchpoint_description
{
    int32_t pinId = 0;
    int32_t centerX = 0;
    int32_t centerY = 0;
    int32_t radius = 0;
};

// Static registration records.
struct module_description_dsp
{
    const char* id;
    int32_t nameStringId;
    int32_t groupStringId;
    DspFactory factory;
    int32_t flags;
    const pin_description* pins;
    int32_t pinCount;
};

struct module_description_internal
{
    int32_t reserved1;
    const char* id;
    int32_t nameStringId;
    int32_t groupStringId;
    int32_t reserved2;
    DspFactory factory;
    int32_t flags;
    const pin_description* pins;
    int32_t pinCount;
};

struct module_description
{
    const char* id = nullptr;
    const wchar_t* groupAndName = nullptr; // "Group/Name"
    int32_t flags = 0;
};

// Pin kinds of module XML sections.
enum EPinSectionKind : int32_t
{
    PIN_SECTION_AUDIO = 0,
    PIN_SECTION_GUI = 1,
    PIN_SECTION_GUI2 = 2,
    PIN_SECTION_CONTROLLER = 4,
};

class Module_Info
{
public:
    enum PinXmlSeverity : int32_t
    {
        PinXmlError = 0,
        PinXmlWarning = 1,
        PinXmlInfo = 2,
    };
    struct PinXmlDiagnostic
    {
        PinXmlSeverity severity;
        int32_t line; // 0 or less when unknown
        std::wstring text;
    };

    using PinMap = std::map<int32_t, InterfaceObject*>;
    using ParameterMap = std::map<int32_t, parameter_description*>;

    Module_Info();
    explicit Module_Info(const std::wstring& id);
    // Reads the module's compiled-in XML; XML that does not parse leaves the
    // id empty, so the registry discards the description.
    Module_Info(DspFactory factory, const char* moduleXml);
    // Pins come from a temporary instance.
    Module_Info(const wchar_t* id, int32_t nameStringId, int32_t groupStringId, DocObFactory docObFactory,
                DspFactory factory, int32_t flags);
    Module_Info(const wchar_t* id, const wchar_t* name, const wchar_t* group, DocObFactory docObFactory,
                DspFactory factory, int32_t flags);
    // The same, the temporary instance made on the registry's first lookup
    // instead of at once: most types registered are never built.
    struct PinsOnFirstLookup
    {
    };
    Module_Info(PinsOnFirstLookup, const wchar_t* id, int32_t nameStringId, int32_t groupStringId,
                DspFactory factory, int32_t flags);
    Module_Info(PinsOnFirstLookup, const wchar_t* id, const wchar_t* name, const wchar_t* group,
                DspFactory factory, int32_t flags);

    virtual int32_t getClassType() const { return 1; }
    virtual ~Module_Info();
    virtual void ScanXml(tinyxml2::XMLElement* plugin);
    virtual std::wstring Filename() const { return L"Zorvane.exe"; }
    virtual zmpi::IMpUnknown* Build(int32_t subtype, bool quietFail);
    virtual ZvModule* BuildSynthOb();
    virtual std::wstring GetDescription() const { return {}; }
    virtual int32_t ModuleTechnology() const { return 0; }
    virtual int32_t getWindowType() const { return 0; }
    virtual bool OnDemandLoad() const { return true; }
    virtual bool fromExternalDll() const { return false; }
    virtual bool isSummary() const { return false; }

    Module_Info(const Module_Info&) = delete;
    Module_Info& operator=(const Module_Info&) = delete;

    // Registration forms.
    void Register(const module_description_dsp& record);
    void Register(const module_description_internal& record);
    void Register(const module_description& record, bool (*pinCallback)(int32_t, pin_description&));

    // Files the pins an instance lists (the list's pins pass to the maps).
    void SetupPlugs_pt2(ZvModule* instance);
    void SetupPlugsFromList(std::vector<InterfaceObject*>& pins);
    virtual void SetupPlugs();
    void ClearPlugs();

    // Module XML.
    void RegisterParameters(tinyxml2::XMLElement* parameters);
    void ScanPinXml(tinyxml2::XMLElement* section, PinMap* pins, int32_t kind);
    void RegisterPins(tinyxml2::XMLElement* section, int32_t kind);
    void RegisterPin(tinyxml2::XMLElement* pin, PinMap* pins, int32_t guiSide, int32_t& pinIndex);
    // Files a Plugin element to be read on the description's first lookup,
    // after what was filed before it; its document must outlive the
    // description. Registration only (message thread or image load).
    void deferScan(tinyxml2::XMLElement* plugin);
    // Lists the pins and reads the XML left for the first lookup, in filing
    // order. The registry calls it, once, under its lock; allocates.
    void readDeferred();
    bool hasDeferredReading() const { return readingPending.load(std::memory_order_acquire); }
    void addPinXmlDiagnostic(PinXmlSeverity severity, int32_t line, std::wstring text);
    void flushPinXmlDiagnostics();
    const std::vector<PinXmlDiagnostic>& pinXmlDiagnosticsPending() const { return pinXmlDiagnostics; }

    // Lookups; positions count in ascending key order from 0.
    InterfaceObject* getPinDescriptionById(int32_t id) const;
    InterfaceObject* getPinDescriptionByPosition(int32_t position) const;
    InterfaceObject* getGuiPinDescriptionById(int32_t id) const;
    InterfaceObject* getGuiPinDescriptionByPosition(int32_t position) const;
    parameter_description* getParameterById(int32_t id) const;
    parameter_description* getParameterByPosition(int32_t position) const;
    parameter_description* GetOrCreateParameter(int32_t id);
    void RegisterSdk2Parameter(InterfaceObject* pin);

    bool hasDspModule() const;
    bool hasVisiblePins() const;
    bool gui_object_non_visible() const { return getWindowType() != 6; }

    const std::wstring& UniqueId() const { return id; }
    void SetUniqueId(const std::wstring& newId) { id = newId; }
    const std::wstring& GetName() const { return name; }
    const std::wstring& GetGroupName() const { return category; }
    std::wstring GetHelpUrl() const { return helpUrl; }
    int32_t GetFlags() const { return flags; }
    void SetFlags(int32_t newFlags) { flags = newFlags; }
    int32_t getLatency() const { return latency; }
    int32_t nameStringNumber() const { return nameStringId; }
    int32_t groupStringNumber() const { return groupStringId; }
    DspFactory getDspFactory() const { return dspFactory; }
    bool alwaysExport() const { return (flags & CF_ALWAYS_EXPORT) != 0; }
    bool isShellPlugin() const { return (flags & CF_SHELL_PLUGIN) != 0; }
    void setShellPlugin() { flags |= CF_SHELL_PLUGIN; }
    bool isDllAvailable() const { return dllAvailable; }
    bool getSerialiseFlag() const { return serialiseFlag; }
    void setSerialiseFlag(bool on) { serialiseFlag = on; }

    bool audioSectionRead() const { return audioXmlRead; }
    bool guiSectionRead() const { return guiXmlRead; }
    bool parametersSectionRead() const { return parametersRead; }
    bool guiPinsComplete() const { return guiPinsRegistered; }
    bool dspPinsComplete() const { return dspPinsRegistered; }

    const PinMap& getDspPins() const { return dspPins; }
    const PinMap& getGuiPins() const { return guiPins; }
    const PinMap& getControllerPins() const { return controllerPins; }
    const ParameterMap& getParameters() const { return parameters; }
    const std::list<patchpoint_description>& getPatchPoints() const { return patchPoints; }

protected:
    // Lists pins through a temporary instance of the factory.
    void listPinsOfTemporaryInstance();

    bool audioXmlRead = false;
    bool guiXmlRead = false;
    bool parametersRead = false;
    bool guiPinsRegistered = false;
    bool dspPinsRegistered = false;
    DspFactory dspFactory = nullptr;
    std::wstring id;
    int32_t nameStringId = 0;
    int32_t groupStringId = 0;
    int32_t flags = 0;
    std::wstring name;
    std::wstring category;
    std::wstring helpUrl;
    PinMap controllerPins;
    PinMap guiPins;
    PinMap dspPins;
    ParameterMap parameters;
    std::list<patchpoint_description> patchPoints;
    int32_t latency = 0;
    bool dllAvailable = true;
    bool serialiseFlag = false;
    std::vector<PinXmlDiagnostic> pinXmlDiagnostics;

private:
    std::vector<tinyxml2::XMLElement*> deferredScans;
    bool pinsFromInstancePending = false;
    std::atomic<bool> readingPending{false};

    void registerPinRecords(const pin_description* pins, int32_t count, bool guiSideDual, bool valueFieldOnly);
    void scanModuleXmlText(const char* moduleXml);
};

// A plug-in module described by module XML.
class Module_Info3_base : public Module_Info
{
public:
    Module_Info3_base();
    explicit Module_Info3_base(const wchar_t* id);

    void ScanXml(tinyxml2::XMLElement* plugin) override;
    ZvModule* BuildSynthOb() override { return nullptr; }
    std::wstring GetDescription() const override { return description; }
    int32_t ModuleTechnology() const override { return 2; }
    int32_t getWindowType() const override { return windowType; }
    void SetupPlugs() override {}

    int32_t getInstanceFlags() const { return instanceFlags; }

protected:
    int32_t instanceFlags = 0;
    std::wstring description;
    int32_t windowType = 0;
};

// A compiled-in plug-in module: plug-in constructors by subtype (0 is the
// processing part, the only one the engine builds).
class Module_Info3_internal : public Module_Info3_base
{
public:
    explicit Module_Info3_internal(const wchar_t* id);

    int32_t getClassType() const override { return 2; }
    // A new plug-in object of the subtype. Both interface families begin
    // with the same three slots, so a newer-family object is returned as
    // its classic root too; BuildSynthOb keeps the two apart.
    zmpi::IMpUnknown* Build(int32_t subtype, bool quietFail) override;
    // Wraps a new processing part in the adapter module for its interface.
    ZvModule* BuildSynthOb() override;

    // 0 when filed; -1 when the subtype already has one, which stays.
    int32_t RegisterPluginConstructor(int32_t subtype, PluginConstructor constructor);
    int32_t RegisterPluginConstructor(int32_t subtype, ProcessorConstructor constructor);

private:
    struct Constructor
    {
        PluginConstructor classic = nullptr;
        ProcessorConstructor newer = nullptr;
    };
    std::map<int32_t, Constructor> pluginConstructors;
};

struct GuiTypeName
{
    const char* name;
    int32_t windowType;
};

// The graphicsApi names of module XML (exact, case-sensitive) and the window
// types they select.
inline constexpr GuiTypeName guiTypes[] = {
    {"", 0},         {"none", 0},   {"ZmpiUi", 6},       {"ZmpiGui", 6}, {"composited", 2},
    {"HWND", 1},     {"VSTGUI", 5}, {"WPF-internal", 4}, {"Brassel", 7},
};
