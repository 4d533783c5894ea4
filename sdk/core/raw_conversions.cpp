/*
 * Converts values between text and raw bytes, choosing the layout by datatype number. ParseToRaw
 * and RawToUtf8B are opposite directions over the same layouts, so a width changed in one must
 * change in the other. Raw numbers are in the machine's own byte order and carry no type or length
 * tag. Colors go one way only: colorHexToRaw validates the hex text, colorFromHexString turns it
 * into four linear floats, and RawToUtf8B gives empty text for them.
 */
#include "sdk/core/raw_conversions.h"

#include "sdk/core/plug_data_type.h"
#include "sdk/text/base64.h"
#include "sdk/text/c_number_text.h"
#include "sdk/text/unicode_conversion.h"

namespace
{
// The explicit length keeps zero bytes: int32_t 1 gives four bytes, three of them zero.
template <typename T>
std::string bytesOf(T value)
{
    return std::string(reinterpret_cast<const char*>(&value), sizeof(T));
}

template <typename T>
T readRaw(const void* data)
{
    T value;
    // Copied rather than cast, because raw bytes may sit at an address not aligned for T. The
    // caller has checked the size.
    std::memcpy(&value, data, sizeof(T));
    return value;
}

bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Expects a character that isHexDigit accepts; others fall through to the upper-case formula and
// give a meaningless number.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return c - 'A' + 10;
}

// sRGB decoding of k/255, rounded to six decimals.
constexpr float kSrgbToLinear[256] = {
    0.000000f, 0.000304f, 0.000607f, 0.000911f, 0.001214f, 0.001518f, 0.001821f, 0.002125f,
    0.002428f, 0.002732f, 0.003035f, 0.003347f, 0.003677f, 0.004025f, 0.004391f, 0.004777f,
    0.005182f, 0.005605f, 0.006049f, 0.006512f, 0.006995f, 0.007499f, 0.008023f, 0.008568f,
    0.009134f, 0.009721f, 0.010330f, 0.010960f, 0.011612f, 0.012286f, 0.012983f, 0.013702f,
    0.014444f, 0.015209f, 0.015996f, 0.016807f, 0.017642f, 0.018500f, 0.019382f, 0.020289f,
    0.021219f, 0.022174f, 0.023153f, 0.024158f, 0.025187f, 0.026241f, 0.027321f, 0.028426f,
    0.029557f, 0.030713f, 0.031896f, 0.033105f, 0.034340f, 0.035601f, 0.036889f, 0.038204f,
    0.039546f, 0.040915f, 0.042311f, 0.043735f, 0.045186f, 0.046665f, 0.048172f, 0.049707f,
    0.051269f, 0.052861f, 0.054480f, 0.056128f, 0.057805f, 0.059511f, 0.061246f, 0.063010f,
    0.064803f, 0.066626f, 0.068478f, 0.070360f, 0.072272f, 0.074214f, 0.076185f, 0.078187f,
    0.080220f, 0.082283f, 0.084376f, 0.086500f, 0.088656f, 0.090842f, 0.093059f, 0.095307f,
    0.097587f, 0.099899f, 0.102242f, 0.104616f, 0.107023f, 0.109462f, 0.111932f, 0.114435f,
    0.116971f, 0.119538f, 0.122139f, 0.124772f, 0.127438f, 0.130136f, 0.132868f, 0.135633f,
    0.138432f, 0.141263f, 0.144128f, 0.147027f, 0.149960f, 0.152926f, 0.155926f, 0.158961f,
    0.162029f, 0.165132f, 0.168269f, 0.171441f, 0.174647f, 0.177888f, 0.181164f, 0.184475f,
    0.187821f, 0.191202f, 0.194618f, 0.198069f, 0.201556f, 0.205079f, 0.208637f, 0.212231f,
    0.215861f, 0.219526f, 0.223228f, 0.226966f, 0.230740f, 0.234551f, 0.238398f, 0.242281f,
    0.246201f, 0.250158f, 0.254152f, 0.258183f, 0.262251f, 0.266356f, 0.270498f, 0.274677f,
    0.278894f, 0.283149f, 0.287441f, 0.291771f, 0.296138f, 0.300544f, 0.304987f, 0.309469f,
    0.313989f, 0.318547f, 0.323143f, 0.327778f, 0.332452f, 0.337164f, 0.341914f, 0.346704f,
    0.351533f, 0.356400f, 0.361307f, 0.366253f, 0.371238f, 0.376262f, 0.381326f, 0.386429f,
    0.391572f, 0.396755f, 0.401978f, 0.407240f, 0.412543f, 0.417885f, 0.423268f, 0.428690f,
    0.434154f, 0.439657f, 0.445201f, 0.450786f, 0.456411f, 0.462077f, 0.467784f, 0.473531f,
    0.479320f, 0.485150f, 0.491021f, 0.496933f, 0.502886f, 0.508881f, 0.514918f, 0.520996f,
    0.527115f, 0.533276f, 0.539479f, 0.545724f, 0.552011f, 0.558340f, 0.564712f, 0.571125f,
    0.577580f, 0.584078f, 0.590619f, 0.597202f, 0.603827f, 0.610496f, 0.617207f, 0.623960f,
    0.630757f, 0.637597f, 0.644480f, 0.651406f, 0.658375f, 0.665387f, 0.672443f, 0.679542f,
    0.686685f, 0.693872f, 0.701102f, 0.708376f, 0.715693f, 0.723055f, 0.730461f, 0.737910f,
    0.745404f, 0.752942f, 0.760525f, 0.768151f, 0.775822f, 0.783538f, 0.791298f, 0.799103f,
    0.806952f, 0.814847f, 0.822786f, 0.830770f, 0.838799f, 0.846873f, 0.854993f, 0.863157f,
    0.871367f, 0.879622f, 0.887923f, 0.896269f, 0.904661f, 0.913099f, 0.921582f, 0.930111f,
    0.938686f, 0.947307f, 0.955973f, 0.964686f, 0.973445f, 0.982251f, 0.991102f, 1.000000f,
};
} // namespace

