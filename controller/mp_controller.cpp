// Construction, Initialize, the child-controller registry and the read-only
// lookups the editor uses.

#include "controller/mp_controller.h"

#include "bundle/bundle_info.h"
#include "bundle/zmpi_resource_manager.h"
#include "engine/host_controls.h"
#include "engine/module_factory.h"
#include "sdk/text/conversion.h"

#include <tinyxml2.h>

#include <algorithm>
#include <cstring>

// Makes the controller manager the first observer, so that it is notified of parameter changes as
// an editor is. This happens in the body, once the observer list has been constructed.
MpController::MpController() : controllerManager(this)
{
    emulateIgnorePC = BundleInfo::instance().getPluginInfo().emulateIgnorePC;
    RegisterGui2(&controllerManager);
}

MpController::~MpController()
{
    // The presenter is told while the controller's members still exist.
    if (presenter)
        presenter->onControllerDestroyed();
    // Gives up only the controller's own reference; a dialog that still holds one keeps the
    // handler alive.
    completionHandler->release();
}

void MpController::Initialize()
{
    Initialize(BundleInfo::instance().getResource("parameters.zv.xml"));
}

void MpController::Initialize(const std::string& description)
{
    // The flag is set at the very end of a completed run; without this test a second call would
    // add each parameter again.
    if (initialised)
        return;

    // Has to precede the child controllers below, whose modules are looked up in this factory by
    // type.
    CModuleFactory::Instance()->RegisterExternalPluginsXmlOnce(nullptr);

    // Modules find their files here; all of them next to the bundle's resources.
    for (const ZmpiResourceType type :
         {ZmpiResourceType::Midi, ZmpiResourceType::Image, ZmpiResourceType::Audio, ZmpiResourceType::Instrument})
        ZmpiResourceManager::Instance()->setResourceFolder(type, BundleInfo::instance().getResourceFolder());

    // The defaults apply only when both folders are empty. Setting just one beforehand keeps the
    // other empty.
    if (presetRoots.user.empty() && presetRoots.machine.empty())
    {
        presetRoots.user = BundleInfo::instance().getPresetFolder();
        presetRoots.machine = BundleInfo::instance().getGlobalPresetFolder();
    }

    // Read once per process: each further instance takes the first one's.
    const std::shared_ptr<const ReadParameterDescription> read = sharedParameterDescription(description);
    // The description is shared and constant, so each instance fills a table of its own from it.
    for (const auto& [handle, info] : read->table)
        parametersInfo[handle] = info;

    for (const ParameterDescription& d : read->parameters)
    {
        std::unique_ptr<MpParameter> p;
        if (d.isPrivate)
        {
            p = std::make_unique<MpParameter_private>(this);
            p->polyphonic = d.polyphonic;
        }
        else
        {
            // A minimum above the maximum marks an inverted parameter: a range of 10 to 0 passes
            // true, 0 to 10 false. The range itself is kept as described. When the hook makes
            // nothing, the entry is skipped.
            p.reset(makeNativeParameter(d.index, d.rangeMinimum > d.rangeMaximum));
            if (!p)
                continue;
        }
        p->hostControl = d.hostControl;
        p->rangeMinimum = d.rangeMinimum;
        p->rangeMaximum = d.rangeMaximum;
        p->midiController = d.midiController;
        p->midiSysex = d.midiSysex;
        p->rawValues = d.values;
        p->handle = d.handle;
        p->datatype = d.datatype;
        p->moduleHandle = d.moduleHandle;
        p->moduleParamId = d.moduleParamId;
        p->persistent = d.persistent;
        p->name = d.name;
        p->hint = d.hint;
        p->enumList = d.enumList;
        p->ignoreProgramChange = d.ignoreProgramChange;

        // Taken before the move empties p. The pointer stays valid when the list grows, because
        // the list holds owning pointers and not the parameters themselves.
        MpParameter* added = p.get();
        addParameter(std::move(p));
        // For a repeated pair of module and parameter id, emplace keeps the first handle.
        moduleParameterHandles.emplace(std::make_pair(added->moduleHandle, added->moduleParamId), added->handle);
        added->upDateImmediateValue();

        if (added->hostControl == HC_PROGRAM_NAME)
            initialPresetName = "Init";

        if (added->hostControl == HC_UI_SCALE)
        {
            // The stored scale replaces the described value as the raw bytes of one float. As this
            // runs before defaultRaw is taken below, the stored scale also becomes the parameter's
            // default.
            const float scale = getStoredUIScale();
            added->rawValues.assign(1, std::string(reinterpret_cast<const char*>(&scale), sizeof(scale)));
            zmpi_sdk::mp_shared_ptr<ParameterAttachment> attachment;
            // Runs on later changes of this parameter: the new scale is stored first, then passed
            // on. uiScaleCallback is tested at each call, so it may be set after Initialize.
            attachment.attach(new ParameterAttachment([this](int32_t, zmpi::Field field, int32_t, RawView value) {
                if (field != zmpi::Field::Value || value.size < sizeof(float))
                    return;
                float newScale = 0.0f;
                std::memcpy(&newScale, value.data, sizeof(newScale));
                storeUIScale(newScale);
                if (uiScaleCallback)
                    uiScaleCallback(newScale);
            }));
            attachments[added->handle] = std::move(attachment);
        }

        // A parameter's default is its value once it is made.
        const RawView value = added->getValueRaw(zmpi::Field::Value, 0);
        added->defaultRaw = static_cast<std::string>(value);
    }

    for (const DescribedChildController& child : read->childControllers)
    {
        // A child whose type is unknown, that cannot be built or that offers no controller
        // interface is left out, and the others are still made.
        Module_Info* module = CModuleFactory::Instance()->GetById(Utf8ToWstring(child.type));
        if (!module)
            continue;
        zmpi_sdk::mp_shared_ptr<zmpi::IMpUnknown> built;
        // attach takes over the reference that Build returns instead of adding one; it is released
        // at the end of this round, while the controller pointer holds its own.
        built.attach(module->Build(4, true));
        if (!built)
            continue;
        zmpi_sdk::mp_shared_ptr<zmpi::IMpController> controller;
        if (built->queryInterface(zmpi::MP_IID_CONTROLLER, reinterpret_cast<void**>(controller.put())) != 0 ||
            !controller)
            continue;
        controllerManager.addController(child.handle, controller);
        // initSemControllers opens the children in a separate step, so those opened after this
        // already have their pin defaults.
        for (const DescribedChildController::Pin& pin : child.pins)
            controller->setPinDefault(pin.type, pin.index, pin.defaultText.c_str());
    }

    for (const auto& p : parameters)
    {
        if (p->hostControl != HC_PROCESSOR_OFFLINE)
            continue;
        MpParameter* offline = p.get();
        // Only the first such parameter is served. The function keeps a plain pointer to it, which
        // lasts as long as the parameter list does.
        offlineCallback = [offline](bool isOffline) {
            const unsigned char byte = isOffline ? 1 : 0;
            offline->setParameterRaw(zmpi::Field::Value, 1, &byte, 0);
        };
        watchdogCount = 0;
        // The control starts as offline, with the watchdog count at 0 instead of its usual 28
        // ticks.
        offlineCallback(true);
        break;
    }

    // Comes after all parameters have been made, because the first undo entry is a preset of the
    // current state.
    undoManager.initial(this, getPreset(""));
    initialised = true;
}

