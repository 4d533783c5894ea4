/*
 * Files module descriptions under their ids and hands them out with their XML read. The free
 * functions at the end forward registrations to the single registry, where they either add a new
 * description or complete the one already filed under that id. Database entries are only queued on
 * their descriptions, and completed() reads them when a lookup first reaches them. Queued entries
 * point into a parsed document, so the registry keeps that document as long as its descriptions.
 * Two locks are used: one covers the single database load, the other the deferred readings.
 */
#include "engine/module_factory.h"

#include <cstring>
#include <mutex>

#include <tinyxml2.h>

#include "engine/message_box.h"
#include "engine/module_xml_support.h"
#include "sdk/resources/binary_data.h"
#include "sdk/text/conversion.h"

namespace
{
// Guards the one-time database load. Function-local like the registry, so it
// exists whenever a static initialiser reaches it.
std::mutex& RegisterExternalPluginsXmlOnce_lock()
{
    static std::mutex lock;
    return lock;
}

void reportDuplicate(const std::wstring& moduleId)
{
    SafeMessagebox(nullptr, L"RegisterModule Error. Module found twice. " + moduleId, L"", MB_ERROR);
}
} // namespace

CModuleFactory* CModuleFactory::Instance()
{
    static CModuleFactory obj;
    return &obj;
}

CModuleFactory::CModuleFactory() = default;

CModuleFactory::~CModuleFactory()
{
    // The map owns its descriptions through raw pointers. They are deleted while the documents
    // member still exists, so no description outlives the XML its queued readings point into.
    for (auto& [moduleId, description] : moduleInfos)
        delete description;
    moduleInfos.clear();
    prefabs.clear();
}

Module_Info* CModuleFactory::GetById(const std::wstring& moduleId) const
{
    const auto it = moduleInfos.find(moduleId);
    return it != moduleInfos.end() ? completed(it->second) : nullptr;
}

const std::map<std::wstring, Module_Info*>& CModuleFactory::moduleList() const
{
    // The first call pays for all readings still waiting, which after a database load can be
    // nearly the whole database.
    for (const auto& [moduleId, description] : moduleInfos)
        completed(description);
    return moduleInfos;
}

Module_Info* CModuleFactory::completed(Module_Info* description) const
{
    if (description == nullptr || !description->hasDeferredReading())
        return description;
    // Two instances' builds may look the same type up at once; a module
    // listing its pins may look another type up.
    std::lock_guard<std::recursive_mutex> guard(completionLock);
    // Tested again under the lock, because another thread may have finished this reading while
    // this one waited. The test above, made without the lock, keeps later lookups cheap.
    if (description->hasDeferredReading())
        description->readDeferred();
    return description;
}

void CModuleFactory::keepDocument(std::unique_ptr<tinyxml2::XMLDocument> document)
{
    documents.push_back(std::move(document));
}

zmpi::IMpUnknown* CModuleFactory::Create(int32_t subtype, const std::wstring& moduleId)
{
    Module_Info* description = GetById(moduleId);
    // Build gives null for a subtype without a constructor, so a null result does not prove that
    // the id is unknown.
    return description ? description->Build(subtype, false) : nullptr;
}

// --- Filing descriptions ---

bool CModuleFactory::RegisterModule(Module_Info* description)
{
    if (description == nullptr)
        return false;
    const std::wstring moduleId = description->UniqueId();
    if (moduleId.empty())
    {
        delete description;
        return false;
    }
    // emplace leaves an existing entry untouched, so the newcomer is still ours to delete. The
    // result is true for a duplicate too: false means a null description or an empty id.
    if (!moduleInfos.emplace(moduleId, description).second)
    {
        reportDuplicate(moduleId);
        delete description;
    }
    return true;
}

bool CModuleFactory::RegisterModule(module_description_dsp& record)
{
    // Unlike the pointer overload, a record whose id is already filed is merged into that
    // description instead of being refused. Any deferred reading is done first, so the pins it
    // filed keep their indices against those of the record.
    FindOrCreateModuleInfo(Utf8ToWstring(record.id))->Register(record);
    return true;
}

bool CModuleFactory::RegisterModule(module_description_internal& record)
{
    FindOrCreateModuleInfo(Utf8ToWstring(record.id))->Register(record);
    return true;
}

bool CModuleFactory::RegisterModule(void (*properties)(module_description&), bool (*pins)(int32_t, pin_description&))
{
    module_description record;
    if (properties != nullptr)
        properties(record);
    FindOrCreateModuleInfo(Utf8ToWstring(record.id))->Register(record, pins);
    return true;
}

