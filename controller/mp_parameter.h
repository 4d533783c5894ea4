#pragma once
// Controller parameters: one per entry of the parameter description and per
// host control in use. A parameter holds its value as the raw bytes of its
// datatype, once per voice, and converts between raw, "real" (what the user
// sees; the item position for a choice) and normalised (0 to 1) values.
//
//   MpParameter_private          lives only inside the plug-in; changes go to the engine
//   ZvParameter_vst3_hostControl a host control the controller itself serves
//   MpParameter_native           bound to one host parameter (the concrete
//                                controller derives its own)
//
// Message thread only.

#include "sdk/core/plug_data_type.h"
#include "sdk/core/raw_view.h"
#include "sdk/queue/streams.h"
#include "sdk/timer/timer_client.h"

#include <cstdint>
#include <string>
#include <vector>

class MpController;

// Fixed notation with `precision` decimals; a negative precision picks 3 to 8
// from the magnitude so that small values keep their digits. A negative zero
// ("-0.000") loses its sign.
std::wstring SliderFloatToString(float value, int precision = -1);

class MpParameter : public zv_sdk::TimerClient
{
public:
    // Ticks of 50 ms that a grab is held after a value came from the engine.
    static constexpr int emulatedGrabTicks = 4;

    explicit MpParameter(MpController* owner) : controller(owner) {}
    ~MpParameter() override = default;
    MpParameter(const MpParameter&) = delete;
    MpParameter& operator=(const MpParameter&) = delete;

    // The emulated grab's 50 ms tick; false when it is over.
    bool OnTimer() override;
    virtual void onGrabbedChanged() {}

    // The field's bytes for that voice; the view stays valid until the next
    // call on this parameter.
    virtual RawView getValueRaw(ParameterFieldType field, int voice);
    // True when the stored value changed. Value notifies the observers,
    // Normalized converts to a Value, Grab reports the grab.
    virtual bool setParameterRaw(ParameterFieldType field, int size, const void* data, int voice = 0);
    // A value ('ppc\0') or MIDI-learn result ('lern') from the engine.
    virtual void updateFromDsp(int id, zmpi::hosting::my_input_stream& stream);
    virtual int getNativeTag() { return -1; }
    virtual bool isPolyPhonic() { return polyphonic; }
    int getHostControl() const { return hostControl; }
    float getNormalized();
    // Voice 0 as a number: the item position for a choice, 0 for texts and blobs.
    double getValueReal();
    double normalisedToReal(double normalised);
    double RealToNormalized(double real);
    // The host's value text: the item's text for a choice, else the real value.
    std::wstring normalisedToString(double normalised);
    // The leading number of the text as a real value, normalised; 0 as the
    // real value when no number begins it.
    double stringToNormalised(const std::wstring& text);
    // Passes a changed field on (engine, host).
    virtual void updateProcessor(ParameterFieldType field, int voice) = 0;
    virtual void updateDaw() {}
    // A preset made this raw value current: the host is told (host-visible
    // parameters only).
    virtual void updateDawUnsafe(const std::string& /*raw*/) {}
    virtual void upDateImmediateValue() {}
    int getVoiceCount() const { return static_cast<int>(rawValues.size()); }

    // Holds the grab open for emulatedGrabTicks ticks from now.
    void emulateMouseDown();

    bool isGrabbedOrEmulated() const { return grabbed || grabCountdown > 0; }
    bool hasEnumList() const;

    bool grabbed = false;
    int grabCountdown = 0;
    MpController* controller;
    int handle = -1;
    int datatype = DT_FLOAT;
    int moduleHandle = -1;
    int moduleParamId = -1;
    bool persistent = true;
    bool ignoreProgramChange = false;
    std::wstring name;
    std::string hint;
    std::wstring enumList;
    int midiController = -1;
    std::wstring midiSysex;
    std::vector<std::string> rawValues;  // voice 0 first
    std::string defaultRaw;
    double rangeMinimum = 0.0;
    double rangeMaximum = 10.0;
    int hostControl = -1;
    bool polyphonic = false;

protected:
    // The raw value a normalised one stands for.
    std::string normalisedToRaw(float normalised);

private:
    std::string result_;
};

// The shared implementation of the concrete kinds.
class MpParameter_base : public MpParameter
{
public:
    using MpParameter::MpParameter;
};

class MpParameter_private : public MpParameter_base
{
public:
    explicit MpParameter_private(MpController* owner) : MpParameter_base(owner) { rangeMaximum = 1.0; }

    // Any field: the value goes to the engine.
    void updateProcessor(ParameterFieldType field, int voice) override;
};

// A host control the controller makes for itself: its changes never go to
// the engine; they reach the controller's host-control logic instead.
class ZvParameter_vst3_hostControl : public MpParameter_private
{
public:
    ZvParameter_vst3_hostControl(MpController* owner, int hostControlNumber);

    bool setParameterRaw(ParameterFieldType field, int size, const void* data, int voice = 0) override;
    void updateProcessor(ParameterFieldType, int) override {}
};

// A parameter bound to one host parameter; never polyphonic.
class MpParameter_native : public MpParameter_base
{
public:
    MpParameter_native(MpController* owner, bool reversed);

    bool isPolyPhonic() override { return false; }
    // Reports a change of the grab (held or emulated) to the controller.
    void onGrabbedChanged() override;
    // Value and Normalized go to the engine (voice 0) and to the host.
    void updateProcessor(ParameterFieldType field, int voice) override;

    // The host parameter's value: the normalised value, mirrored when reversed.
    float hostValue();
    // Sets the bound host parameter to hostValue(); the concrete controller's
    // parameter class does it, inside a gesture unless one is open.
    virtual void updateHostParameter() {}

    const bool reversed;  // the range runs downwards

private:
    bool reportedGrab_ = false;
};
