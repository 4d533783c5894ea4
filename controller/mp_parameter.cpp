/*
 * Moves parameter values between the engine, the observers and the host. Value edits enter through
 * setParameterRaw, where a Normalized write is first turned into a Value write, and engine
 * messages enter through updateFromDsp; both paths end in rawValues and then notify through the
 * controller. Storing a value here does not forward it: updateProcessor is a separate call. Values
 * from the engine also open an emulated grab, which OnTimer counts down and onGrabbedChanged
 * reports.
 */
#include "controller/mp_parameter.h"

#include "controller/mp_controller.h"
#include "engine/host_controls.h"
#include "plugin_state/preset/parameter_description.h"
#include "sdk/core/raw_conversions.h"
#include "sdk/text/conversion.h"
#include "sdk/text/it_enum_list.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <cwctype>

namespace
{
constexpr int32_t kValueMessage = id_to_long("ppc");
constexpr int32_t kLearnMessage = id_to_long("lern");

// Voices a message from the engine may address; beyond that it is damage,
// not a reason to allocate.
constexpr int32_t kMaxVoices = 1024;

template <typename T>
std::string rawOf(T value)
{
    return std::string(reinterpret_cast<const char*>(&value), sizeof(T));
}

template <typename T>
T valueOf(const std::string& raw)
{
    // Starts at zero, so bytes of the wrong length read as 0 instead of being copied past their
    // end.
    T value{};
    if (raw.size() == sizeof(T))
        std::memcpy(&value, raw.data(), sizeof(T));
    return value;
}

bool isNumberWithItems(int datatype)
{
    return datatype == DT_INT || datatype == DT_INT64;
}

// Halves away from zero.
double roundHalfAway(double x)
{
    return std::round(x);
}
} // namespace

// --- value conversions ------------------------------------------------------

bool MpParameter::hasEnumList() const
{
    return !enumList.empty();
}

double MpParameter::getValueReal()
{
    const std::string raw = rawValues.empty() ? std::string() : rawValues.front();
    switch (datatype)
    {
    case DT_DOUBLE:
        return valueOf<double>(raw);
    case DT_BOOL:
        return raw.size() == 1 && raw[0] != 0 ? 1.0 : 0.0;
    case DT_FLOAT:
        return valueOf<float>(raw);
    case DT_INT:
    {
        // Checked before the item lookup: valueOf would turn damaged bytes into 0, and 0 may
        // itself be the value of an item further down the list.
        if (raw.size() != sizeof(int32_t))
            return 0.0;
        const int32_t value = valueOf<int32_t>(raw);
        if (!hasEnumList())
            return value;
        // The stored number is an item's value, which can differ from its position; a value that
        // no item has reads as position 0.
        it_enum_list items(enumList);
        return items.FindValue(value) ? items.index : 0.0;
    }
    case DT_INT64:
        // A double holds whole numbers exactly only up to 2^53, so larger values lose their lowest
        // digits here.
        return static_cast<double>(valueOf<int64_t>(raw));
    default:
        return 0.0;
    }
}

double MpParameter::normalisedToReal(double n)
{
    switch (datatype)
    {
    case DT_DOUBLE:
    case DT_FLOAT:
        return rangeMinimum + (rangeMaximum - rangeMinimum) * n;
    case DT_BOOL:
        return std::floor(n + 0.5);
    case DT_INT:
    case DT_INT64:
        if (hasEnumList())
        {
            // Adding 0.5 before truncating picks the nearest position: with four items last is 3,
            // and n = 0.5 gives 1.5 + 0.5 = 2. The minimum keeps an n above 1 on the last item.
            const int last = it_enum_list(enumList).size() - 1;
            return std::min<double>(last, std::trunc(last * n + 0.5));
        }
        // Uses floor, not truncation, so that negative ranges also round to the nearest number:
        // from -10 to 0, n = 0.26 gives -10 + 0.5 + 2.6 = -6.9 and so -7, where truncation would
        // give -6.
        return std::floor(rangeMinimum + 0.5 + (rangeMaximum - rangeMinimum) * n);
    default:
        return 0.0;
    }
}