Module_Info* CModuleFactory::FindOrCreateModuleInfo(const std::wstring& moduleId)
{
    // A new id gets a null slot here, filled at once below. References into a std::map stay valid
    // when other entries are added, so the slot can be held while the description is made.
    auto& slot = moduleInfos[moduleId];
    if (slot == nullptr)
        slot = new Module_Info(moduleId);
    return completed(slot);
}

Module_Info3_internal* CModuleFactory::FindOrCreateModuleInfo3(const std::wstring& moduleId)
{
    Module_Info3_internal* description = fileInternal(moduleId);
    // A null from fileInternal, meaning an id of another kind, passes through completed()
    // unchanged and reaches the caller.
    completed(description);
    return description;
}

Module_Info3_internal* CModuleFactory::fileInternal(const std::wstring& moduleId)
{
    const auto it = moduleInfos.find(moduleId);
    // The cast gives null when the id belongs to another kind of description, and no second entry
    // is made for it.
    if (it != moduleInfos.end())
        return dynamic_cast<Module_Info3_internal*>(it->second);
    auto* description = new Module_Info3_internal(moduleId.c_str());
    moduleInfos.emplace(moduleId, description);
    return description;
}

// --- Plug-in constructors ---

template <class Constructor>
int32_t CModuleFactory::registerConstructor(int32_t subtype, const wchar_t* moduleIdText, Constructor constructor)
{
    const std::wstring moduleId = moduleIdText ? moduleIdText : L"";
    if (moduleId.empty())
        return -1;
    Module_Info3_internal* description = fileInternal(moduleId);
    if (description == nullptr)
    {
        // Filed by a registration of another kind: that one stays.
        reportDuplicate(moduleId);
        return -1;
    }
    // The constructor's type picks the overload, and so which of the two constructor pointers is
    // stored. A subtype that already has one gives -1 and keeps the first.
    return description->RegisterPluginConstructor(subtype, constructor);
}

template <class Constructor>
int32_t CModuleFactory::registerConstructorWithXml(int32_t subtype, const char* moduleXml, Constructor constructor)
{
    tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
    const bool parsed = module_xml::parse(document, moduleXml, static_cast<size_t>(-1));
    tinyxml2::XMLElement* plugin = parsed ? module_xml::firstPlugin(document) : nullptr;
    const std::wstring moduleId = module_xml::wideAttribute(plugin, "id");
    // Text that parses but gives no id ends here as well, since nothing could be filed for it.
    if (moduleId.empty())
    {
        SafeMessagebox(nullptr, module_xml::parseErrorText(document), L"", MB_ERROR);
        return -1;
    }

    Module_Info3_internal* description = FindOrCreateModuleInfo3(moduleId);
    if (description == nullptr)
    {
        reportDuplicate(moduleId);
        return -1;
    }
    // Read at once, not deferred, because the document is local and its elements die on return.
    // The XML stays read even if the constructor is then refused with -1.
    description->ScanXml(plugin);
    return description->RegisterPluginConstructor(subtype, constructor);
}

int32_t CModuleFactory::RegisterPlugin(int32_t subtype, const wchar_t* moduleId, PluginConstructor constructor)
{
    return registerConstructor(subtype, moduleId, constructor);
}

int32_t CModuleFactory::RegisterPlugin(int32_t subtype, const wchar_t* moduleId, ProcessorConstructor constructor)
{
    return registerConstructor(subtype, moduleId, constructor);
}

int32_t CModuleFactory::RegisterPluginWithXml(int32_t subtype, const char* moduleXml, PluginConstructor constructor)
{
    return registerConstructorWithXml(subtype, moduleXml, constructor);
}

int32_t CModuleFactory::RegisterPluginWithXml(int32_t subtype, const char* moduleXml,
                                              ProcessorConstructor constructor)
{
    return registerConstructorWithXml(subtype, moduleXml, constructor);
}

// --- Module XML without constructors ---

void CModuleFactory::RegisterPluginsXml(const char* moduleXml)
{
    tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
    if (!module_xml::parse(document, moduleXml, static_cast<size_t>(-1)))
    {
        SafeMessagebox(nullptr, module_xml::parseErrorText(document), L"", MB_ERROR);
        return;
    }
    // The root must be a PluginList; any other root is passed over without a message. The list is
    // read at once because the document is gone after this call.
    if (auto* pluginList = document.FirstChildElement("PluginList"))
        filePluginList(pluginList, false);
}

