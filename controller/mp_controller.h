#pragma once
// The message-thread half of the plug-in. It owns the controller parameters
// (one per entry of the embedded parameter description, plus the host
// controls it serves itself), carries their values between editor, host and
// engine, and keeps the preset list, the undo history and the child
// controllers of modules.
//
// Abstract: the concrete controller supplies the queue to the engine, the
// host-visible parameter class and the preset hooks, and calls Initialize
// once. It also drives the tick (OnTimer) from its 33 ms timer.
//
// Everything here runs on the message thread and takes no lock; the engine
// is reached only through the two queues.

#include "controller/controller_manager.h"
#include "controller/gui_host2.h"
#include "controller/mp_completion_handler.h"
#include "controller/mp_parameter.h"
#include "controller/parameter_attachment.h"
#include "controller/undo_manager.h"
#include "plugin_state/preset/daw_preset.h"
#include "sdk/queue/inter_thread_que.h"
#include "sdk/timer/timer_client.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

class MpController : public IGuiHost2, public zmpi::hosting::interThreadQueUser, public zv_sdk::TimerClient
{
public:
    struct presetInfo
    {
        std::string name;
        std::string category;
        int32_t index = -1;
        std::wstring filename;  // disk: full path; factory: recorded resource name; session: empty
        size_t hash = 0;
        // The hash is read from the text only when a preset of the same name
        // is matched against the list (a hash covers the name, so no other
        // entry can match): listing skips reading every preset in full.
        bool hashLater = false;
        bool isFactory = false;
        bool isSession = false;
    };

    // Ticks of the start-up period and of the engine watchdog.
    static constexpr int startupTicks = 57;
    static constexpr int watchdogTicks = 28;
    static constexpr int queueToGuiSize = 0x500000;
    static constexpr int32_t processorHandle = -4;

    MpController();
    ~MpController() override;
    MpController(const MpController&) = delete;
    MpController& operator=(const MpController&) = delete;

    // --- set-up --------------------------------------------------------------

    // Builds the parameters from the embedded description "parameters.zv.xml",
    // the child controllers and the first undo entry. Once; later calls do nothing.
    void Initialize();
    // The same from a given description text.
    void Initialize(const std::string& description);
    // Opens every child controller, once.
    void initSemControllers();

    // --- IGuiHost2 -------------------------------------------------------------

    int32_t RegisterGui2(zmpi::api::IParameterObserver* observer) override;
    int32_t UnRegisterGui2(zmpi::api::IParameterObserver* observer) override;
    std::string getParameterValue(int32_t handle, int32_t field, int32_t voice) override;
    void setParameterValue(RawView value, int32_t handle, zmpi::FieldType field, int32_t voice) override;
    void initializeGui(zmpi::api::IParameterObserver* observer, int32_t handle, zmpi::Field field) override;
    int32_t sendSdkMessageToAudio(int32_t handle, int32_t id, int32_t size, const void* data) override;
    int32_t getParameterHandle(int32_t moduleHandle, int32_t moduleParamId) override;
    int32_t getParameterModuleAndParamId(int32_t handle, int32_t* moduleHandle, int32_t* moduleParamId) override;
    int32_t resolveFilename(const wchar_t* name, int32_t maxChars, wchar_t* out) override;
    int32_t getController(int32_t handle, zmpi::IMpController** out) override;
    void serviceGuiQueue() override;
    void LoadNativePresetFile(std::string) override {}
    void setMainPresenter(ZV2::IPresenter* p) override { presenter = p; }
    void undoTransanctionStart() override;
    void undoTransanctionEnd() override;
    // The start-up period is over: the engine turns on the ignore-program-change mode.
    void OnStartupTimerExpired() override;

    // What a module's GUI part may ask of the controller to draw into a window
    // of its own; this plug-in's editor offers neither, so both are null.
    zmpi::IMpUnknown* getGraphicsHost() { return nullptr; }
    void* getNativeWindowHandle() { return nullptr; }

    // --- presets -----------------------------------------------------------------

