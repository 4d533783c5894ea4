#pragma once
// WAV files and runs of the harness for the probe tests.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include "sdk/wav/wav_file.h"
#include "tools/test_support/scoped_environment.h"
#include "tools/test_support/signals.h"
#include "tools/vt-probe/probe_harness.h"

namespace probe_test
{
using vt_test::TemporaryFolder;
using vt_test::tone;

// Channels of equal length written as a WAV file.
inline void writeWav(const std::string& path, double fs, const std::vector<std::vector<float>>& channels,
                     int bits = 32)
{
    std::vector<float> planar;
    for (const auto& c : channels)
        planar.insert(planar.end(), c.begin(), c.end());
    WavFile(static_cast<int32_t>(channels.size()), fs, std::move(planar)).write(path, bits);
}

// Runs the harness over the channels in blocks; returns the audio outputs.
inline std::vector<std::vector<float>> runHarness(vt_probe::ProbeHarness& probe,
                                                  const std::vector<std::vector<float>>& channels, int block,
                                                  std::vector<vt_probe::OutputChange>* changes = nullptr)
{
    const size_t frames = channels.empty() ? 0 : channels[0].size();
    std::vector<std::vector<float>> outputs(probe.audioOutputs().size(), std::vector<float>(frames));
    std::vector<const float*> in(channels.size());
    std::vector<float*> out(outputs.size());
    for (size_t at = 0; at < frames; at += static_cast<size_t>(block))
    {
        const int n = static_cast<int>(std::min<size_t>(static_cast<size_t>(block), frames - at));
        for (size_t c = 0; c < channels.size(); ++c)
            in[c] = channels[c].data() + at;
        for (size_t j = 0; j < outputs.size(); ++j)
            out[j] = outputs[j].data() + at;
        probe.process(in.data(), out.data(), n);
        if (changes)
        {
            auto taken = probe.takeChanges();
            changes->insert(changes->end(), taken.begin(), taken.end());
        }
    }
    return outputs;
}

// The last value an output pin of that name sent, as the CSV writes it.
inline std::string lastValue(const vt_probe::ProbeHarness& probe, const std::vector<vt_probe::OutputChange>& changes,
                             const std::string& pinName)
{
    std::string last;
    for (const auto& c : changes)
    {
        if (probe.pin(c.pin).name == pinName)
            last = vt_probe::formatValue(probe.pin(c.pin), c.bytes);
    }
    return last;
}
} // namespace probe_test
