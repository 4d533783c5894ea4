#pragma once
// Pin descriptions: what the engine knows about one pin of a module type
// before any module exists. Module descriptions keep them in maps by pin
// index; a plug is made from each when a module is built.

#include <cstdint>
#include <string>
#include <typeinfo>
#include <vector>

#include "engine/direction.h"
#include "sdk/core/plug_data_type.h"

// Pin flags, shared by pin descriptions, module XML and plugs.
enum EPinFlags : int32_t
{
    IO_POLYPHONIC_ACTIVE = 0x1,
    IO_IGNORE_PATCH_CHANGE = 0x2,
    IO_RENAME = 0x4,
    IO_AUTODUPLICATE = 0x8,
    IO_FILENAME = 0x10,
    IO_SETABLE_OUTPUT = 0x20,
    IO_ADDER = 0x80,
    IO_PRIVATE = 0x100,
    IO_LINEAR_INPUT = 0x200,
    IO_UI_COMMUNICATION = 0x400,       // the pin belongs to the GUI side
    IO_NO_AUTOMATION = 0x2000,
    IO_PATCH_STORE = 0x10000,          // bound to a module parameter
    IO_MINIMISED = 0x40000,
    IO_CONTAINER_PLUG = 0x80000,
    IO_UI_DUAL_FLAG = 0x100000,        // a GUI-side pin listed among processing pins
    IO_HOST_CONTROL = 0x200000,        // bound to a host control
    IO_PAR_POLYPHONIC = 0x400000,
    IO_AUTO_CONFIGURE_PARAMETER = 0x2000000,
    IO_REDRAW_ON_CHANGE = 0x8000000,
};

struct PinFlagName
{
    const char* name;
    int32_t bit;
};

// The names module XML gives the pin flags. The first row has no name, so no
// attribute ever selects it.
inline constexpr PinFlagName IO_flagNames[] = {
    {"", IO_POLYPHONIC_ACTIVE},
    {"ignorePatchChange", IO_IGNORE_PATCH_CHANGE},
    {"autoRename", IO_RENAME},
    {"autoDuplicate", IO_AUTODUPLICATE},
    {"isFilename", IO_FILENAME},
    {"settableOutput", IO_SETABLE_OUTPUT},
    {"isAdderInputPin", IO_ADDER},
    {"private", IO_PRIVATE},
    {"linearInput", IO_LINEAR_INPUT},
    {"noAutomation", IO_NO_AUTOMATION},
    {"isMinimised", IO_MINIMISED},
    {"isContainerIoPlug", IO_CONTAINER_PLUG},
    {"isPolyphonic", IO_PAR_POLYPHONIC},
    {"autoConfigureParameter", IO_AUTO_CONFIGURE_PARAMETER},
    {"redrawOnChange", IO_REDRAW_ON_CHANGE},
};

// True for the fourteen named rows of IO_flagNames.
bool isBooleanPinFlag(const char* attributeName);

// A default value text in the form the engine holds it for a datatype; a
// value of zero is always the empty text.
std::wstring uniformDefaultString(const std::wstring& text, int32_t datatype);

// The datatype a pin must have to carry a parameter field; -1 means the
// parameter's own datatype (and any field outside 0 to 54).
int32_t getFieldDatatype(int32_t field);
// Bytes of a field's value; -1 when it has no fixed size.
int32_t getFieldSize(int32_t field);

// One pin of the classic static registration form. Only fieldMarker may be null.
struct pin_description
{
    const wchar_t* name;
    uint8_t direction;
    uint8_t datatype;
    const wchar_t* defaultValue;
    const wchar_t* enumList;
    int32_t flags;
    const wchar_t* fieldMarker;
};

// One Pin element of module XML, as read before the checks.
struct pin_description2
{
    int32_t flags = 0;
    uint8_t direction = DR_IN;
    uint8_t datatype = DT_AUDIO;
    std::wstring name;
    std::wstring notes;
    std::wstring metadata;
    std::wstring defaultValue;
    std::wstring hostConnect;
    std::string typeName;
};