    // Applies the preset to the parameters (no message to the engine, which
    // gets the preset itself); restarts the undo history when it asks for it.
    virtual void setPreset(const DawPreset* preset);
    // Matches the applied preset with the preset list and selects the program.
    void syncPresetControls(const DawPreset* preset);
    // The name of the preset the plug-in is in, as the preset bar shows it
    // (the program-name host control); empty without one. Message thread.
    std::string currentPresetName();
    // The current state; a non-empty name replaces the program name.
    std::unique_ptr<DawPreset> getPreset(std::string name = {});
    // An undo step exists.
    bool isPresetModified() const;
    // Whether two presets hold the same name, category and values, as far
    // as both hold them: a preset file carries neither the program name nor
    // the program category (its name and category say them) and may leave
    // out other host controls, which a state carries (the state manager fills
    // them in from their defaults). Those are left out of the comparison.
    bool holdsTheSame(const DawPreset& a, const DawPreset& b) const;
    // The preset XML of a preset file: ".xmlpreset" files directly, others
    // through the concrete controller; empty when none.
    std::string loadNativePresetAnyFormat(const std::wstring& filename);
    // Fills the "ProgramNamesList" or "ProgramCategoriesList" host control.
    void UpdateProgramCategoriesHc(MpParameter* p);

    // --- preset library ------------------------------------------------------------

    // Rebuilds `presets` from the disk roots and the factory presets, sorted by
    // category (empty last), index, name and file name. "Program" is not touched.
    void ScanPresets();
    // The disk entries of both roots, one per key, in key order.
    std::vector<presetInfo> scanNativePresets();
    // The entries of one root (UTF-8) and one extension (no dot).
    // Files that are no preset, or another plug-in's, are left out.
    std::vector<presetInfo> scanPresetFolder(std::string folder, std::string extension);
    // The list entry of a preset text; without a name (listed nowhere) when
    // the text is no preset or another plug-in's.
    presetInfo parsePreset(const std::wstring& filename, const std::string& xml);
    // The same entry, its hash left for later (`hashLater`) when the text is
    // of the usual form (a "Preset" root), whose name and category its
    // root's attributes give.
    presetInfo listPreset(const std::wstring& filename, const std::string& xml);
    // Why the text cannot be applied: "no preset" for an empty text or one
    // that does not read as a preset (or a bank or the older form), "a preset
    // of another plug-in (id)" for one the state manager refuses; empty when
    // it can be applied.
    std::string presetRefusal(const std::string& xml) const;
    // (the name is a factory entry's or the initial preset's, the name is taken)
    std::pair<bool, bool> CategorisePresetName(const std::string& name);
    // The list host controls refilled and their observers told.
    void UpdatePresetBrowser();

    // Save the current state as a user preset and select it; false, with
    // nothing written and nothing changed, for a name a user may not give
    // (isValidUserPresetName) or a failed write.
    bool SavePresetAs(const std::string& name);
    // Saves the current state over the user preset named like entry index.
    bool SavePreset(int index);
    // Removes the file of entry index; only files inside the user folder.
    bool DeletePreset(int index);
    int getCurrentPresetIndex();
    // Writes the current state as preset XML; false when the file is not written.
    bool ExportPresetXml(const char* path, std::string name);

    // --- preset, bank and MIDI-learn files -------------------------------------------

    // The outcome of the pending file dialog (result 0: a file was chosen),
    // which is released in every case.
    void OnFileDialogComplete(int type, int result);
    // Hands the file's text to the state manager; false for an unreadable or
    // empty file, one that is no preset or another plug-in's, which is never
    // applied (the reason is logged).
    bool ImportPresetXml(const char* path, int = 0);
    // Writes every preset of the bank that is not on disk yet into the user
    // folder; existing files are never replaced. The number written, -1 when
    // the bank does not load.
    int ImportBankXml(const char* path);
    bool ExportBankXml(const char* path);
    // False, with nothing changed, for a file that does not load or belongs to
    // another plug-in.
    bool ImportMidiSettingsXml(const char* path);
    bool ExportMidiSettingsXml(const char* path);

    // The preset folders: `user` (written) and `machine` (read only). Taken from
    // the bundle information by Initialize when not set before.
    struct PresetRoots
    {
        std::wstring user;
        std::wstring machine;
    };
    PresetRoots presetRoots;

    // The file dialog the controller waits for.
    struct FileDialog
    {
        virtual ~FileDialog() = default;
        virtual std::string getSelectedFile() const = 0;
    };
    std::unique_ptr<FileDialog> fileDialog;
    // Completion of the file dialog; one reference is the controller's.
    zmpi_gui::MpCompletionHandler* completionHandler = new zmpi_gui::MpCompletionHandler;

    // --- hooks of the concrete controller ------------------------------------------