double MpParameter::RealToNormalized(double r)
{
    if (datatype == DT_BOOL)
        return r < 0.5 ? 0.0 : 1.0;
    if (isNumberWithItems(datatype) && hasEnumList())
    {
        // For a choice r is a position, so position 2 of five items gives 2 / 4 = 0.5. A list with
        // fewer than two items has no span to divide by and gives 0.
        const int count = it_enum_list(enumList).size();
        return count >= 2 ? roundHalfAway(r) / (count - 1) : 0.0;
    }
    if (datatype == DT_DOUBLE || datatype == DT_FLOAT || isNumberWithItems(datatype))
    {
        // Equal bounds divide by zero. The infinities fall to the limits below, and 0 / 0 gives
        // NaN, which fails every comparison; that is why the lower test is written as !(n >= 0.0)
        // rather than n < 0.0.
        const double n = (r - rangeMinimum) / (rangeMaximum - rangeMinimum);
        if (n > 1.0)
            return 1.0;
        if (!(n >= 0.0))
            return 0.0;
        return n;
    }
    return 0.0;
}

float MpParameter::getNormalized()
{
    return static_cast<float>(RealToNormalized(getValueReal()));
}

std::string MpParameter::normalisedToRaw(float n)
{
    // For a choice this becomes the item's value, because getValueReal looks the stored number up
    // by value; the position that normalisedToReal returns would not fit here.
    const double real = hasEnumList() ? static_cast<double>(normalised_to_enum(enumList, n))
                                      : rangeMinimum + (rangeMaximum - rangeMinimum) * n;
    switch (datatype)
    {
    case DT_DOUBLE:
        return rawOf(real);
    case DT_BOOL:
        return rawOf(static_cast<unsigned char>(n > 0.5f ? 1 : 0));
    case DT_FLOAT:
        return rawOf(static_cast<float>(real));
    case DT_INT:
        // Rounds before the cast, which would otherwise cut the fraction off: on a range of 0 to
        // 10, n = 0.25 gives 2.5 and is stored as 3.
        return rawOf(static_cast<int32_t>(roundHalfAway(real)));
    case DT_INT64:
        return rawOf(static_cast<int64_t>(roundHalfAway(real)));
    default:
        // Texts and blobs have no normalised form, so a Normalized write on one of them stores an
        // empty value.
        return {};
    }
}

// --- texts ------------------------------------------------------------------

std::wstring SliderFloatToString(float value, int precision)
{
    // Finds the first decimal count that leaves about two significant digits. For 0.002, 100 *
    // 0.002 is below 1 but 1000 * 0.002 is 2, so four decimals give "0.0020". From 0.01 upwards
    // three are enough, and magnitudes up to 1e-8 count as zero and also get three.
    if (precision < 0)
    {
        const float magnitude = std::fabs(value);
        precision = 3;
        if (magnitude > 1e-8f && !std::isnan(magnitude))
        {
            precision = 8;
            float scale = 100.0f;
            for (int digits = 3; digits <= 7; ++digits, scale *= 10.0f)
            {
                if (scale * magnitude >= 1.0f)
                {
                    precision = digits;
                    break;
                }
            }
        }
    }
    // to_chars: the host's locale must not turn the point into a comma.
    char text[64];
    const auto written = std::to_chars(text, text + sizeof(text), value, std::chars_format::fixed, precision);
    // If the text does not fit the buffer, which takes a very large explicit precision, the result
    // is empty.
    std::string narrow(text, written.ec == std::errc() ? written.ptr : text);
    // A small negative value can round to nothing: -0.0004 with three decimals prints "-0.000".
    // The sign goes only when nothing but zeros and the point follows it.
    if (narrow.size() > 1 && narrow[0] == '-' && value > -1.0f &&
        narrow.find_first_not_of("0.", 1) == std::string::npos)
        narrow.erase(0, 1);
    return std::wstring(narrow.begin(), narrow.end());
}

