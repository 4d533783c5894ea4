#include "sdk/dsp/butterworth.h"

#include <cmath>
#include <complex>

namespace Dsp::Butterworth::detail
{
namespace
{
using Complex = std::complex<double>;

constexpr double kPi = 3.14159265358979323846;
// Below this (about 0.05 Hz at 48 kHz) the poles of a Direct Form II cascade
// come so close to z = 1 that rounding could push one outside.
constexpr double kMinFrequency = 1e-6;
constexpr double kMaxFrequency = 0.4999;
// A band keeps at least this width so that its two edges differ.
constexpr double kMinWidth = 1e-9;

double clampFrequency(double f)
{
    if (!(f > kMinFrequency))  // NaN too
        return kMinFrequency;
    return f < kMaxFrequency ? f : kMaxFrequency;
}

// Prewarped analog frequency of a normalised digital one, for the bilinear
// transform s = (1 - z^-1) / (1 + z^-1).
double warp(double f)
{
    return std::tan(kPi * f);
}

// A zero at infinity in the s plane lands at z = -1.
struct Root
{
    Complex s;
    bool infinite = false;
};

Complex toDigital(const Root& r)
{
    if (r.infinite)
        return -1.0;
    return (1.0 + r.s) / (1.0 - r.s);
}

// One analog section: one or two poles and as many zeros.
struct AnalogSection
{
    int size = 2;
    Root poles[2];
    Root zeros[2];
};

// The section in the z plane, scaled to magnitude 1 at the reference
// frequency (cycles per sample).
Biquad toBiquad(const AnalogSection& a, double reference)
{
    Biquad q;
    if (a.size == 1)
    {
        const Complex p = toDigital(a.poles[0]);
        const Complex z = toDigital(a.zeros[0]);
        q.b0 = 1.0;
        q.b1 = -z.real();
        q.b2 = 0.0;
        q.a1 = -p.real();
        q.a2 = 0.0;
    }
    else
    {
        const Complex p1 = toDigital(a.poles[0]);
        const Complex p2 = toDigital(a.poles[1]);
        const Complex z1 = toDigital(a.zeros[0]);
        const Complex z2 = toDigital(a.zeros[1]);
        // Conjugate pairs or two real roots: the products are real.
        q.b0 = 1.0;
        q.b1 = -(z1 + z2).real();
        q.b2 = (z1 * z2).real();
        q.a1 = -(p1 + p2).real();
        q.a2 = (p1 * p2).real();
    }
    const double magnitude = std::abs(q.response(std::polar(1.0, 2.0 * kPi * reference)));
    if (magnitude > 0.0 && std::isfinite(magnitude))
    {
        const double scale = 1.0 / magnitude;
        q.b0 *= scale;
        q.b1 *= scale;
        q.b2 *= scale;
    }
    return q;
}

// Pole k of the order-N prototype on the unit circle, k < N / 2 in the upper
// half plane; the real pole -1 of an odd order is k = (N - 1) / 2.
Complex prototypePole(int order, int k)
{
    const double theta = kPi * (2.0 * k + 1.0) / (2.0 * order);
    return {-std::sin(theta), std::cos(theta)};
}

// The two roots of s^2 - b s + c for the band transforms.
void quadraticRoots(Complex b, double c, Complex& r1, Complex& r2)
{
    const Complex d = std::sqrt(b * b - 4.0 * c);
    r1 = (b + d) * 0.5;
    r2 = (b - d) * 0.5;
}

Root finite(Complex s)
{
    return {s, false};
}

const Root kInfinity{0.0, true};

// Prototype roots of the shelves: poles at radius b, zeros at radius a, with
// (a / b)^N the shelf gain and a b = 1 so that the corner sits at half the
// gain in dB.
struct ShelfRadii
{
    double zero;
    double pole;
};

ShelfRadii shelfRadii(int order, double gainDb)
{
    const double g = std::isfinite(gainDb) ? std::pow(10.0, gainDb / 20.0) : 1.0;
    const double r = std::pow(g, 1.0 / (2.0 * order));
    return {r, 1.0 / r};
}

// Low-pass style: each prototype root scaled by `map`, one section per
// conjugate pair plus a first-order one for odd orders.
template <typename PoleMap, typename ZeroMap>
int cornerDesign(int order, double reference, PoleMap poleOf, ZeroMap zeroOf, Biquad* out)
{
    int n = 0;
    for (int k = 0; k < order / 2; ++k)
    {
        const Complex p = prototypePole(order, k);
        AnalogSection a;
        a.poles[0] = poleOf(p);
        a.poles[1] = poleOf(std::conj(p));
        a.zeros[0] = zeroOf(p);
        a.zeros[1] = zeroOf(std::conj(p));
        out[n++] = toBiquad(a, reference);
    }
    if (order % 2 == 1)
    {
        AnalogSection a;
        a.size = 1;
        a.poles[0] = poleOf(Complex(-1.0, 0.0));
        a.zeros[0] = zeroOf(Complex(-1.0, 0.0));
        out[n++] = toBiquad(a, reference);
    }
    return n;
}

struct Band
{
    double w0;  // analog centre, geometric mean of the warped edges
    double bw;  // analog width, difference of the warped edges
    double f0;  // digital frequency of the analog centre
};

Band bandOf(double centre, double width)
{
    double f1 = centre - width * 0.5;
    double f2 = centre + width * 0.5;
    if (!(f2 > kMinFrequency))
        f2 = kMinFrequency;
    if (f2 > kMaxFrequency)
        f2 = kMaxFrequency;
    if (!(f1 > kMinFrequency * 0.5))
        f1 = kMinFrequency * 0.5;
    if (f1 > f2 - kMinWidth)
        f1 = f2 - kMinWidth;
    const double w1 = warp(f1);
    const double w2 = warp(f2);
    const double w0 = std::sqrt(w1 * w2);
    return {w0, w2 - w1, std::atan(w0) / kPi};
}

// Band transform s -> (s^2 + w0^2) / (B s) of prototype root r: the roots of
// s^2 - r B s + w0^2.
void bandRoots(const Band& band, Complex r, Complex& r1, Complex& r2)
{
    quadraticRoots(r * band.bw, band.w0 * band.w0, r1, r2);
}

// Band-stop transform s -> B s / (s^2 + w0^2): the roots of
// s^2 - (B / r) s + w0^2.
void stopRoots(const Band& band, Complex r, Complex& r1, Complex& r2)
{
    quadraticRoots(band.bw / r, band.w0 * band.w0, r1, r2);
}

// Band designs: each conjugate pair of prototype poles gives two sections,
// the real pole of an odd order one. `polesOf` and `zerosOf` map a prototype
// root to its two band roots.
template <typename PoleRoots, typename ZeroRoots>
int bandDesign(int order, double reference, PoleRoots polesOf, ZeroRoots zerosOf, Biquad* out)
{
    int n = 0;
    for (int k = 0; k < order / 2; ++k)
    {
        const Complex p = prototypePole(order, k);
        Root poles[2];
        Root zeros[2];
        polesOf(p, poles[0], poles[1]);
        zerosOf(p, zeros[0], zeros[1]);
        for (int i = 0; i < 2; ++i)
        {
            AnalogSection a;
            a.poles[0] = poles[i];
            a.poles[1] = finite(std::conj(poles[i].s));
            a.zeros[0] = zeros[i];
            a.zeros[1] = zeros[i].infinite ? zeros[i] : finite(std::conj(zeros[i].s));
            out[n++] = toBiquad(a, reference);
        }
    }
    if (order % 2 == 1)
    {
        AnalogSection a;
        polesOf(Complex(-1.0, 0.0), a.poles[0], a.poles[1]);
        zerosOf(Complex(-1.0, 0.0), a.zeros[0], a.zeros[1]);
        out[n++] = toBiquad(a, reference);
    }
    return n;
}
} // namespace

int clampOrder(int order, int maxOrder)
{
    if (order < 1)
        return 1;
    return order > maxOrder ? maxOrder : order;
}

int designLowPass(int order, double cutoff, Biquad* out)
{
    const double wc = warp(clampFrequency(cutoff));
    return cornerDesign(
        order, 0.0, [wc](Complex p) { return finite(p * wc); }, [](Complex) { return kInfinity; }, out);
}

int designHighPass(int order, double cutoff, Biquad* out)
{
    const double wc = warp(clampFrequency(cutoff));
    return cornerDesign(
        order, 0.5, [wc](Complex p) { return finite(wc / p); }, [](Complex) { return finite(0.0); }, out);
}

int designBandPass(int order, double centre, double width, Biquad* out)
{
    const Band band = bandOf(centre, width);
    return bandDesign(
        order, band.f0,
        [&band](Complex p, Root& a, Root& b) {
            Complex r1, r2;
            bandRoots(band, p, r1, r2);
            a = finite(r1);
            b = finite(r2);
        },
        // One zero at DC and one at Nyquist per section.
        [](Complex, Root& a, Root& b) {
            a = finite(0.0);
            b = kInfinity;
        },
        out);
}

int designBandStop(int order, double centre, double width, Biquad* out)
{
    const Band band = bandOf(centre, width);
    return bandDesign(
        order, 0.0,
        [&band](Complex p, Root& a, Root& b) {
            Complex r1, r2;
            stopRoots(band, p, r1, r2);
            a = finite(r1);
            b = finite(r2);
        },
        // A notch pair at the centre per section.
        [&band](Complex, Root& a, Root& b) {
            a = finite(Complex(0.0, band.w0));
            b = finite(Complex(0.0, -band.w0));
        },
        out);
}

int designLowShelf(int order, double cutoff, double gainDb, Biquad* out)
{
    const double wc = warp(clampFrequency(cutoff));
    const ShelfRadii r = shelfRadii(order, gainDb);
    return cornerDesign(
        order, 0.5, [wc, r](Complex p) { return finite(p * (wc * r.pole)); },
        [wc, r](Complex p) { return finite(p * (wc * r.zero)); }, out);
}

int designHighShelf(int order, double cutoff, double gainDb, Biquad* out)
{
    const double wc = warp(clampFrequency(cutoff));
    const ShelfRadii r = shelfRadii(order, gainDb);
    return cornerDesign(
        order, 0.0, [wc, r](Complex p) { return finite(wc / (p * r.pole)); },
        [wc, r](Complex p) { return finite(wc / (p * r.zero)); }, out);
}

int designBandShelf(int order, double centre, double width, double gainDb, Biquad* out)
{
    const Band band = bandOf(centre, width);
    const ShelfRadii r = shelfRadii(order, gainDb);
    const auto rootsAt = [&band](double radius) {
        return [&band, radius](Complex p, Root& a, Root& b) {
            Complex r1, r2;
            bandRoots(band, p * radius, r1, r2);
            a = finite(r1);
            b = finite(r2);
        };
    };
    return bandDesign(order, 0.0, rootsAt(r.pole), rootsAt(r.zero), out);
}
} // namespace Dsp::Butterworth::detail
