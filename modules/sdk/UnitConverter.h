#pragma once
// Unit conversions between Hz, kHz volts, octave volts (1 V per octave,
// 5 V = 440 Hz), dB and the control voltages of VCA(dB) and VCA(exp)
// amplifiers:
//   "ZV Unit Converter"          a control value, converted when it changes
//                                (pins: 0 value in, 1 value out, 2 mode);
//   "ZV Unit Converter (Volts)"  an audio-rate signal in engine units
//                                (1.0 = 10 V), with fast approximations of
//                                the powers and logarithms.
//
// Real-time contract: onSetPins and the sub-processes run on the audio thread
// and never allocate.

#include "sdk/zmpi/mp_base.h"

#include <cstdint>
#include <optional>

class UnitConverter final : public MpBase
{
public:
    enum Pin
    {
        Value,
        Converted,
        Mode,
    };
    enum Conversion : int32_t
    {
        HzToOctaveVolts = 0,
        DbToVcaDb = 1,
        DbToVcaExp = 2,
        HzToDecadeVolts = 3,   // 2.5 V per decade, 1 kHz = 7.5 V
        HzToKiloOctave = 4,    // 1 V per octave, 1 kHz = 8.666666 V
        OctaveVoltsToHz = 100,
        VcaDbToDb = 101,
        VcaExpToDb = 102,
        DecadeVoltsToHz = 103,
        KiloOctaveToHz = 104,
    };

    UnitConverter();
    void onSetPins() override;

    // Nothing for an unknown mode.
    static std::optional<float> convert(int32_t mode, float x);

private:
    MpControlPin<float, MP_IN> value_;
    MpControlPin<float, MP_OUT> converted_;
    MpControlPin<int32_t, MP_IN, DT_ENUM> mode_;
};

class UnitConverterVolts final : public MpBase2
{
public:
    enum Pin
    {
        A,
        B,
        Mode,
    };
    enum Conversion : int32_t
    {
        KhzToOctave = 0,
        DbToVcaDb = 1,
        DbToVcaExp = 2,
        OctaveToKhz = 100,
        VcaDbToDb = 101,
        VcaExpToDb = 102,
    };

    UnitConverterVolts();
    int32_t open() override;
    void onSetPins() override;

    void subProcessHzToVolts(int32_t sampleFrames);
    void subProcessDbToVca(int32_t sampleFrames);
    void subProcessDbToExp(int32_t sampleFrames);
    void subProcessVoltsToHz(int32_t sampleFrames);
    void subProcessVcaToDb(int32_t sampleFrames);
    void subProcessExpToDb(int32_t sampleFrames);

private:
    template <typename Convert>
    void apply(int32_t sampleFrames, Convert convert);

    AudioInPin a_;
    AudioOutPin b_;
    MpControlPin<int32_t, MP_IN, DT_ENUM> mode_;
    float offset_ = 0.0f;
    float scale_ = 0.0f;
};