std::wstring MpParameter::normalisedToString(double n)
{
    if (isNumberWithItems(datatype) && hasEnumList())
    {
        it_enum_list items(enumList);
        // Rounds to the nearest position and caps it at the last item. If the list has no item
        // there, the number itself is shown instead.
        const int last = items.size() - 1;
        const float scaled = static_cast<float>(last * n);
        const int position = std::min(last, static_cast<int>(std::round(scaled)));
        if (items.FindIndex(position))
            return items.text;
    }
    return SliderFloatToString(static_cast<float>(normalisedToReal(n)), -1);
}

double MpParameter::stringToNormalised(const std::wstring& text)
{
    // from_chars accepts neither leading blanks nor a plus sign, so both are skipped by hand. It
    // stops at the first character that does not belong to the number: " +2.5 dB" reads as 2.5,
    // which is 0.25 on a range of 0 to 10. For a choice the number counts as an item position, not
    // as an item's text.
    size_t start = 0;
    while (start < text.size() && std::iswspace(static_cast<wint_t>(text[start])))
        ++start;
    if (start < text.size() && text[start] == L'+')
        ++start;
    std::string narrow;
    for (size_t i = start; i < text.size() && text[i] > 0 && text[i] < 128; ++i)
        narrow.push_back(static_cast<char>(text[i]));
    float value = 0.0f;
    if (std::from_chars(narrow.data(), narrow.data() + narrow.size(), value).ec != std::errc())
        value = 0.0f;
    return RealToNormalized(value);
}

// --- fields -----------------------------------------------------------------

RawView MpParameter::getValueRaw(ParameterFieldType field, int voice)
{
    // Switches on the plain number so that the literal 2 can stand beside the named fields.
    switch (static_cast<int>(field))
    {
    case static_cast<int>(ParameterFieldType::Value):
    {
        // For a datatype of fixed size the caller gets a full-sized value in every case: a voice
        // that is not held, or whose bytes have the wrong length, reads as zero. Variable-size
        // values are returned as they are.
        const bool stored = voice >= 0 && voice < getVoiceCount();
        const std::string zero = zeroRawValue(datatype);
        if (isVariableSizeDatatype(datatype) || zero.empty())
            result_ = stored ? rawValues[static_cast<size_t>(voice)] : std::string();
        else
            result_ = stored && rawValues[static_cast<size_t>(voice)].size() == zero.size()
                          ? rawValues[static_cast<size_t>(voice)]
                          : zero;
        break;
    }
    case static_cast<int>(ParameterFieldType::ShortName):
    case 2:  // long name
        result_ = ToRaw4(name);
        break;
    case static_cast<int>(ParameterFieldType::MenuItems):
        result_ = datatype == DT_TEXT || datatype == DT_BLOB ? std::string()
                                                             : ToRaw4(std::wstring(L"Learn=1, UnLearn, Edit..."));
        break;
    case static_cast<int>(ParameterFieldType::MenuSelection):
        result_ = rawOf(int32_t{0});
        break;
    case static_cast<int>(ParameterFieldType::RangeMinimum):
    case static_cast<int>(ParameterFieldType::RangeMaximum):
    {
        const bool minimum = field == ParameterFieldType::RangeMinimum;
        const double bound = minimum ? rangeMinimum : rangeMaximum;
        if (datatype == DT_DOUBLE)
            result_ = rawOf(bound);
        else if (datatype == DT_BOOL)
            result_ = rawOf(static_cast<unsigned char>(minimum ? 0 : 1));
        else if (datatype == DT_FLOAT)
            result_ = rawOf(static_cast<float>(bound));
        else
            result_ = rawOf(minimum ? 0.0f : 1.0f);
        break;
    }
    case static_cast<int>(ParameterFieldType::EnumList):
    case static_cast<int>(ParameterFieldType::FileExtension):
        result_ = ToRaw4(enumList);
        break;
    case static_cast<int>(ParameterFieldType::Automation):
        result_ = rawOf(int32_t{midiController});
        break;
    case static_cast<int>(ParameterFieldType::AutomationSysex):
        result_ = ToRaw4(midiSysex);
        break;
    case static_cast<int>(ParameterFieldType::Default):
        result_ = defaultRaw;
        break;
    case static_cast<int>(ParameterFieldType::Grab):
        result_ = rawOf(static_cast<unsigned char>(grabbed ? 1 : 0));
        break;
    case static_cast<int>(ParameterFieldType::Normalized):
        result_ = rawOf(getNormalized());
        break;
    case static_cast<int>(ParameterFieldType::Hint):
        result_ = hint;
        break;
    default:
        result_.clear();
        break;
    }
    return RawView(result_.data(), result_.size());
}

