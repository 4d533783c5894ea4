/*
 * Turns a voltage or an integer into the value of an item in an enum list and sends it when it
 * changes. Setup reads the list from the module's XML, Clone hands it on, and Open expands it into
 * item_values, which has at least one entry, so indexing after Open needs no check for an empty
 * list. A streaming voltage is compared with a pair of limits around the current item, and only a
 * sample outside them is looked up again.
 */
#include "modules/builtin/ug_voltage_to_enum.h"

#include <algorithm>
#include <cmath>

#include <tinyxml.h>

#include "engine/module_factory.h"
#include "modules/link_anchors.h"
#include "sdk/text/it_enum_list.h"
#include "sdk/text/conversion.h"

void zv_static_library_init_ug_voltage_to_enum() {}

namespace
{
[[maybe_unused]] const bool registered =
    ModuleFactory_RegisterModule(L"Voltage To List", 499, 144, nullptr, &ug_voltage_to_enum::CreateObject, 256) &&
    ModuleFactory_RegisterModule(L"Voltage To List2", 487, 299, nullptr, &ug_voltage_to_enum2::CreateObject, 256) &&
    ModuleFactory_RegisterModule(L"ZV Int To List", 135, 299, nullptr, &ug_int_to_enum::CreateObject, 256);

// No choice made yet: the first one is always sent.
constexpr int16_t kNoChoice = -32768;
constexpr float kFar = 1e8f;

// The last "EnumList" attribute on the module's plugs, if any.
void readEnumList(TiXmlElement* element, std::wstring& list)
{
    const TiXmlElement* plugs = element ? element->FirstChildElement("Plugs") : nullptr;
    for (const TiXmlElement* p = plugs ? plugs->FirstChildElement() : nullptr; p; p = p->NextSiblingElement())
    {
        if (const char* text = p->Attribute("EnumList"))
            list = Utf8ToWstring(text);
    }
}

// Values are 16 bits: a longer list (a bad "range") would only repeat them.
constexpr size_t kMaxItems = 65536;

// The value of each item in order; one item of value 0 for an empty list.
std::vector<int16_t> itemValues(const std::wstring& list)
{
    std::vector<int16_t> values;
    it_enum_list items(list);
    for (items.First(); items.index >= 0 && values.size() < kMaxItems; items.Next())
        values.push_back(static_cast<int16_t>(items.value));
    if (values.empty())
        values.push_back(0);
    return values;
}
} // namespace

// ---- volts

void ug_voltage_to_enum::ListInterface2(std::vector<InterfaceObject*>& pins)
{
    ListPin(pins, nullptr, L"Signal in", DR_IN, DT_AUDIO, L"0", L"", IO_LINEAR_INPUT, L"Input signal", &in_);
    ListPin(pins, &list_out, L"List Out", DR_OUT, DT_ENUM, L"0");
}

void ug_voltage_to_enum::Setup(IZvAudioMaster* master, TiXmlElement* element)
{
    ug_base::Setup(master, element);
    readEnumList(element, enum_list);
}

ug_base* ug_voltage_to_enum::Clone(CUGLookupList& lookup)
{
    ug_base* clone = ug_base::Clone(lookup);
    // Open builds the values from enum_list; a clone left without it would offer the single value
    // 0.
    if (auto* c = dynamic_cast<ug_voltage_to_enum*>(clone))
        c->enum_list = enum_list;
    return clone;
}

int ug_voltage_to_enum::Open()
{
    ug_base::Open();
    list_out = kNoChoice;
    item_values = itemValues(enum_list);
    item_count = static_cast<float>(item_values.size());
    // Both limits at kFar shut out ordinary samples, so the first one streamed makes a choice.
    lower_limit = upper_limit = kFar;
    return 0;
}

// Rounds to the nearest item, with 0 to 1 spanning the list: for five items, 0.6 gives floor(2.4 +
// 0.5) = 2. The ends are tested before the cast, as converting a float beyond the range of int is
// undefined.
int ug_voltage_to_enum::indexOf(float x) const
{
    const float last = item_count - 1.0f;
    const float i = std::floor(last * x + 0.5f);
    if (!(i > 0.0f)) // below the first item, or a NaN
        return 0;
    return i >= last ? static_cast<int>(last) : static_cast<int>(i);
}

