/*
 * Turns parameter values between their typed form, raw bytes, XML text and the host's 0..1 scale.
 * Every way of setting a value ends in SetValueRaw2 of the base class, and the automation paths
 * announce a change only when that call returns true. One template serves all value types:
 * compile-time branches on the value type and the metadata policy choose the storage and the
 * conversion. The mapping functions at the top hold the numeric rules for ranges, including
 * inverted, empty and very wide ones. The ids at the end tie each class to the type number found
 * in patch descriptions.
 */
#pragma once
// The concrete processing-side parameters: one class per value type, joining
// the value to a metadata policy (range, enum list, file extension).
//
//   id  class                                                    storage
//   19  dsp_patch_parameter<std::string, MetaData_filename8>     variable
//   20  dsp_patch_parameter<std::wstring, MetaData_filename>     variable
//   21  dsp_patch_parameter<int, MetaData_enum>                  4 bytes
//   22  dsp_patch_parameter<float, MetaData_ranged<float>>       4 bytes
//   23  dsp_patch_parameter<bool, MetaData_none>                 1 byte
//   24  dsp_patch_parameter<int, MetaData_int>                   4 bytes
//   28  dsp_patch_parameter<MpBlob, MetaData_none>               variable
//   30  dsp_patch_parameter<std::wstring, MetaData_none>         variable
//
// Fixed-size values are read and written with plain byte copies, so setting
// them on the audio thread never allocates.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>

#include "engine/dsp_patch_parameter_base.h"
#include "engine/parameter_metadata.h"
#include "engine/zv_module.h"
#include "sdk/core/mp_blob.h"
#include "sdk/core/plug_data_type.h"
#include "sdk/core/raw_conversions.h"
#include "sdk/core/value_traits.h"
#include "sdk/text/conversion.h"