bool MpParameter::setParameterRaw(ParameterFieldType field, int size, const void* data, int voice)
{
    // Copied before anything changes, so data may point into this parameter's own storage, such as
    // a view from getValueRaw, which the resize or a notified observer could overwrite.
    const std::string bytes = data && size > 0 ? std::string(static_cast<const char*>(data), static_cast<size_t>(size))
                                               : std::string();
    switch (field)
    {
    case ParameterFieldType::Value:
    {
        if (voice < 0 || voice >= kMaxVoices)
            return false;
        // Writing voice 7 of a one-voice parameter makes eight voices; voices 1 to 6 stay empty
        // strings until they are written.
        if (voice >= getVoiceCount())
            rawValues.resize(static_cast<size_t>(voice) + 1);
        std::string& stored = rawValues[static_cast<size_t>(voice)];
        // Equal bytes end the call without a notification, so an observer that writes back the
        // value it was just given does not start a loop.
        if (stored == bytes)
            return false;
        stored = bytes;
        controller->updateGuis(this, voice);
        return true;
    }
    case ParameterFieldType::Default:
        defaultRaw = bytes;
        return false;
    case ParameterFieldType::Grab:
    {
        const bool grab = !bytes.empty() && bytes[0] != 0;
        const bool changed = grab != grabbed;
        // Set before the calls below, since onGrabbedChanged works out its state from this flag.
        // That call is made even without a change, so an override has to filter repeats itself.
        grabbed = grab;
        if (changed)
            controller->updateGuis(this, ParameterFieldType::Grab, voice);
        onGrabbedChanged();
        return changed;
    }
    case ParameterFieldType::Normalized:
    {
        float n = 0.0f;
        if (bytes.size() >= sizeof(n))
            std::memcpy(&n, bytes.data(), sizeof(n));
        // Goes back through the virtual function, so a derived class sees the converted bytes as
        // an ordinary Value write. The result says whether those bytes differed, not whether n
        // did.
        const std::string raw = normalisedToRaw(n);
        return setParameterRaw(ParameterFieldType::Value, static_cast<int>(raw.size()), raw.data(), voice);
    }
    default:
        return false;
    }
}

// --- values from the engine ---------------------------------------------------

void MpParameter::updateFromDsp(int id, zmpi::hosting::my_input_stream& stream)
{
    if (id == kLearnMessage)
    {
        int32_t automation = -1;
        stream >> automation;
        midiController = automation;
        controller->updateGuis(this, ParameterFieldType::Automation, 0);
        return;
    }
    if (id != kValueMessage)
        return;

    unsigned char origin = 0;  // who changed it; the controller does not care
    int32_t voice = -1;
    // The rest of the message is a run of records, each a voice number, a byte count for datatypes
    // without a fixed size, and the bytes. A voice of -1 ends the run.
    stream >> origin >> voice;
    const int64_t fixedSize = static_cast<int64_t>(zeroRawValue(datatype).size());
    while (voice != -1)
    {
        if (voice < 0 || voice >= kMaxVoices)
            return;
        int64_t size = fixedSize;
        if (isVariableSizeDatatype(datatype) || fixedSize == 0)
        {
            int32_t counted = 0;
            stream >> counted;
            size = counted;
        }
        // The count is checked against what the stream still holds before memory is taken for it.
        // A bad record ends the whole message, because the start of the next one cannot be found;
        // records already read stay in force.
        if (size < 0 || size > stream.available())
            return;
        if (voice >= getVoiceCount())
            rawValues.resize(static_cast<size_t>(voice) + 1);
        std::string& stored = rawValues[static_cast<size_t>(voice)];
        stored.assign(static_cast<size_t>(size), '\0');
        if (size > 0)
            stream.Read(stored.data(), static_cast<unsigned>(size));
        // Unlike setParameterRaw, this notifies even when the bytes are the same as before.
        controller->updateGuis(this, voice);
        emulateMouseDown();
        // Reset first, so that a read that leaves voice untouched ends the loop instead of
        // repeating the last voice.
        voice = -1;
        stream >> voice;
    }
}

