// Drawing of the two animations: an intensity per pixel, mapped onto a
// palette ramp from the panel's dark blue through the accent blue to a pale
// highlight; faint pixels become transparent.
#include "tools/gifgen/animations.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace gifgen
{
namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr int rampSize = 252; // indices 0..251; 252 is transparent

uint32_t mix(uint32_t a, uint32_t b, double t)
{
    uint32_t out = 0;
    for (int shift : {16, 8, 0})
    {
        const double ca = (a >> shift) & 0xff, cb = (b >> shift) & 0xff;
        out |= static_cast<uint32_t>(std::lround(ca + (cb - ca) * t)) << shift;
    }
    return out;
}

ColourTable palette()
{
    ColourTable table(256, 0);
    for (int i = 0; i < rampSize; ++i)
    {
        const double t = i / double(rampSize - 1);
        table[static_cast<size_t>(i)] = t < 0.6 ? mix(0x1b2433, 0x4782c8, t / 0.6) : mix(0x4782c8, 0xe8f8fd, (t - 0.6) / 0.4);
    }
    table[transparentIndex] = 0x000000;
    table[253] = 0x101418;
    table[254] = 0x4782c8;
    table[255] = 0xffffff;
    return table;
}

uint8_t indexFor(double intensity)
{
    if (intensity < 0.04)
        return transparentIndex;
    return static_cast<uint8_t>(std::lround(std::min(intensity, 1.0) * (rampSize - 1)));
}

File animation(int width, int height, int count, const std::function<double(double x, double y, double phase)>& light)
{
    File file;
    file.width = width;
    file.height = height;
    file.globalTable = palette();
    file.loop = true;
    for (int f = 0; f < count; ++f)
    {
        Frame frame;
        frame.width = width;
        frame.height = height;
        frame.transparentIndex = transparentIndex;
        if (f > 0)
            frame.localTable = file.globalTable;
        frame.indices.resize(static_cast<size_t>(width) * height);
        const double phase = f / double(count);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                frame.indices[static_cast<size_t>(y) * width + x] = indexFor(light(x + 0.5, y + 0.5, phase));
        file.frames.push_back(std::move(frame));
    }
    return file;
}

double gaussian(double d, double sigma)
{
    return std::exp(-d * d / (2.0 * sigma * sigma));
}
} // namespace

File knobAnimationFile()
{
    // A ring round the knob's centre where the value arc runs (the knob
    // shows the canvas point (102.5, 76) at its centre and 128 units across
    // its face); a bright head runs clockwise once per loop and leaves a
    // fading tail over most of a turn.
    return animation(205, 160, 150, [](double x, double y, double phase) {
        const double dx = x - 102.5, dy = y - 76.0;
        const double ring = gaussian(std::hypot(dx, dy) - 57.0, 2.2);
        const double angle = std::atan2(dy, dx);
        const double head = -pi / 2 + 2 * pi * phase;
        const double behind = std::fmod(std::fmod(head - angle, 2 * pi) + 2 * pi, 2 * pi);
        const double tail = behind < 1.4 * pi ? std::pow(1.0 - behind / (1.4 * pi), 2.0) : 0.0;
        return ring * (0.12 + 0.88 * tail);
    });
}

File sliderAnimationFile()
{
    // The track from x 16 to 306 with round ends; a pulse runs along it from
    // left to right, once per loop.
    return animation(322, 60, 151, [](double x, double y, double phase) {
        const double cx = std::clamp(x, 16.0, 306.0);
        const double track = gaussian(std::hypot(x - cx, y - 30.0), 2.5);
        const double head = 16.0 + 290.0 * phase;
        double pulse = 0.0;
        for (double wrap : {-290.0, 0.0, 290.0}) // seamless across the loop
            pulse = std::max(pulse, gaussian(cx - head - wrap, 18.0));
        return track * (0.12 + 0.88 * pulse);
    });
}
} // namespace gifgen