    virtual void ParamGrabbed(MpParameter_native* p) = 0;
    virtual void setPresetXmlFromSelf(const std::string& xml) = 0;
    virtual void setPresetFromSelf(const DawPreset* preset) = 0;
    virtual std::string loadNativePreset(std::wstring path) = 0;
    virtual void saveNativePreset(const char* path, const std::string& name, const std::string& xml) = 0;
    virtual std::wstring getNativePresetExtension() = 0;
    virtual std::vector<presetInfo> scanFactoryPresets() = 0;
    // The factory entries the list shows, whose hashes may come later
    // (`hashLater`); by default those scanFactoryPresets gives.
    virtual std::vector<presetInfo> listFactoryPresets() { return scanFactoryPresets(); }
    virtual std::string getFactoryPresetXml(std::string fileName) = 0;
    virtual std::wstring getCategoryOverride() { return {}; }
    virtual zmpi::hosting::IWriteableQue* getQueueToDsp() = 0;
    virtual void ResetProcessor() {}
    virtual void OnStartPresetChange() {}
    virtual void OnEndPresetChange();
    virtual void notifyDawLatencyChanged() {}
    virtual MpParameter* makeNativeParameter(int index, bool reversed) = 0;

    // --- values ------------------------------------------------------------------------

    // Sends voice's value to the engine. When the queue has no room the
    // latest value of that parameter goes at the next tick instead.
    virtual void ParamToDsp(MpParameter* p, int voice);
    // Notifies every observer of Value and Normalized, then p's attachment.
    void updateGuis(MpParameter* p, int voice);
    // Notifies every observer of one field, then p's attachment.
    void updateGuis(MpParameter* p, zmpi::FieldType field, int voice);
    void setParameterMidiAssignment(MpParameter* p, int automationId, const std::wstring& sysex);
    void ResetProcessor2();
    void setModified(bool modified);
    MpParameter* findParameter(int32_t handle) const;

    // --- host controls ---------------------------------------------------------------------

    // The first parameter bound to the host control, made when there is none;
    // null for a host control the controller does not serve.
    MpParameter* getHostParameter(int hostControl);
    ZvParameter_vst3_hostControl* createHostParameter(int hostControl);
    // Patch commands (undo, redo, A/B) and program selection. False when the
    // change is refused: a program whose preset cannot be applied is not
    // selected (the caller puts the value back).
    bool OnSetHostControl(int hostControl, int field, int size, const void* data, int voice);

    // --- tick and engine messages ---------------------------------------------------------

    // Values waiting for room, the queue from the engine, the start-up
    // countdown and the watchdog. Always true.
    bool OnTimer() override;
    bool onQueMessageReady(int handle, int msgId, zmpi::hosting::my_input_stream& stream) override;
    bool ignoreProgramChangeActive() const;
    // Parameter values still waiting for room in the queue to the engine.
    size_t pendingValueCount() const { return pendingToDsp_.size(); }

    // --- stored UI scale -------------------------------------------------------------------

    // The "PluginUIScale" setting; 1.0 when empty or not a number.
    static float getStoredUIScale();
    static void storeUIScale(float scale);

    // --- members -----------------------------------------------------------------------------

    ControllerManager controllerManager;
    bool programSyncGuard = false;
    int startupCountdown = startupTicks;
    int watchdogReload = watchdogTicks;
    int watchdogCount = watchdogTicks;
    std::function<void(bool)> offlineCallback;
    std::map<int, paramInfo> parametersInfo;
    std::string initialPresetName;
    UndoManager undoManager;
    bool initialised = false;
    std::vector<std::unique_ptr<MpParameter>> parameters;
    std::map<std::pair<int, int>, int> moduleParameterHandles;
    std::unordered_map<int, MpParameter*> parametersByHandle;
    std::vector<zmpi::api::IParameterObserver*> observers;
    std::unordered_map<int, zmpi_sdk::mp_shared_ptr<ParameterAttachment>> attachments;
    ZV2::IPresenter* presenter = nullptr;
    zmpi::hosting::interThreadQue queueToGui{queueToGuiSize};
    bool childControllersOpened = false;
    std::vector<presetInfo> presets;
    DawPreset sessionPreset;
    std::function<void(float)> uiScaleCallback;
    // "emulateIgnorePC" of the plug-in information.
    bool emulateIgnorePC = false;

private:
    enum class SendResult { sent, noRoom, neverFits };

    SendResult writeValueToDsp(MpParameter& p, int voice);
    void sendPendingValues();
    // A short command; false (and nothing written) when the queue has no room.
    bool writeToDsp(int32_t handle, int32_t id, const void* payload, int32_t size);
    void addParameter(std::unique_ptr<MpParameter> p);
    std::string presetText(const presetInfo& entry);

    // (handle, voice) of values that found no room, in handle order.
    std::set<std::pair<int32_t, int32_t>> pendingToDsp_;
};