// --- emulated grab --------------------------------------------------------------

void MpParameter::emulateMouseDown()
{
    // Only the first value of a burst starts the timer and reports the grab; later ones just
    // refill the countdown. The test is <= 0 because a finished run leaves the countdown at -1.
    const int before = grabCountdown;
    grabCountdown = emulatedGrabTicks;
    if (before <= 0)
    {
        StartTimer(50);
        onGrabbedChanged();
    }
}

bool MpParameter::OnTimer()
{
    // From 4, four ticks bring the countdown to 0 and keep the timer running. The fifth finds 0,
    // reports the end of the grab and returns false.
    const int taken = grabCountdown;
    grabCountdown = taken - 1;
    if (taken <= 0)
        onGrabbedChanged();
    return taken > 0;
}

// --- concrete kinds ---------------------------------------------------------------

void MpParameter_private::updateProcessor(ParameterFieldType, int voice)
{
    controller->ParamToDsp(this, voice);
}

ZvParameter_vst3_hostControl::ZvParameter_vst3_hostControl(MpController* owner, int hostControlNumber)
    : MpParameter_private(owner)
{
    hostControl = hostControlNumber;
    name = GetHostControlName(hostControlNumber);
    datatype = GetHostControlDatatype(hostControlNumber);
    persistent = false;
    // Gives voice 0 a value from the start, so the override below has old bytes to put back when
    // the first write is refused.
    rawValues.push_back(zeroRawValue(datatype));
}

bool ZvParameter_vst3_hostControl::setParameterRaw(ParameterFieldType field, int size, const void* data, int voice)
{
    const bool isValue = field == ParameterFieldType::Value && voice >= 0 && voice < getVoiceCount();
    const std::string before = isValue ? rawValues[static_cast<size_t>(voice)] : std::string();
    if (!MpParameter_private::setParameterRaw(field, size, data, voice))
        return false;
    // Asked only after a real change has been stored. The put-back below names the base class's
    // version, so the controller is not asked again about the old value.
    if (controller->OnSetHostControl(hostControl, static_cast<int>(field), size, data, voice))
        return true;
    // Refused (a program that cannot be loaded): the value goes back, and
    // the observers that saw the new one see it again.
    if (isValue)
        MpParameter_private::setParameterRaw(field, static_cast<int>(before.size()), before.data(), voice);
    return false;
}

MpParameter_native::MpParameter_native(MpController* owner, bool isReversed)
    : MpParameter_base(owner), reversed(isReversed)
{
    rangeMaximum = 1.0;
}

void MpParameter_native::onGrabbedChanged()
{
    // Held and emulated grabs merge into one state: letting go of the control while the countdown
    // still runs reports nothing until OnTimer ends it.
    const bool state = isGrabbedOrEmulated();
    if (state == reportedGrab_)
        return;
    // Updated before the call, so that a nested call with the same state returns early.
    reportedGrab_ = state;
    controller->ParamGrabbed(this);
}

void MpParameter_native::updateProcessor(ParameterFieldType field, int)
{
    if (field != ParameterFieldType::Value && field != ParameterFieldType::Normalized)
        return;
    controller->ParamToDsp(this, 0);
    updateHostParameter();
}

float MpParameter_native::hostValue()
{
    const float n = getNormalized();
    // A reversed parameter at 0.25 shows the host 0.75.
    return reversed ? 1.0f - n : n;
}
