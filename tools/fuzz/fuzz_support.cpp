/*
 * Provides the fuzz targets with a failure exit, scratch file handling and a comparison of two
 * presets. A mismatch travels upwards as text: raw bytes are judged first, then the first
 * differing field is put into words, and only a non-empty text ends the process. The scratch path
 * is the one piece of state kept between calls, and it is fixed on first use.
 */
#include "tools/fuzz/fuzz_support.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include <unistd.h>

namespace vt_fuzz
{
namespace fs = std::filesystem;

void broken(const std::string& what)
{
    std::fprintf(stderr, "fuzz property broken: %s\n", what.c_str());
    // Flushed before the abort, which need not write out buffered streams itself.
    std::fflush(stderr);
    std::abort();
}

const fs::path& scratchFolder()
{
    static const fs::path folder = [] {
        // The process id keeps fuzzers running side by side apart: process 4711 works in
        // "vt-fuzz-4711".
        const fs::path made = fs::temp_directory_path() / ("vt-fuzz-" + std::to_string(::getpid()));
        fs::create_directories(made);
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(scratchFolder(), ignored);
        });
        return made;
    }();
    return folder;
}

void writeFile(const fs::path& path, const uint8_t* data, size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    require(static_cast<bool>(out), "the scratch file can be written");
}

void writeFile(const fs::path& path, const std::string& text)
{
    writeFile(path, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

std::string readFile(const fs::path& path)
{
    // A file that cannot be opened reads as an empty string, the same as an empty file.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void clearFolder(const fs::path& folder)
{
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    // Unlike the removal, this throws on failure, and it makes missing parent folders too.
    fs::create_directories(folder);
}

namespace
{
template <typename T>
T numberOf(const std::string& raw)
{
    // Starts at zero, so a value shorter than T leaves its remaining bytes zero, and a longer one
    // is cut to T's size.
    T value{};
    std::memcpy(&value, raw.data(), std::min(raw.size(), sizeof(value)));
    return value;
}

// Six significant digits, as "%g" writes them.
bool closeAsWritten(double a, double b)
{
    // NaN compares unequal even to itself, so it has to be settled before the comparisons below.
    if (std::isnan(a) || std::isnan(b))
        return std::isnan(a) && std::isnan(b);
    // Two equal infinities must be caught here, as their difference is NaN and would fail the test
    // below.
    if (a == b)
        return true;
    // Rounding to six digits moves a value by at most 5e-6 of its size: 1.2345678 is written as
    // 1.23457, off by about 2.2e-6 where about 6.2e-6 is allowed.
    return std::fabs(a - b) <= 5e-6 * std::max(std::fabs(a), std::fabs(b));
}

bool sameRaw(int datatype, const std::string& a, const std::string& b, bool asWritten)
{
    // An empty value of a fixed-width datatype is no value: it is written as
    // nothing and reads back as that datatype's zero.
    if (a.empty() && (datatype == DT_AUDIO || !zeroRawValue(datatype).empty()))
        return true;
    // An audio-typed value is stored and written as a float.
    if (datatype == DT_AUDIO)
        datatype = DT_FLOAT;
    if (asWritten && datatype == DT_FLOAT && a.size() == 4 && b.size() == 4)
        return closeAsWritten(numberOf<float>(a), numberOf<float>(b));
    if (asWritten && datatype == DT_DOUBLE && a.size() == 8 && b.size() == 8)
        return closeAsWritten(numberOf<double>(a), numberOf<double>(b));
    // Reached by exact comparisons and by values of an unexpected size. Here 0.0 and -0.0 differ,
    // since their bytes do, though the comparison as written takes them as equal.
    if ((datatype == DT_FLOAT || datatype == DT_DOUBLE) && a.size() == b.size() && a != b)
    {
        // Every NaN is written as "nan" or "-nan".
        return datatype == DT_FLOAT ? std::isnan(numberOf<float>(a)) && std::isnan(numberOf<float>(b))
                                    : std::isnan(numberOf<double>(a)) && std::isnan(numberOf<double>(b));
    }
    return a == b;
}
} // namespace

std::string stateDifference(const DawPreset& a, const DawPreset& b, bool asWritten)
{
    if (a.name != b.name)
        return "name '" + a.name + "' against '" + b.name + "'";
    if (a.category != b.category)
        return "category '" + a.category + "' against '" + b.category + "'";
    for (const auto& [handle, x] : a.params)
    {
        const std::string where = "parameter " + std::to_string(handle) + ": ";
        const auto found = b.params.find(handle);
        if (found == b.params.end())
            return where + "missing from the second";
        const paramValue& y = found->second;
        if (x.dataType != y.dataType)
            return where + "datatype " + std::to_string(x.dataType) + " against " + std::to_string(y.dataType);
        if (x.MIDI != y.MIDI)
            return where + "MIDI " + std::to_string(x.MIDI) + " against " + std::to_string(y.MIDI);
        // Only voice 0 and the SysEx of a bound parameter are written.
        if (x.MIDI != -1 && x.MIDI_SYSEX != y.MIDI_SYSEX)
            return where + "SysEx differs";
        if (x.rawValues.empty() != y.rawValues.empty())
            return where + (x.rawValues.empty() ? "no value in the first" : "no value in the second");
        // The check above left both lists empty or both filled, so front() is valid on each.
        if (!x.rawValues.empty() && !sameRaw(x.dataType, x.rawValues.front(), y.rawValues.front(), asWritten))
            return where + "value of " + std::to_string(x.rawValues.front().size()) + " bytes against " +
                   std::to_string(y.rawValues.front().size());
    }
    // Shared handles were compared above, so only those missing from the first state are left to
    // find.
    for (const auto& [handle, y] : b.params)
        if (!a.params.count(handle))
            return "parameter " + std::to_string(handle) + ": missing from the first";
    return {};
}

void requireSameState(const DawPreset& a, const DawPreset& b, bool asWritten, const char* what)
{
    const std::string difference = stateDifference(a, b, asWritten);
    if (!difference.empty())
        broken(std::string(what) + " (" + difference + ")");
}
} // namespace vt_fuzz
