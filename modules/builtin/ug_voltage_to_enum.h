#pragma once
// "Voltage To List" and "Voltage To List2" map a volts signal from 0 to 10 V
// evenly onto the items of a list, with hysteresis so that a signal near an
// edge does not chatter; "ZV Int To List" takes an integer as the item
// index. "List Out" carries the chosen item's value. The item list is the
// "EnumList" attribute the patch stores on the module's plugs, not a pin.
// An empty list acts as one item of value 0.

#include <string>
#include <vector>

#include "modules/framework/ug_base.h"

class ug_voltage_to_enum : public ug_base
{
public:
    enum Pin
    {
        SignalIn,
        ListOut,
    };

    static ZvModule* CreateObject() { return new ug_voltage_to_enum; }
    ug_base* Create() override { return new ug_voltage_to_enum; }
    ug_base* Clone(CUGLookupList& lookup) override;
    void Setup(IZvAudioMaster* master, TiXmlElement* element) override;
    void ListInterface2(std::vector<InterfaceObject*>& pins) override;
    // Build thread; allocates the item values.
    int Open() override;
    // Audio thread; never allocate.
    void onSetPin(int64_t time, UPlug* plug, state_type state) override;
    void sub_process(int start, int count);

    // The hysteresis band around item i.
    virtual void CalcLimits(int index);

protected:
    // The item a voltage falls on (1.0 = 10 V); a NaN gives the first.
    int indexOf(float x) const;
    void choose(int index, int64_t time);

    float* in_ = nullptr;
    float lower_limit = 0.0f;
    float upper_limit = 0.0f;
    int16_t list_out = 0;
    float item_count = 0.0f;
    std::vector<int16_t> item_values;
    std::wstring enum_list;
};

class ug_voltage_to_enum2 : public ug_voltage_to_enum
{
public:
    static ZvModule* CreateObject() { return new ug_voltage_to_enum2; }
    ug_base* Create() override { return new ug_voltage_to_enum2; }
    void CalcLimits(int index) override;
};

class ug_int_to_enum : public ug_base
{
public:
    enum Pin
    {
        SignalIn,
        ListOut,
    };

    static ZvModule* CreateObject() { return new ug_int_to_enum; }
    ug_base* Create() override { return new ug_int_to_enum; }
    ug_base* Clone(CUGLookupList& lookup) override;
    void Setup(IZvAudioMaster* master, TiXmlElement* element) override;
    void ListInterface2(std::vector<InterfaceObject*>& pins) override;
    // Build thread; allocates the item values.
    int Open() override;
    // Audio thread; never allocates.
    void onSetPin(int64_t time, UPlug* plug, state_type state) override;

private:
    int32_t signal_in = 0;
    int16_t list_out = 0;
    int32_t item_count = 0;
    std::vector<int16_t> item_values;
    std::wstring enum_list;
};