std::string ParseToRaw(int datatype, const std::string& text, std::string_view hint)
{
    switch (datatype)
    {
    case DT_ENUM:
        // Two bytes, not four: the parsed number keeps its low 16 bits, so 65537 becomes 1.
        return bytesOf(static_cast<int16_t>(c_number_text::parseInt64(text.c_str())));
    case DT_TEXT:
    {
        const std::wstring wide = WbUnicodeConversions::Utf8ToWstring(text.data(), text.size());
        // The byte count is characters times sizeof(wchar_t), with no terminator.
        return std::string(reinterpret_cast<const char*>(wide.data()), wide.size() * sizeof(wchar_t));
    }
    case DT_DOUBLE:
        return bytesOf(c_number_text::parseDouble(text.c_str()));
    case DT_BOOL:
        // Compared with zero before narrowing, so 256 is true although its low byte is 0.
        return bytesOf(static_cast<uint8_t>(c_number_text::parseInt64(text.c_str()) != 0 ? 1 : 0));
    case DT_AUDIO:
    case DT_FLOAT:
        return bytesOf(static_cast<float>(c_number_text::parseDouble(text.c_str())));
    case DT_INT:
        return bytesOf(static_cast<int32_t>(c_number_text::parseInt64(text.c_str())));
    case DT_INT64:
        return bytesOf(static_cast<int64_t>(c_number_text::parseInt64(text.c_str())));
    case DT_BLOB:
    case DT_OBJECT:
        return Base64::decode(text);
    case DT_STRUCT:
        // Only the "color" hint gives a struct a raw form; any other hint yields an empty string,
        // as do datatypes without a case, such as DT_MIDI.
        return hint == "color" ? colorHexToRaw(text) : std::string{};
    case DT_STRING_UTF8:
        return text;
    default:
        return {};
    }
}

