#pragma once
// What the preset bar and its dialogs need of the presets: the list, the
// current entry and its modified flag, selection, name checks, saving and
// deleting. The header implements it over the controller. Message thread only.

#include "controller/mp_controller.h"

#include <string>

class IPresetsModel
{
public:
    struct NameUse
    {
        bool inUse = false;   // a preset (not a session entry) has this name
        bool factory = false; // ... and it is a factory preset
    };

    virtual int getPresetCount() = 0;
    virtual int getPresetIndex() = 0;
    // Loads entry i; nothing for a position outside the list.
    virtual void setPresetIndex(int i) = 0;
    // A copy of entry i; outside the list an empty session entry.
    virtual MpController::presetInfo getPresetInfo(int i) = 0;
    virtual NameUse CategorisePresetName(const std::string& name) = 0;
    // False when nothing was written.
    virtual bool SavePresetAs(const std::string& name) = 0;
    // False when no file was removed.
    virtual bool DeletePreset(int i) = 0;
    virtual bool isPresetModified() = 0;

protected:
    // The model outlives its users, which never delete it.
    ~IPresetsModel() = default;
};