void MpController::addParameter(std::unique_ptr<MpParameter> p)
{
    // Must come before the move, which empties p. A second parameter with the same handle joins
    // the list, but findParameter keeps returning the first.
    parametersByHandle.emplace(p->handle, p.get());
    parameters.push_back(std::move(p));
}

MpParameter* MpController::findParameter(int32_t handle) const
{
    const auto found = parametersByHandle.find(handle);
    return found == parametersByHandle.end() ? nullptr : found->second;
}

void MpController::initSemControllers()
{
    if (childControllersOpened)
        return;
    // Set before the loop, so that an open() that leads back here does not open the children
    // twice.
    childControllersOpened = true;
    for (auto& [handle, host] : controllerManager.children)
        host->child()->open();
}

int32_t MpController::getController(int32_t handle, zmpi::IMpController** out)
{
    *out = nullptr;
    for (auto& [childHandle, host] : controllerManager.children)
    {
        if (childHandle == handle)
        {
            *out = host->child();
            return 0;
        }
    }
    return -1;
}

int32_t MpController::RegisterGui2(zmpi::api::IParameterObserver* observer)
{
    // Duplicates are not filtered: an observer registered twice is listed twice, and each
    // UnRegisterGui2 removes one entry.
    observers.push_back(observer);
    return 0;
}

