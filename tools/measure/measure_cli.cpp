/*
 * Turns the arguments into one measuring run and prints the results as text lines. The arguments
 * are checked first, and bad ones end the run with the usage line and code 2. The file is then
 * measured in full before any result is printed; the latency against a reference comes last. A
 * failure in either step ends as one line on `err` and code 1.
 */
#include "tools/measure/measure_cli.h"

#include <cmath>
#include <iomanip>
#include <ostream>
#include <sstream>
#include <stdexcept>

#include "tools/audio/latency.h"
#include "tools/audio/measurement.h"

namespace vt_measure
{
namespace
{
constexpr const char* kUsage = "usage: vt-measure FILE.wav [--reference IN.wav]";

std::string level(double db)
{
    // Infinite levels get fixed words; finite ones get two decimals, so -14.256 becomes "-14.26".
    if (std::isinf(db))
        return db < 0 ? "-inf" : "inf";
    std::ostringstream s;
    s << std::fixed << std::setprecision(2) << db;
    return s.str();
}
} // namespace

int runMeasure(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    std::string file, reference;
    for (size_t i = 0; i < args.size(); ++i)
    {
        // A trailing --reference with no value falls through to the usage error, as do unknown
        // options and a second file name. If --reference is repeated, the last one counts.
        if (args[i] == "--reference" && i + 1 < args.size())
            reference = args[++i];
        else if (file.empty() && !args[i].empty() && args[i][0] != '-')
            file = args[i];
        else
        {
            err << kUsage << "\n";
            return 2;
        }
    }
    if (file.empty())
    {
        err << kUsage << "\n";
        return 2;
    }
    try
    {
        Measurement m;
        try
        {
            m = measureFile(file);
        }
        catch (const std::runtime_error& e)
        {
            // Adds the file's name to the message; the outer handler prints it.
            throw std::runtime_error("cannot measure '" + file + "': " + e.what());
        }
        out << "LUFS-I: " << level(m.integratedLufs) << " LUFS\n"
            << "LRA: " << level(m.loudnessRange) << " LU\n"
            << "sample peak: " << level(m.samplePeakDb) << " dBFS\n"
            << "true peak 4x: " << level(m.truePeak4xDb) << " dBTP\n"
            << "true peak 16x: " << level(m.truePeak16xDb) << " dBTP\n";
        if (!reference.empty())
        {
            // The loudness lines are already out by now, so an error here follows them and still
            // gives code 1.
            const int lag = fileLatency(reference, file);
            if (lag < 0)
                out << "latency: none (silent output)\n";
            else
                out << "latency: " << lag << " samples\n";
        }
        return 0;
    }
    catch (const std::exception& e)
    {
        err << "vt-measure: " << e.what() << "\n";
        return 1;
    }
}
} // namespace vt_measure