class InterfaceObject
{
public:
    // A pin declared in code by a module's ListInterface2. The comment is not kept.
    InterfaceObject(void* variableAddress, const wchar_t* name, EDirection direction, EPlugDataType datatype,
                    const wchar_t* defaultValue, const wchar_t* enumList, int32_t flags, const wchar_t* comment,
                    float** bufferPointer);
    // A pin of the classic static registration form.
    InterfaceObject(int32_t pinIndex, const pin_description& record);
    // A pin read from module XML.
    InterfaceObject(int32_t pinIndex, const pin_description2& record);

    virtual ~InterfaceObject() = default;
    virtual std::wstring GetComments() { return {}; }

    InterfaceObject(const InterfaceObject&) = default;
    InterfaceObject& operator=(const InterfaceObject&) = default;

    const std::wstring& GetName() const { return name_; }
    const std::wstring& GetDefaultVal() const { return defaultValue_; }
    const std::wstring& GetEnumList() const { return enumList_; }
    EDirection GetDirection() const { return static_cast<EDirection>(direction_); }
    EPlugDataType GetDatatype() const { return static_cast<EPlugDataType>(datatype_); }
    void* GetVarAddr() const { return variableAddress_; }
    void SetVarAddr(void* address) { variableAddress_ = address; }
    float** GetBufferPointer() const { return bufferPointer_; }
    // Linear inputs pass a polyphonic signal on without splitting it by voice.
    bool GetPPActiveFlag() const { return (flags_ & IO_LINEAR_INPUT) == 0; }

    int32_t GetFlags() const { return flags_; }
    void SetFlags(int32_t flags) { flags_ = flags; }
    void AddFlags(int32_t flags) { flags_ |= flags; }
    bool isUiPlug() const { return (flags_ & IO_UI_COMMUNICATION) != 0; }
    bool isParameterPlug() const { return (flags_ & IO_PATCH_STORE) != 0; }
    bool isHostControlPlug() const { return (flags_ & IO_HOST_CONTROL) != 0; }

    const std::string& GetTypeName() const { return typeName_; }

    int32_t getPlugDescID() const { return pinIndex_; }
    void setPlugDescID(int32_t index) { pinIndex_ = index; }
    int32_t getParameterId() const { return parameterId_; }
    void setParameterId(int32_t id) { parameterId_ = id; }
    int32_t getParameterFieldId() const { return parameterField_; }
    void setParameterFieldId(int32_t field) { parameterField_ = field; }
    int32_t getHostConnect() const { return hostControl_; }

    // The direction a bound variable's type implies: pointers to float,
    // double, wide text and bool are inputs, anything else an output.
    static EDirection CheckDirection(const std::type_info& variableType);

private:
    void applyAudioInputRule();

    float** bufferPointer_ = nullptr;
    uint8_t direction_ = DR_IN;
    uint8_t datatype_ = DT_AUDIO;
    std::wstring name_;
    std::wstring defaultValue_;
    std::wstring enumList_;
    int32_t flags_ = 0;
    std::string typeName_;
    void* variableAddress_ = nullptr;
    int32_t pinIndex_ = -1;
    int32_t parameterId_ = -1;
    int32_t parameterField_ = 0;
    int32_t hostControl_ = -1;
};

// The engine makes every pin description through these.
InterfaceObject* new_InterfaceObjectA(void* variableAddress, const wchar_t* name, EDirection direction,
                                      EPlugDataType datatype, const wchar_t* defaultValue, const wchar_t* enumList,
                                      int32_t flags, const wchar_t* comment, float** bufferPointer);
InterfaceObject* new_InterfaceObjectB(int32_t pinIndex, const pin_description& record);
InterfaceObject* new_InterfaceObjectC(int32_t pinIndex, const pin_description2& record);

// A growable list of pin descriptions that owns them.
class SafeInterfaceObjectArray
{
public:
    SafeInterfaceObjectArray() = default;
    ~SafeInterfaceObjectArray();
    SafeInterfaceObjectArray(const SafeInterfaceObjectArray&) = delete;
    SafeInterfaceObjectArray& operator=(const SafeInterfaceObjectArray&) = delete;

    void push_back(InterfaceObject* pin) { items_.push_back(pin); }
    size_t size() const { return items_.size(); }
    InterfaceObject* operator[](size_t i) const { return items_[i]; }
    // The list as modules fill it; every element stays owned by this array.
    std::vector<InterfaceObject*>& items() { return items_; }

private:
    std::vector<InterfaceObject*> items_;
};
