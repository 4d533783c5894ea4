#pragma once
// The value converter modules: one input pin of one datatype, one output pin
// of another, converting whenever the input receives a value; the volts
// converters between audio-rate control signals and event values; and three
// small diagnostic modules for test patches.

#include <cstdint>
#include <string>
#include <type_traits>

#include "modules/sdk/type_convert.h"
#include "sdk/logger/console_relay.h"
#include "sdk/zmpi/mp_base.h"

// Pin 0 the From value, pin 1 the To value; a result equal to the held
// output (a NaN counts as equal) is not sent again.
template <typename From, typename To, EPlugDataType FromType = MpPinRaw::datatype<From>()>
class SimpleConverter : public MpBase
{
public:
    SimpleConverter()
    {
        initializePin(0, in);
        initializePin(1, out);
    }
    int32_t open() override
    {
        // Texts land in room set aside here, not in the block loop.
        if constexpr (isText<From>())
            in.value.reserve(kTextRoom);
        if constexpr (isText<To>())
        {
            result_.reserve(kTextRoom);
            out.value.reserve(kTextRoom);
        }
        return MpBase::open();
    }
    void onSetPins() override
    {
        myTypeConvert(in.value, result_);
        out.setValue(result_);
    }

    MpControlPin<From, MP_IN, FromType> in;
    MpControlPin<To, MP_OUT> out;

private:
    static constexpr size_t kTextRoom = 64;
    template <typename T> static constexpr bool isText()
    {
        return std::is_same_v<T, std::wstring> || std::is_same_v<T, std::string>;
    }
    To result_{};
};

// Event outputs from an audio input, stamped at the sample that changed them.
class VoltsToBool : public MpBase2
{
public:
    VoltsToBool();
    void onSetPins() override;
    void subProcess(int32_t sampleFrames);

    AudioInPin in;
    MpControlPin<bool, MP_OUT> out;

private:
    bool last_ = false;
};

class VoltsToInt : public MpBase2
{
public:
    VoltsToInt();
    void onSetPins() override;
    void subProcess(int32_t sampleFrames);
    // Whole volts, halves away from zero; NaN and beyond the range INT_MIN.
    static int32_t wholeVolts(float sample);

    AudioInPin in;
    MpControlPin<int32_t, MP_OUT> out;

private:
    int32_t last_ = 0;
};

// A constant, non-streaming audio output from an event input.
class BoolToVolts : public MpBase2
{
public:
    BoolToVolts();
    void onSetPins() override;
    void subProcess(int32_t sampleFrames);

    MpControlPin<bool, MP_IN> in;
    AudioOutPin out;
};

class IntToVolts : public MpBase2
{
public:
    IntToVolts();
    void onSetPins() override;
    void subProcess(int32_t sampleFrames);

    MpControlPin<int32_t, MP_IN> in;
    AudioOutPin out;
};

// A fixed folder text for test patches.
class CancellationFolder : public MpBase2
{
public:
    static constexpr const wchar_t* kFolder = L"Documents/Zorvane/UnitTest/Output/";
    CancellationFolder();
    void onGraphStart() override;

    StringOutPin out;
};

// Joins two texts and echoes them on the standard output, through the
// console relay: the audio thread only copies the lines into its ring.
class StringConcat : public MpBase2
{
public:
    StringConcat();
    int32_t open() override;
    void onSetPins() override;

    StringInPin a;
    StringInPin b;
    StringOutPin out;

private:
    std::wstring joined_;
    zv_logger::ConsoleLine line_;
};

// The size of a blob.
class BlobSize : public MpBase2
{
public:
    BlobSize();
    void onSetPins() override;

    MpControlPin<MpBlob, MP_IN> in;
    MpControlPin<int32_t, MP_OUT> out;
};