void CModuleFactory::RegisterPluginsXml(tinyxml2::XMLElement* pluginList)
{
    filePluginList(pluginList, false);
}

void CModuleFactory::filePluginList(tinyxml2::XMLElement* pluginList, bool deferred)
{
    if (pluginList == nullptr)
        return;

    for (auto* plugin = pluginList->FirstChildElement("Plugin"); plugin;
         plugin = plugin->NextSiblingElement("Plugin"))
    {
        const std::wstring moduleId = module_xml::wideAttribute(plugin, "id");
        const auto filed = moduleInfos.find(moduleId);
        // This case is tested before the imbeddedFilename one below, so an entry with that
        // attribute still completes a module that has registered itself. It is skipped only when
        // its id is not filed.
        if (filed != moduleInfos.end())
        {
            if (auto* internal = dynamic_cast<Module_Info3_internal*>(filed->second))
            {
                // Completes what the module's own registration filed.
                if (deferred)
                    internal->deferScan(plugin);
                else
                    completed(internal)->ScanXml(plugin);
            }
            else
            {
                // Another kind of description owns the id; it stays, and the
                // rest of the list is still read.
                reportDuplicate(moduleId);
            }
            continue;
        }

        // A module whose processing part is not compiled in.
        if (!module_xml::attribute(plugin, "imbeddedFilename").empty())
            continue;

        // Filed under the id its reading gives. A blank id already taken is
        // read at once: the duplicate is refused after what its XML reported.
        const std::wstring key = moduleId.empty() ? std::wstring(module_xml::kBlankId) : moduleId;
        // With two deferred entries of blank id, the first is queued under kBlankId; the second
        // finds that key taken and is read here instead.
        if (!deferred || moduleInfos.count(key) != 0)
        {
            auto* description = new Module_Info3_internal(moduleId.c_str());
            // Reading comes before filing, as RegisterModule files under the id the description
            // holds by then, and deletes it if that id is empty or taken.
            description->ScanXml(plugin);
            RegisterModule(description);
            continue;
        }
        auto* description = new Module_Info3_internal(key.c_str());
        // Only the element's address is stored, so the caller has to keep the document once the
        // list is filed.
        description->deferScan(plugin);
        RegisterModule(description);
    }
}

// --- The embedded database ---

void CModuleFactory::RegisterExternalPluginsXmlOnce(TiXmlNode*)
{
    // Held for the whole load, so a second caller waits until the database is filed instead of
    // going on with part of it. The mutex is not recursive: code running inside the load must not
    // call databaseLoaded or this method.
    std::lock_guard<std::mutex> guard(RegisterExternalPluginsXmlOnce_lock());
    if (externalPluginsLoaded)
        return;
    // A load that fails is not tried again.
    externalPluginsLoaded = true;
    // The database is embedded under its file name with '.' made '_'.
    int size = 0;
    const char* database = BinaryData::getNamedResource("database_zv_xml", size);
    RegisterDatabaseXml(database ? std::string_view(database, static_cast<size_t>(size)) : std::string_view());
}

bool CModuleFactory::databaseLoaded() const
{
    // The mark is set before the load starts, but the lock makes a caller on another thread wait
    // for the end. True means that the load was tried, even if the text did not parse.
    std::lock_guard<std::mutex> guard(RegisterExternalPluginsXmlOnce_lock());
    return externalPluginsLoaded;
}

void CModuleFactory::RegisterDatabaseXml(std::string_view text)
{
    // Made on the heap so that it can outlive this call. On the early returns nothing has been
    // filed from it yet, and it can be dropped.
    auto document = std::make_unique<tinyxml2::XMLDocument>(true, tinyxml2::PRESERVE_WHITESPACE);
    if (!module_xml::parse(*document, text.data(), text.size()))
    {
        SafeMessagebox(nullptr, module_xml::parseErrorText(*document), L"", MB_ERROR);
        return;
    }
    auto* root = document->FirstChildElement("Document");
    if (root == nullptr)
        return;
    auto* pluginList = root->FirstChildElement("PluginList");
    // Plugin elements may also stand directly under the root when there is no PluginList.
    filePluginList(pluginList ? pluginList : root, true);
    // Moving the pointer leaves the document at its address, so the queued elements stay valid.
    keepDocument(std::move(document));
}

// --- Flags ---

