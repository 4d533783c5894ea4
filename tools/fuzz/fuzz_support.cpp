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
    std::fflush(stderr);
    std::abort();
}

const fs::path& scratchFolder()
{
    static const fs::path folder = [] {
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
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void clearFolder(const fs::path& folder)
{
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    fs::create_directories(folder);
}

namespace
{
template <typename T>
T numberOf(const std::string& raw)
{
    T value{};
    std::memcpy(&value, raw.data(), std::min(raw.size(), sizeof(value)));
    return value;
}

// Six significant digits, as "%g" writes them.
bool closeAsWritten(double a, double b)
{
    if (std::isnan(a) || std::isnan(b))
        return std::isnan(a) && std::isnan(b);
    if (a == b)
        return true;
    return std::fabs(a - b) <= 5e-6 * std::max(std::fabs(a), std::fabs(b));
}

bool sameRaw(int datatype, const std::string& a, const std::string& b, bool asWritten)
{
    if (asWritten && datatype == DT_FLOAT && a.size() == 4 && b.size() == 4)
        return closeAsWritten(numberOf<float>(a), numberOf<float>(b));
    if (asWritten && datatype == DT_DOUBLE && a.size() == 8 && b.size() == 8)
        return closeAsWritten(numberOf<double>(a), numberOf<double>(b));
    if ((datatype == DT_FLOAT || datatype == DT_DOUBLE) && a.size() == b.size() && a != b)
    {
        // Every NaN is written as "nan" or "-nan".
        return datatype == DT_FLOAT ? std::isnan(numberOf<float>(a)) && std::isnan(numberOf<float>(b))
                                    : std::isnan(numberOf<double>(a)) && std::isnan(numberOf<double>(b));
    }
    return a == b;
}
} // namespace

bool sameState(const DawPreset& a, const DawPreset& b, bool asWritten)
{
    if (a.name != b.name || a.category != b.category || a.params.size() != b.params.size())
        return false;
    for (auto i = a.params.begin(), j = b.params.begin(); i != a.params.end(); ++i, ++j)
    {
        const paramValue& x = i->second;
        const paramValue& y = j->second;
        if (i->first != j->first || x.dataType != y.dataType || x.MIDI != y.MIDI)
            return false;
        // Only voice 0 and the SysEx of a bound parameter are written.
        if (x.MIDI != -1 && x.MIDI_SYSEX != y.MIDI_SYSEX)
            return false;
        if (x.rawValues.empty() != y.rawValues.empty())
            return false;
        if (!x.rawValues.empty() && !sameRaw(x.dataType, x.rawValues.front(), y.rawValues.front(), asWritten))
            return false;
    }
    return true;
}
} // namespace vt_fuzz
