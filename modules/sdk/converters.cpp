/*
 * Turns audio-rate control signals into event values and back, adds small modules for test
 * patches, and files them with the module factory. The volts modules only choose their subProcess
 * in onSetPins; that routine then handles the samples from blockPosition onward. A signal becomes
 * an event when its converted value differs from last_, so a steady input stays silent, while an
 * event value becomes a constant level. StringConcat and BlobSize answer directly in onSetPins.
 * The constant at the end runs registerConverters while the library loads.
 */
#include "modules/sdk/converters.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "engine/module_factory.h"
#include "modules/link_anchors.h"
#include "modules/sdk/sdk_register.h"

// ---------------------------------------------------------------------------
// Volts to events

VoltsToBool::VoltsToBool()
{
    initializePin(0, in);
    initializePin(1, out);
}

void VoltsToBool::onSetPins()
{
    setSubProcess(&VoltsToBool::subProcess);
}

void VoltsToBool::subProcess(int32_t sampleFrames)
{
    const float* x = in.getBuffer() + blockPosition;
    for (int32_t i = 0; i < sampleFrames; ++i)
    {
        // A NaN counts as above 0.
        const bool state = !(x[i] <= 0.0f);
        // Samples 0.0, 0.2, 0.3, -0.1 send true at index 1 and false at index 3. As last_ starts
        // false, an input that begins at or below 0 sends nothing.
        if (state == last_)
            continue;
        last_ = state;
        // x already starts at blockPosition, so i alone would stamp the event too early: with
        // blockPosition 32 and i 5 the change belongs to sample 37.
        out.setValue(state, blockPosition + i);
    }
}

VoltsToInt::VoltsToInt()
{
    initializePin(0, in);
    initializePin(1, out);
}

int32_t VoltsToInt::wholeVolts(float sample)
{
    // A sample of 1.0 is 10 volts, so 0.25 is 2.5 volts and gives 3, and -0.25 gives -3.
    const float volts = sample * 10.0f;
    // As floats the limits round to -2147483648 and 2147483648. Floats strictly between them fit
    // int32_t, the largest being 2147483520, and -2147483648 itself gets the same INT_MIN from the
    // other branch.
    const bool inRange = volts > -2147483648.5f && volts < 2147483647.5f; // false for NaN
    return inRange ? static_cast<int32_t>(std::lround(volts)) : INT_MIN;
}

void VoltsToInt::onSetPins()
{
    setSubProcess(&VoltsToInt::subProcess);
}

void VoltsToInt::subProcess(int32_t sampleFrames)
{
    const float* x = in.getBuffer() + blockPosition;
    for (int32_t i = 0; i < sampleFrames; ++i)
    {
        const int32_t v = wholeVolts(x[i]);
        // last_ starts at 0, so 0.04, which is 0.4 volts, sends nothing at first, while 0.06 sends
        // 1.
        if (v == last_)
            continue;
        last_ = v;
        out.setValue(v, blockPosition + i);
    }
}

// ---------------------------------------------------------------------------
// Events to volts

BoolToVolts::BoolToVolts()
{
    initializePin(0, in);
    initializePin(1, out);
}

void BoolToVolts::onSetPins()
{
    setSubProcess(&BoolToVolts::subProcess);
    out.setStreaming(false, -1);
}

void BoolToVolts::subProcess(int32_t sampleFrames)
{
    float* y = out.getBuffer() + blockPosition;
    std::fill(y, y + sampleFrames, in.value ? 1.0f : 0.0f);
}

IntToVolts::IntToVolts()
{
    initializePin(0, in);
    initializePin(1, out);
}

void IntToVolts::onSetPins()
{
    setSubProcess(&IntToVolts::subProcess);
    out.setStreaming(false, -1);
}

void IntToVolts::subProcess(int32_t sampleFrames)
{
    float* y = out.getBuffer() + blockPosition;
    // The factor undoes the times ten in wholeVolts: 3 is written as 0.3 and read back as 3.
    // Beyond 16777216 a float no longer holds every whole number exactly.
    std::fill(y, y + sampleFrames, static_cast<float>(in.value) * 0.1f);
}

// ---------------------------------------------------------------------------
// Diagnostics

CancellationFolder::CancellationFolder()
{
    initializePin(0, out);
}

void CancellationFolder::onGraphStart()
{
    MpBase2::onGraphStart();
    out = kFolder;
}

StringConcat::StringConcat()
{
    // Starts the relay's writer here, not on the audio thread.
    zv_logger::ConsoleRelay::instance();
    initializePin(0, a);
    initializePin(1, b);
    initializePin(2, out);
}