std::string ParseToRaw(int datatype, const std::wstring& text, std::string_view hint)
{
    // Wide text is already in the raw layout, so its characters are copied unchanged; other types
    // go through UTF-8 and the narrow overload.
    if (datatype == DT_TEXT)
        return std::string(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
    return ParseToRaw(datatype, FastUnicode::WStringToUtf8(text), hint);
}

std::string RawToUtf8B(int datatype, const void* data, size_t size)
{
    // Fixed-width values are read only when the raw holds the whole width.
    const auto fits = [&](size_t width) { return data != nullptr && size >= width; };

    switch (datatype)
    {
    // Three bytes read as DT_INT give empty text, not "0", which keeps a missing value apart from
    // a zero; of six bytes the first four are read.
    case DT_ENUM:
        return fits(2) ? c_number_text::formatInteger(readRaw<int16_t>(data)) : std::string{};
    case DT_TEXT:
        return FastUnicode::WStringToUtf8(static_cast<std::wstring>(RawView(data, size)));
    case DT_DOUBLE:
        return fits(8) ? c_number_text::formatGeneral(readRaw<double>(data), 6) : std::string{};
    case DT_AUDIO:
    case DT_FLOAT:
        return fits(4) ? c_number_text::formatGeneral(readRaw<float>(data), 6) : std::string{};
    case DT_BOOL:
        return fits(1) ? (*static_cast<const unsigned char*>(data) != 0 ? "1" : "0") : std::string{};
    case DT_INT:
        return fits(4) ? c_number_text::formatInteger(readRaw<int32_t>(data)) : std::string{};
    case DT_INT64:
        return fits(8) ? c_number_text::formatInteger(readRaw<int64_t>(data)) : std::string{};
    case DT_BLOB:
    case DT_OBJECT:
        return Base64::encode(static_cast<std::string>(RawView(data, size)));
    case DT_STRING_UTF8:
        return static_cast<std::string>(RawView(data, size));
    default:
        return {};
    }
}

// Accepts an optional #, then an optional 0x, then exactly six or eight hex digits, and returns
// four floats in the order r, g, b, a. Anything else gives an empty string, so a malformed color
// differs from black.
std::string colorHexToRaw(std::string_view text)
{
    if (text.empty())
        return {};
    if (text.front() == '#')
        text.remove_prefix(1);
    // Guards the two-character prefix test below; a lone # is empty by now.
    if (text.size() < 2)
        return {};
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        text.remove_prefix(2);
    if (text.size() != 6 && text.size() != 8)
        return {};
    // colorFromHexString stops silently at the first bad character, so without this loop 12G456
    // would come out as the number 0x12.
    for (const char c : text)
    {
        if (!isHexDigit(c))
            return {};
    }

    const auto color = zmpi::drawing::colorFromHexString(text);
    const float channels[4] = {color.r, color.g, color.b, color.a};
    return std::string(reinterpret_cast<const char*>(channels), sizeof(channels));
}

namespace zmpi::drawing
{
// Reads the digits as one number, AARRGGBB or RRGGBB. FF8000 takes r from table entry 255 (1.0), g
// from entry 128 (0.215861) and b from entry 0, with a at 1.0.
Color colorFromHexString(std::string_view text)
{
    // Leading zeros are skipped so that they don't count toward the eight digits that fit in 32
    // bits.
    size_t i = 0;
    while (i < text.size() && text[i] == '0')
        ++i;

    uint32_t v = 0;
    size_t digits = 0;
    for (; i < text.size() && isHexDigit(text[i]); ++i, ++digits)
    {
        if (digits == 8)
        {
            v = 0;  // more than 32 bits
            break;
        }
        v = (v << 4) | static_cast<uint32_t>(hexValue(text[i]));
    }

    Color color;
    color.r = kSrgbToLinear[(v >> 16) & 0xFF];
    color.g = kSrgbToLinear[(v >> 8) & 0xFF];
    color.b = kSrgbToLinear[v & 0xFF];
    // The text's length decides, not its value: FF0000 is opaque, while 00FF0000 has alpha 0.
    // Alpha bypasses the sRGB table, so 80 gives 128/255, about 0.502.
    color.a = text.size() < 7 ? 1.0f : static_cast<float>(v >> 24) * (1.0f / 255.0f);
    return color;
}
} // namespace zmpi::drawing