namespace parameter_mapping
{
// Nearest integer, halves away from zero, as the engine has always rounded:
// add 0.49999997 with the operand's sign and truncate. Saturates at the int32
// limits; not-a-number gives 0.
inline int32_t roundHalfAway(float x)
{
    // This must come first: not-a-number fails both limit tests below, and converting it to an
    // integer is undefined.
    if (std::isnan(x))
        return 0;
    // The constant is the largest float below 0.5. With it 0.49999997 stays under 1 and gives 0,
    // where adding 0.5 would round up to 1. 2.5 gives 3 and -2.5 gives -3.
    const float biased = x + std::copysign(0.49999997f, x);
    // The limit is written as 2147483648 because a float cannot hold 2147483647. Any float below
    // it fits in an int32.
    if (biased >= 2147483648.0f)
        return std::numeric_limits<int32_t>::max();
    if (biased <= -2147483648.0f)
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(biased);
}

inline int32_t saturate(int64_t value)
{
    // Compared in 64 bits, before narrowing: 3000000000 gives 2147483647 instead of wrapping to a
    // negative number.
    if (value > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    if (value < std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

// A double range bound truncated toward zero, saturating.
inline int32_t truncateBound(double value)
{
    // Handles the one input that would pass both limit tests and make the cast undefined. Ordinary
    // bounds lose their fraction: 3.9 gives 3 and -3.9 gives -3.
    if (std::isnan(value))
        return 0;
    if (value >= 2147483647.0)
        return std::numeric_limits<int32_t>::max();
    if (value <= -2147483648.0)
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

// Results above 1 give 1, anything not in 0..1 (negative, not a number) 0.
inline float clampNormalised(float n)
{
    // Not-a-number fails every comparison and falls through to 0. The functions below rely on this
    // when minimum and maximum are equal and they divide zero by zero.
    if (n > 1.0f)
        return 1.0f;
    if (n >= 0.0f && n <= 1.0f)
        return n;
    return 0.0f;
}

// The host's automation of an inverted range runs from its lower end; MIDI
// automation and direct sets never invert.
inline float floatFromNormalised(float minimum, float maximum, float normalised, bool invertable)
{
    // With minimum 10, maximum 0 and 0.25 from the host, x becomes 0.75 and the result is -10 *
    // 0.75 + 10 = 2.5, a quarter of the way up from the lower end. Without inversion it would be
    // 7.5. Equal bounds give the minimum either way.
    const float x = invertable && !(minimum < maximum) ? 1.0f - normalised : normalised;
    return (maximum - minimum) * x + minimum;
}

inline int32_t intFromNormalised(int32_t minimum, int32_t maximum, float normalised, bool invertable)
{
    // The span is taken in 64 bits because a range from the int32 minimum to its maximum does not
    // fit in 32.
    const int64_t span = int64_t{maximum} - minimum;
    const float x = invertable && span <= 0 ? 1.0f - normalised : normalised;
    // The offset is rounded, not the final value. For 0 to 10 at 0.25 the offset 2.5 becomes 3.
    // For 10 to 0 with inversion, -10 * 0.75 = -7.5 becomes -8 and the result is 2.
    return saturate(int64_t{minimum} + roundHalfAway(static_cast<float>(span) * x));
}

inline float normalisedFromFloat(float minimum, float maximum, float value)
{
    // Measures from the minimum even when it is the upper end, so 2.5 in a range of 10 to 0 gives
    // 0.75. Values outside the range are clamped.
    return clampNormalised((value - minimum) / (maximum - minimum));
}

inline float normalisedFromInt(int32_t minimum, int32_t maximum, int32_t value)
{
    // Both differences are widened to 64 bits before subtracting, so distant bounds cannot
    // overflow.
    return clampNormalised(static_cast<float>(int64_t{value} - minimum) /
                           static_cast<float>(int64_t{maximum} - minimum));
}
} // namespace parameter_mapping

// T decides how a value is stored and MetaData adds the range, list or extension as inherited
// fields. Because the bases depend on the template arguments, those fields must be reached through
// this->.
template <typename T, typename MetaData>
class dsp_patch_parameter : public dsp_patch_parameter_base, public MetaData
{
    // These types have no normalised form: automation and normalised sets leave them alone, and
    // reading one normalised gives 0.
    static constexpr bool kVariable =
        std::is_same_v<T, std::string> || std::is_same_v<T, std::wstring> || std::is_same_v<T, MpBlob>;
    static constexpr bool kEnum = std::is_same_v<MetaData, MetaData_enum>;
    static constexpr bool kRanged =
        std::is_same_v<MetaData, MetaData_ranged<float>> || std::is_same_v<MetaData, MetaData_int>;

public:
    // The value access of the parameter, not the policy's field access.
    using dsp_patch_parameter_base::GetValueRaw2;

    bool typeIsVariableSize() override { return kVariable; }
    int typeSize() override
    {
        // Zero stands for a variable size, so a caller must check typeIsVariableSize before using
        // this as a byte count.
        if constexpr (kVariable)
            return 0;
        else
            return static_cast<int>(sizeof(T));
    }
    int dataType() override
    {
        // The enum test has to come before the final branch, because enum and integer parameters
        // both store an int and only the policy tells them apart.
        if constexpr (std::is_same_v<T, std::string>)
            return DT_STRING_UTF8;
        else if constexpr (std::is_same_v<T, std::wstring>)
            return DT_TEXT;
        else if constexpr (std::is_same_v<T, MpBlob>)
            return DT_BLOB;
        else if constexpr (kEnum)
            return DT_ENUM;
        else if constexpr (std::is_same_v<T, float>)
            return DT_FLOAT;
        else if constexpr (std::is_same_v<T, bool>)
            return DT_BOOL;
        else
            return DT_INT;
    }

    // --- values ---

    // The value of a voice slot, patch 0; the type's empty value when the
    // slot does not exist.
    T getValue(int voiceSlot, int patch = 0)
    {
        // Note the order: this method takes voice before patch, while the raw accessors take patch
        // before voice.
        return fromRaw(GetValueRaw2(patch, voiceSlot));
    }

    bool setValue(const T& value, int voiceSlot, int patch = 0)
    {
        if constexpr (std::is_same_v<T, bool>)
        {
            // The bool is written as exactly one byte, 0 or 1, whatever the size of bool on the
            // platform, which matches how fromRaw reads it.
            const unsigned char byte = value ? 1 : 0;
            return SetValueRaw2(&byte, 1, patch, voiceSlot);
        }
        else
        {
            return SetValueRaw2(RawData3(value), static_cast<int>(RawSize(value)), patch, voiceSlot);
        }
    }

    bool SetValueFromXml(const std::string& text, int voice, int patch) override
    {
        T value{};
        // The text is parsed into a typed value and then stored like any other set, so the return
        // value is that of SetValueRaw2. Callers use it to decide whether to announce a change.
        MyTypeTraits<T>::parse(text.c_str(), value);
        return setValue(value, voice, patch);
    }

    std::string GetValueAsXml(int voice) override { return MyTypeTraits<T>::toXML(getValue(voice)); }

    void InitializePatchMemory(const wchar_t* text) override
    {
        if constexpr (std::is_same_v<T, MpBlob>)
        {
            (void)text; // blobs take no default: every slot stays empty
        }
        else
        {
            // The default is parsed once and written to every patch of every voice slot. Null text
            // is treated as empty text, and the results of setValue are not needed because nothing
            // is announced.
            T value{};
            MyTypeTraits<T>::parse(text ? text : L"", value);
            for (int slot = 0; slot < voiceSlotCount(); ++slot)
            {
                for (int patch = 0; patch < patchMemory[static_cast<size_t>(slot)]->patchCount(); ++patch)
                    setValue(value, slot, patch);
            }
        }
    }

    bool CopyPlugValue(int voice, ZvPlug* plug) override
    {
        if (!plug)
            return false;
        const RawView raw = plug->lastValueRaw();
        if constexpr (kEnum)
        {
            // Engine pins hold enums as 16 bits.
            int16_t narrow = 0;
            // A missing or too short value counts as 0 instead of reading past its end.
            if (raw.data && raw.size >= sizeof(narrow))
                std::memcpy(&narrow, raw.data, sizeof(narrow));
            // Widened with its sign, so -1 on the pin stays -1 in the 4-byte storage. A plain copy
            // of the pin's 2 bytes would not fill the value.
            const int32_t wide = narrow;
            return SetValueRaw2(&wide, sizeof(wide), 0, voice);
        }
        else
        {
            return SetValueRaw2(raw.data, static_cast<int>(raw.size), 0, voice);
        }
    }

    // --- normalised values ---

    void vst_automate(int64_t time, int voice, float normalised, int flags) override
    {
        if constexpr (kVariable)
        {
            (void)time, (void)voice, (void)normalised, (void)flags;
        }
        else
        {
            // Bit 0 of the flags does two things: such a change is dropped while the parameter is
            // grabbed, and it does not invert a reversed range. With the bit clear, the change
            // applies even while grabbed.
            if ((flags & 1) && grabbed)
                return;
            const bool invertable = (flags & 1) == 0;
            // The voice is turned into a storage slot for the write, but the original voice number
            // goes on to afterAutomatedChange. When the set returns false, the follow-up is
            // skipped.
            if (!setValue(fromNormalised(normalised, invertable), slotOf(voice)))
                return;
            afterAutomatedChange(time, voice, flags);
        }
    }

    void setValueNormalised(float normalised) override
    {
        if constexpr (!kVariable)
        {
            // Writes slot 0 only, never inverts the range, and has its own follow-up, which takes
            // no time stamp or voice.
            if (setValue(fromNormalised(normalised, false), 0))
                afterNormalisedSet();
        }
        else
        {
            (void)normalised;
        }
    }

    float GetValueNormalised(int voice) override
    {
        if constexpr (kVariable)
        {
            (void)voice;
            return 0.0f;
        }
        else if constexpr (kEnum)
        {
            // Enums use the mapping kept by their policy, since their values need not be evenly
            // described by a minimum and maximum.
            return this->NormalisedFromValue(getValue(voice));
        }
        else if constexpr (std::is_same_v<T, bool>)
        {
            return MetaData_none::NormalisedFromValue(getValue(voice));
        }
        else if constexpr (std::is_same_v<T, float>)
        {
            return parameter_mapping::normalisedFromFloat(this->minimum, this->maximum, getValue(voice));
        }
        else
        {
            return parameter_mapping::normalisedFromInt(this->minimum, this->maximum, getValue(voice));
        }
    }

    // --- metadata ---

    void setMetadataRangeMinimum(double value) override
    {
        // A float range keeps the fraction of the bound, while an integer range drops it. Stored
        // values are not adjusted to the new range here.
        if constexpr (std::is_same_v<MetaData, MetaData_ranged<float>>)
            this->minimum = static_cast<float>(value);
        else if constexpr (std::is_same_v<MetaData, MetaData_int>)
            this->minimum = parameter_mapping::truncateBound(value);
        else
            (void)value;
    }

    void setMetadataRangeMaximum(double value) override
    {
        if constexpr (std::is_same_v<MetaData, MetaData_ranged<float>>)
            this->maximum = static_cast<float>(value);
        else if constexpr (std::is_same_v<MetaData, MetaData_int>)
            this->maximum = parameter_mapping::truncateBound(value);
        else
            (void)value;
    }

    // Replaces the field at once, without comparing or notifying.
    void setMetadataTextMetadata(std::wstring text) override
    {
        if constexpr (std::is_same_v<MetaData, MetaData_filename8>)
            this->fileExtension = WStringToUtf8(text);
        else if constexpr (std::is_same_v<MetaData, MetaData_filename>)
            this->fileExtension = std::move(text);
        else if constexpr (kEnum)
        {
            // The list must be replaced before refreshMapping, which brings the policy's mapping
            // in line with it. SerialiseMetaData keeps the same order.
            this->enumList = std::move(text);
            this->refreshMapping();
        }
        else
            (void)text;
    }

    void SerialiseMetaData(zmpi::hosting::my_input_stream& in) override
    {
        // What is read depends on the policy: one string, or minimum followed by maximum. The
        // writer of the stream must use the same types and order, or everything read after this
        // goes wrong.
        if constexpr (std::is_same_v<MetaData, MetaData_filename8>)
            in >> this->fileExtension;
        else if constexpr (std::is_same_v<MetaData, MetaData_filename>)
            in >> this->fileExtension;
        else if constexpr (kEnum)
        {
            in >> this->enumList;
            this->refreshMapping();
        }
        else if constexpr (kRanged)
            in >> this->minimum >> this->maximum;
        else
            (void)in;
    }

private:
    static T fromRaw(RawView raw)
    {
        if constexpr (std::is_same_v<T, std::string>)
            return std::string(raw);
        else if constexpr (std::is_same_v<T, std::wstring>)
            return std::wstring(raw);
        else if constexpr (std::is_same_v<T, MpBlob>)
            return MpBlob(static_cast<int64_t>(raw.size), raw.data);
        else if constexpr (std::is_same_v<T, bool>)
            return raw.data && raw.size >= 1 && *static_cast<const unsigned char*>(raw.data) != 0;
        else
        {
            T value{};
            // Missing or too short data gives zero. The bytes are copied instead of read through a
            // cast pointer, so the source needs no alignment.
            if (raw.data && raw.size >= sizeof(T))
                std::memcpy(&value, raw.data, sizeof(T));
            return value;
        }
    }

    T fromNormalised(float normalised, bool invertable)
    {
        if constexpr (kEnum)
        {
            int value = 0;
            // Enums pass a fixed false here and ignore invertable, so the flags make no difference
            // to the chosen entry.
            this->ValueFromNormalised(normalised, value, false);
            return value;
        }
        else if constexpr (std::is_same_v<T, bool>)
        {
            (void)invertable;
            // Exactly 0.5 counts as on.
            return normalised >= 0.5f;
        }
        else if constexpr (std::is_same_v<T, float>)
        {
            // The normalised value is not clamped on the way in: 1.2 on a range of 0 to 10 gives
            // 12.
            return parameter_mapping::floatFromNormalised(this->minimum, this->maximum, normalised, invertable);
        }
        else
        {
            // Rounds to the nearest step and stops at the int32 limits, but not at the parameter's
            // own bounds.
            return parameter_mapping::intFromNormalised(this->minimum, this->maximum, normalised, invertable);
        }
    }
};

using dsp_parameter_text8 = dsp_patch_parameter<std::string, MetaData_filename8>;
using dsp_parameter_filename = dsp_patch_parameter<std::wstring, MetaData_filename>;
using dsp_parameter_enum = dsp_patch_parameter<int, MetaData_enum>;
using dsp_parameter_float = dsp_patch_parameter<float, MetaData_ranged<float>>;
using dsp_parameter_bool = dsp_patch_parameter<bool, MetaData_none>;
using dsp_parameter_int = dsp_patch_parameter<int, MetaData_int>;
using dsp_parameter_blob = dsp_patch_parameter<MpBlob, MetaData_none>;
using dsp_parameter_text = dsp_patch_parameter<std::wstring, MetaData_none>;

// The type id under which each class is registered.
template <typename Class>
struct DatatypeToId;

// These numbers appear as DataType in patch descriptions and reach the factory through
// createPatchParameter. Changing one would make existing descriptions create a different class or
// skip the parameter.
template <> struct DatatypeToId<dsp_parameter_text8> { static constexpr int DataTypeId() { return 19; } };
template <> struct DatatypeToId<dsp_parameter_filename> { static constexpr int DataTypeId() { return 20; } };
template <> struct DatatypeToId<dsp_parameter_enum> { static constexpr int DataTypeId() { return 21; } };
template <> struct DatatypeToId<dsp_parameter_float> { static constexpr int DataTypeId() { return 22; } };
template <> struct DatatypeToId<dsp_parameter_bool> { static constexpr int DataTypeId() { return 23; } };
template <> struct DatatypeToId<dsp_parameter_int> { static constexpr int DataTypeId() { return 24; } };
template <> struct DatatypeToId<dsp_parameter_blob> { static constexpr int DataTypeId() { return 28; } };
template <> struct DatatypeToId<dsp_parameter_text> { static constexpr int DataTypeId() { return 30; } };
