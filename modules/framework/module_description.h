#pragma once
// Module and pin descriptions as module set-up reads them: the fields of a
// module type's description that building an instance needs.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/host_controls.h"
#include "engine/zv_module.h"
#include "sdk/core/plug_data_type.h"

// Pin flag bits of a pin description.
enum EPinFlags : int32_t
{
    IO_POLYPHONIC_ACTIVE = 0x1,
    IO_AUTODUPLICATE = 0x8,
    IO_ADDER = 0x80,
    IO_LINEAR_INPUT = 0x200,
    IO_UI_COMMUNICATION = 0x400, // the pin belongs to the GUI side: no plug
    IO_PATCH_STORE = 0x10000,    // bound to a module parameter
    IO_HOST_CONTROL = 0x200000,  // bound to a host control
};

class InterfaceObject
{
public:
    // A pin declared in code by a module's ListInterface2.
    InterfaceObject(void* variableAddress, const wchar_t* name, EDirection direction, EPlugDataType datatype,
                    const wchar_t* defaultValue, const wchar_t* enumList, int32_t flags, const wchar_t* comment,
                    float** bufferPointer);
    virtual ~InterfaceObject() = default;
    InterfaceObject(const InterfaceObject&) = default;
    InterfaceObject& operator=(const InterfaceObject&) = default;

    const std::wstring& GetName() const { return name_; }
    const std::wstring& GetDefaultVal() const { return defaultValue_; }
    const std::wstring& GetEnumList() const { return enumList_; }
    EDirection GetDirection() const { return direction_; }
    EPlugDataType GetDatatype() const { return datatype_; }
    void* GetVarAddr() const { return variableAddress_; }
    void SetVarAddr(void* address) { variableAddress_ = address; }
    float** GetBufferPointer() const { return bufferPointer_; }
    bool GetPPActiveFlag() const { return (flags_ & IO_LINEAR_INPUT) == 0; }
    int32_t GetFlags() const { return flags_; }
    bool isUiPlug() const { return (flags_ & IO_UI_COMMUNICATION) != 0; }
    bool isParameterPlug() const { return (flags_ & IO_PATCH_STORE) != 0; }
    bool isHostControlPlug() const { return (flags_ & IO_HOST_CONTROL) != 0; }

    int32_t getPlugDescID() const { return pinIndex_; }
    void setPlugDescID(int32_t index) { pinIndex_ = index; }
    int32_t getParameterId() const { return parameterId_; }
    void setParameterId(int32_t id) { parameterId_ = id; }
    int32_t getHostConnect() const { return hostControl_; }

private:
    float** bufferPointer_ = nullptr;
    EDirection direction_ = DR_IN;
    EPlugDataType datatype_ = DT_AUDIO;
    std::wstring name_;
    std::wstring defaultValue_;
    std::wstring enumList_;
    int32_t flags_ = 0;
    void* variableAddress_ = nullptr;
    int32_t pinIndex_ = -1;
    int32_t parameterId_ = -1;
    int32_t hostControl_ = -1;
};

// Module description flag bits.
enum EModuleFlags : int32_t
{
    CF_LISTS_OWN_PINS = 0x1000, // an instance's ListInterface2 gives its plugs
};

class Module_Info
{
public:
    using PinMap = std::map<int32_t, InterfaceObject*>;

    Module_Info(const std::wstring& id, const std::wstring& name, int32_t flags = 0, int32_t latency = 0);
    virtual ~Module_Info();
    Module_Info(const Module_Info&) = delete;
    Module_Info& operator=(const Module_Info&) = delete;

    // Files listed pins under their position; GUI-side pins are left out. The
    // pins pass to the description.
    void SetupPlugsFromList(std::vector<InterfaceObject*>& pins);

    InterfaceObject* getPinDescriptionById(int32_t id) const;
    InterfaceObject* getPinDescriptionByPosition(int32_t position) const;
    const PinMap& getDspPins() const { return dspPins; }

    const std::wstring& UniqueId() const { return id; }
    const std::wstring& GetName() const { return name; }
    int32_t GetFlags() const { return flags; }
    int32_t getLatency() const { return latency; }

private:
    std::wstring id;
    std::wstring name;
    int32_t flags = 0;
    int32_t latency = 0;
    PinMap dspPins;
};