void CModuleFactory::ClearSerialiseFlags(bool setToAlwaysExport)
{
    for (auto& [moduleId, description] : moduleInfos)
    {
        // The flags XML sets count.
        if (completed(description) != nullptr)
            description->setSerialiseFlag(setToAlwaysExport && description->alwaysExport());
    }
}

int32_t CModuleFactory::PinFlagsFromXml(const char* name, const char* value)
{
    // The match is exact: "True" or "1" gives 0, as does an unknown flag name. The result can be
    // or-ed into a flag word without a test.
    if (name == nullptr || value == nullptr || std::strcmp(value, "true") != 0)
        return 0;
    for (const auto& row : IO_flagNames)
    {
        if (std::strcmp(row.name, name) == 0)
            return row.bit;
    }
    return 0;
}

int32_t SetPinFlag(const char* attributeName, int32_t bit, tinyxml2::XMLElement* element, int32_t& flags)
{
    const char* value = element ? element->Attribute(attributeName) : nullptr;
    if (value == nullptr)
        return 0;
    const int comparison = std::strcmp("true", value);
    // The bit is only ever set here: a value of "false" leaves a bit that was already set in
    // flags.
    if (comparison == 0)
        flags |= bit;
    return comparison;
}

std::wstring parseModuleId(tinyxml2::XMLDocument& document, const char* text)
{
    if (!module_xml::parse(document, text, static_cast<size_t>(-1)))
        return {};
    // The parsed tree stays in the caller's document, which can be read further after the id is
    // taken.
    return module_xml::wideAttribute(module_xml::firstPlugin(document), "id");
}

// --- Entry points for static initialisers ---

int32_t RegisterPlugin_lib(int32_t subtype, const wchar_t* moduleId, PluginConstructor constructor)
{
    return CModuleFactory::Instance()->RegisterPlugin(subtype, moduleId, constructor);
}

int32_t RegisterPluginWithXml_lib(int32_t subtype, const char* moduleXml, PluginConstructor constructor)
{
    return CModuleFactory::Instance()->RegisterPluginWithXml(subtype, moduleXml, constructor);
}

int32_t RegisterPluginXml(const char* moduleXml)
{
    CModuleFactory::Instance()->RegisterPluginsXml(moduleXml);
    // The 0 carries no result; a text that does not parse shows only in the message box.
    return 0;
}

bool ModuleFactory_RegisterModule(const wchar_t* moduleId, int32_t nameStringId, int32_t groupStringId,
                                  DocObFactory, DspFactory factory, int32_t flags)
{
    CModuleFactory* registry = CModuleFactory::Instance();
    // The factory is stored but not run here. The pins are listed from an instance on the first
    // lookup, so registering from a static initialiser does not construct the module.
    return registry->RegisterModule(
        new Module_Info(Module_Info::PinsOnFirstLookup{}, moduleId, nameStringId, groupStringId, factory, flags));
}

bool ModuleFactory_RegisterModule(const wchar_t* moduleId, const wchar_t* name, const wchar_t* group,
                                  DocObFactory, DspFactory factory, int32_t flags)
{
    CModuleFactory* registry = CModuleFactory::Instance();
    return registry->RegisterModule(
        new Module_Info(Module_Info::PinsOnFirstLookup{}, moduleId, name, group, factory, flags));
}

namespace internalSdk
{
bool RegisterPlugin(DspFactory factory, const char* moduleXml)
{
    CModuleFactory* registry = CModuleFactory::Instance();
    // The XML is read inside the constructor. If it does not parse, the id stays empty and
    // RegisterModule deletes the description and returns false.
    return registry->RegisterModule(new Module_Info(factory, moduleXml));
}
} // namespace internalSdk

namespace zmpi
{
int32_t RegisterPlugin(api::PluginSubtype subtype, const char* moduleId, ProcessorConstructor constructor)
{
    // The converted id is a temporary that lives until the call returns, which is enough because
    // registerConstructor copies it into its own string.
    return CModuleFactory::Instance()->RegisterPlugin(static_cast<int32_t>(subtype), Utf8ToWstring(moduleId).c_str(),
                                                      constructor);
}

int32_t RegisterPluginWithXml(api::PluginSubtype subtype, const char* moduleXml, ProcessorConstructor constructor)
{
    return CModuleFactory::Instance()->RegisterPluginWithXml(static_cast<int32_t>(subtype), moduleXml, constructor);
}
} // namespace zmpi