int32_t MpController::UnRegisterGui2(zmpi::api::IParameterObserver* observer)
{
    const auto found = std::find(observers.begin(), observers.end(), observer);
    if (found != observers.end())
        observers.erase(found);
    return 0;
}

void MpController::serviceGuiQueue()
{
    // Messages from the engine are delivered to onQueMessageReady during this call, on the
    // caller's thread.
    queueToGui.pollMessage(this);
}

int32_t MpController::resolveFilename(const wchar_t* name, int32_t maxChars, wchar_t* out)
{
    std::wstring path = name ? name : L"";
    // Absolute paths and names with a scheme stay as they are; anything else is taken relative to
    // the resource folder. A null name counts as empty.
    if (!path.starts_with(L"/") && path.find(L"://") == std::wstring::npos)
        path = combine_path_and_file_imp(BundleInfo::instance().getResourceFolder(), path);
    // Strictly less, to leave room for the terminator: a path of 9 characters needs maxChars of at
    // least 10. The signed comparison makes a negative maxChars fail instead of turning into a
    // huge number.
    if (static_cast<int64_t>(path.size()) < maxChars)
    {
        std::copy(path.begin(), path.end(), out);
        out[path.size()] = L'\0';
        return 0;
    }
    // On failure the caller gets an empty string, provided there is room for the terminator alone.
    if (maxChars > 0)
        out[0] = L'\0';
    return -1;
}

// --- lookups ------------------------------------------------------------------

std::string MpController::getParameterValue(int32_t handle, int32_t field, int32_t)
{
    MpParameter* p = findParameter(handle);
    if (!p)
        return {};
    // The voice argument is ignored; the value is that of voice 0.
    return static_cast<std::string>(p->getValueRaw(static_cast<zmpi::Field>(field), 0));
}

void MpController::initializeGui(zmpi::api::IParameterObserver* observer, int32_t handle, zmpi::Field field)
{
    MpParameter* p = findParameter(handle);
    if (!p)
        return;
    for (int voice = 0; voice < p->getVoiceCount(); ++voice)
    {
        // A copy of the bytes, so the pointer passed on stays valid even if the observer changes
        // the parameter during the call.
        const std::string raw = static_cast<std::string>(p->getValueRaw(field, voice));
        observer->setParameter(handle, field, voice, static_cast<int32_t>(raw.size()), raw.data());
    }
}

int32_t MpController::getParameterHandle(int32_t moduleHandle, int32_t moduleParamId)
{
    if (moduleParamId >= 0)
    {
        const auto found = moduleParameterHandles.find({moduleHandle, moduleParamId});
        return found == moduleParameterHandles.end() ? -1 : found->second;
    }
    // A negative id names a host control by its complement: -1 gives 0 and -6 gives 5. A
    // moduleHandle of -1 then matches the first parameter with that control in any module.
    const int hostControl = ~moduleParamId;
    for (const auto& p : parameters)
        if (p->hostControl == hostControl && (moduleHandle == -1 || p->moduleHandle == moduleHandle))
            return p->handle;
    // No match, so the lookup creates the host control, even when a particular module was asked
    // for. The result is -1 when the controller does not serve it.
    MpParameter* made = createHostParameter(hostControl);
    return made ? made->handle : -1;
}

int32_t MpController::getParameterModuleAndParamId(int32_t handle, int32_t* moduleHandle, int32_t* moduleParamId)
{
    MpParameter* p = findParameter(handle);
    // For an unknown handle both outputs keep what the caller had in them.
    if (!p)
        return -1;
    *moduleHandle = p->moduleHandle;
    *moduleParamId = p->moduleParamId;
    return 0;
}
