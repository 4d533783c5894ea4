#pragma once
// The process-wide registry of module types, filed by module id. Module
// source files register their types from static initialisers; the embedded
// module database is read in once, before the first graph is built: parsed
// then (its errors and ids are known at once), while each of its entries is
// read into its description on that type's first lookup, since a patch uses
// few of the types the database describes.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/module_info.h"

class TiXmlNode;

class CModuleFactory
{
public:
    // Built on first use, whatever the order of static initialisation.
    static CModuleFactory* Instance();

    CModuleFactory();
    ~CModuleFactory();
    CModuleFactory(const CModuleFactory&) = delete;
    CModuleFactory& operator=(const CModuleFactory&) = delete;

    // The description, its module XML read; null when the id is not filed.
    // Any thread; takes a lock only the first time a description is read.
    Module_Info* GetById(const std::wstring& moduleId) const;
    // The plug-in object of the subtype; null when the id is not filed.
    zmpi::IMpUnknown* Create(int32_t subtype, const std::wstring& moduleId);

    // 0 when filed; -1 when the subtype already has a constructor, or the id
    // belongs to a description of another kind.
    int32_t RegisterPlugin(int32_t subtype, const wchar_t* moduleId, PluginConstructor constructor);
    int32_t RegisterPlugin(int32_t subtype, const wchar_t* moduleId, ProcessorConstructor constructor);
    int32_t RegisterPluginWithXml(int32_t subtype, const char* moduleXml, PluginConstructor constructor);
    int32_t RegisterPluginWithXml(int32_t subtype, const char* moduleXml, ProcessorConstructor constructor);
    void RegisterPluginsXml(const char* moduleXml);
    // Reads the list's Plugin elements at once: the caller owns their document.
    void RegisterPluginsXml(tinyxml2::XMLElement* pluginList);

    // Ownership passes to the registry. False (and deleted) for an empty id; a
    // duplicate id keeps the first description.
    bool RegisterModule(Module_Info* description);
    bool RegisterModule(module_description_dsp& record);
    bool RegisterModule(module_description_internal& record);
    bool RegisterModule(void (*properties)(module_description&), bool (*pins)(int32_t, pin_description&));

    Module_Info* FindOrCreateModuleInfo(const std::wstring& moduleId);
    // Null when the id belongs to a description of another kind.
    Module_Info3_internal* FindOrCreateModuleInfo3(const std::wstring& moduleId);

    // Reads the embedded module database, once per process.
    void RegisterExternalPluginsXmlOnce(TiXmlNode* ignored);
    // Reads a module database text: a Document holding a PluginList. What an
    // entry's XML reports is reported when its type is first looked up.
    void RegisterDatabaseXml(std::string_view text);

    void ClearPrefabs() { prefabs.clear(); }
    void ClearSerialiseFlags(bool setToAlwaysExport);

    // Keeps every module source file, and so its registration, in the program.
    void initialise_zorvane_modules(bool keep);

    // The bit of the named pin flag when the value is exactly "true", else 0.
    static int32_t PinFlagsFromXml(const char* name, const char* value);

    // Every description, each with its module XML read.
    const std::map<std::wstring, Module_Info*>& moduleList() const;
    bool databaseLoaded() const;

private:
    template <class Constructor>
    int32_t registerConstructor(int32_t subtype, const wchar_t* moduleId, Constructor constructor);
    template <class Constructor>
    int32_t registerConstructorWithXml(int32_t subtype, const char* moduleXml, Constructor constructor);
    // FindOrCreateModuleInfo3 without reading deferred XML: a constructor
    // does not depend on it.
    Module_Info3_internal* fileInternal(const std::wstring& moduleId);
    // Files the list's Plugin elements; `deferred` leaves their reading to
    // the first lookup, and then their document must be kept.
    void filePluginList(tinyxml2::XMLElement* pluginList, bool deferred);
    // Keeps a parsed database for the readings deferred into it.
    void keepDocument(std::unique_ptr<tinyxml2::XMLDocument> document);
    // The description with its deferred XML read.
    Module_Info* completed(Module_Info* description) const;

    bool externalPluginsLoaded = false;
    std::vector<std::wstring> prefabs;
    // Declared before the descriptions: destroyed after them.
    std::vector<std::unique_ptr<tinyxml2::XMLDocument>> documents;
    std::map<std::wstring, Module_Info*> moduleInfos;
    mutable std::recursive_mutex completionLock;
};

// Registration entry points for static initialisers.
int32_t RegisterPlugin_lib(int32_t subtype, const wchar_t* moduleId, PluginConstructor constructor);
int32_t RegisterPluginWithXml_lib(int32_t subtype, const char* moduleXml, PluginConstructor constructor);
int32_t RegisterPluginXml(const char* moduleXml);
bool ModuleFactory_RegisterModule(const wchar_t* moduleId, int32_t nameStringId, int32_t groupStringId,
                                  DocObFactory docObFactory, DspFactory factory, int32_t flags);
bool ModuleFactory_RegisterModule(const wchar_t* moduleId, const wchar_t* name, const wchar_t* group,
                                  DocObFactory docObFactory, DspFactory factory, int32_t flags);

namespace internalSdk
{
bool RegisterPlugin(DspFactory factory, const char* moduleXml);
}

namespace zmpi
{
namespace api
{
// Which part of a module a constructor makes; the engine builds only Audio.
enum class PluginSubtype : int32_t
{
    Audio = 0,
    Editor = 2,
    Controller = 4,
};
} // namespace api

// Registration of modules on the newer interface; the id is UTF-8.
int32_t RegisterPlugin(api::PluginSubtype subtype, const char* moduleId, ProcessorConstructor constructor);
int32_t RegisterPluginWithXml(api::PluginSubtype subtype, const char* moduleXml, ProcessorConstructor constructor);
} // namespace zmpi

// Sets the bit when the element's attribute is exactly "true". 0 when the
// attribute is absent or "true", non-zero otherwise.
int32_t SetPinFlag(const char* attribute, int32_t bit, tinyxml2::XMLElement* element, int32_t& flags);
// The id of the first Plugin element of a module XML text; empty when the
// text does not parse or holds none.
std::wstring parseModuleId(tinyxml2::XMLDocument& document, const char* text);