void ug_voltage_to_enum::choose(int index, int64_t time)
{
    const int16_t v = item_values[static_cast<size_t>(index)];
    if (v == list_out)
        return;
    list_out = v;
    SendPinsCurrentValue(time, GetPlug(ListOut));
    // The limits move only with a new value. For an item that repeats the current value they stay,
    // and samples outside them are looked up each time.
    CalcLimits(index);
}

// Widens the item's 1/n share of the range by a third on both sides, to keep noise from switching
// back and forth. For item 2 of five the limits are 0.333 and 0.667, so a streamed 0.65 stays
// there although indexOf gives 3.
void ug_voltage_to_enum::CalcLimits(int index)
{
    const float c = 1.0f / std::max(item_count, 1.0f);
    const float third = c * 0.33333334f;
    const auto i = static_cast<float>(index);
    lower_limit = index == 0 ? -kFar : i * c - third;
    upper_limit = i >= item_count - 1.0f ? kFar : (i + 1.0f) * c + third;
}

// Centres the limits on the item's own position i / m, each a sixth of a step beyond the rounding
// border. For item 1 of five, the borders 0.125 and 0.375 become 0.083 and 0.417. A single item
// has no borders, and returning early avoids dividing by 0.
void ug_voltage_to_enum2::CalcLimits(int index)
{
    lower_limit = -kFar;
    upper_limit = kFar;
    if (item_count < 2.0f)
        return;
    const float m = item_count - 1.0f;
    const auto i = static_cast<float>(index);
    const float sixth = 1.0f / (3.0f * m);
    if (i > 0.0f)
        lower_limit = (i - 1.0f) / m + sixth;
    if (i < m)
        upper_limit = (i + 1.0f) / m - sixth;
}

void ug_voltage_to_enum::onSetPin(int64_t time, UPlug* plug, state_type state)
{
    if (plug->plugIndex != SignalIn)
        return;
    if (state == ST_RUN)
    {
        SET_PROCESS_FUNC(&ug_voltage_to_enum::sub_process);
        return;
    }
    // A static value goes straight to the lookup, without the margin that the limits give a
    // streamed one.
    choose(indexOf(plug->getValue()), time);
    SET_PROCESS_FUNC(&ug_base::process_sleep);
}

void ug_voltage_to_enum::sub_process(int start, int count)
{
    for (int i = start; i < start + count; ++i)
    {
        const float x = in_[i];
        // A NaN fails this test and so reaches indexOf, which gives the first item.
        if (lower_limit <= x && x <= upper_limit)
            continue;
        // The offset within the run puts the change at its exact sample.
        choose(indexOf(x), m_clock + (i - start));
    }
}

// ---- integers

void ug_int_to_enum::ListInterface2(std::vector<InterfaceObject*>& pins)
{
    ListPin(pins, &signal_in, L"Signal in", DR_IN, DT_INT, L"0");
    ListPin(pins, &list_out, L"List Out", DR_OUT, DT_ENUM, L"0");
}

void ug_int_to_enum::Setup(IZvAudioMaster* master, TiXmlElement* element)
{
    ug_base::Setup(master, element);
    readEnumList(element, enum_list);
}

ug_base* ug_int_to_enum::Clone(CUGLookupList& lookup)
{
    ug_base* clone = ug_base::Clone(lookup);
    if (auto* c = dynamic_cast<ug_int_to_enum*>(clone))
        c->enum_list = enum_list;
    return clone;
}

int ug_int_to_enum::Open()
{
    ug_base::Open();
    list_out = kNoChoice;
    item_values = itemValues(enum_list);
    item_count = static_cast<int32_t>(item_values.size());
    return 0;
}

void ug_int_to_enum::onSetPin(int64_t time, UPlug* plug, state_type)
{
    if (plug->plugIndex != SignalIn)
        return;
    // The input is a position in the list, not an item's value: with values 10, 20 and 30, an
    // input of 1 sends 20, 7 sends 30 and -1 sends 10.
    const int32_t i = std::max(0, std::min(signal_in, item_count - 1));
    const int16_t v = item_values[static_cast<size_t>(i)];
    if (v != list_out)
    {
        list_out = v;
        SendPinsCurrentValue(time, GetPlug(ListOut));
    }
    SET_PROCESS_FUNC(&ug_base::process_sleep);
}