int32_t StringConcat::open()
{
    // With this room a joined text of up to 256 characters is built in onSetPins without joined_
    // having to grow.
    joined_.reserve(256);
    out.value.reserve(256);
    return MpBase2::open();
}

void StringConcat::onSetPins()
{
    // Both lines on the narrow stream: a wide line after a narrow one would be
    // lost.
    auto& relay = zv_logger::ConsoleRelay::instance();
    line_.clear();
    line_ << "ZV StringConcat (cout): '" << a.value << "'\n '" << b.value << "'\n";
    relay.post(line_.view());
    // line_ serves both messages; without this clear the second post would carry the first text
    // again.
    line_.clear();
    line_ << "ZV StringConcat (wcout): '" << a.value << "'\n '" << b.value << "'\n";
    relay.post(line_.view());

    joined_.assign(a.value);
    joined_.append(b.value);
    out.setValue(joined_);
}

BlobSize::BlobSize()
{
    initializePin(0, in);
    initializePin(1, out);
}

void BlobSize::onSetPins()
{
    if (in.updated)
        out.setValue(in.value.getSize());
}

// ---------------------------------------------------------------------------
// Registration

namespace
{
template <typename Module> zmpi::IMpUnknown* create()
{
    return static_cast<zmpi::IMpPlugin2*>(new Module);
}

bool registerConverters()
{
    using Text = std::wstring;
    using Text8 = std::string;
    struct Entry
    {
        const wchar_t* id;
        PluginConstructor create;
    };
    const Entry entries[] = {
        {L"ZV IntToBool", &create<SimpleConverter<int32_t, bool>>},
        {L"ZV IntToFloat", &create<SimpleConverter<int32_t, float>>},
        {L"ZV IntToText", &create<SimpleConverter<int32_t, Text>>},
        {L"ZV IntToText8", &create<SimpleConverter<int32_t, Text8>>},
        {L"ZV IntToInt64", &create<SimpleConverter<int32_t, int64_t>>},
        {L"ZV Int64ToInt", &create<SimpleConverter<int64_t, int32_t>>},
        {L"ZV FloatToInt", &create<SimpleConverter<float, int32_t>>},
        {L"ZV FloatToBool", &create<SimpleConverter<float, bool>>},
        {L"ZV FloatToText", &create<SimpleConverter<float, Text>>},
        {L"ZV FloatToText8", &create<SimpleConverter<float, Text8>>},
        {L"ZV FloatToFloat64", &create<SimpleConverter<float, double>>},
        {L"ZV Float64ToFloat", &create<SimpleConverter<double, float>>},
        {L"ZV BoolToInt", &create<SimpleConverter<bool, int32_t>>},
        {L"ZV BoolToFloat", &create<SimpleConverter<bool, float>>},
        {L"ZV BoolToText", &create<SimpleConverter<bool, Text>>},
        {L"ZV BoolToText8", &create<SimpleConverter<bool, Text8>>},
        {L"ZV TextToInt", &create<SimpleConverter<Text, int32_t>>},
        {L"ZV TextToFloat", &create<SimpleConverter<Text, float>>},
        {L"ZV TextToBool", &create<SimpleConverter<Text, bool>>},
        {L"ZV Text8ToBool", &create<SimpleConverter<Text8, bool>>},
        {L"ZV Text8ToText", &create<SimpleConverter<Text8, Text>>},
        {L"ZV TextToText8", &create<SimpleConverter<Text, Text8>>},
        {L"ZV ListToInt", &create<SimpleConverter<int32_t, int32_t>>},
        {L"ZV VoltsToBool", &create<VoltsToBool>},
        {L"ZV BoolToVolts", &create<BoolToVolts>},
        {L"ZV VoltsToInt", &create<VoltsToInt>},
        {L"ZV IntToVolts", &create<IntToVolts>},
        {L"ZV CancellationFolder", &create<CancellationFolder>},
        {L"ZV StringConcat", &create<StringConcat>},
    };
    bool filed = true;
    // The &= does not stop early: one refused entry makes the result false, but the entries after
    // it are still filed.
    for (const Entry& e : entries)
        filed &= RegisterPlugin_lib(0, e.id, e.create) == 0;
    filed &= zvsdk::Register<BlobSize>::withId(L"ZV BlobSize");
    return filed;
}

// At load, before any patch is built.
[[maybe_unused]] const bool registered = registerConverters();
} // namespace

// Does nothing when called. A reference to it makes the linker take this object out of a static
// library, and registerConverters then runs at load.
void zv_static_library_init_Converters() {}
