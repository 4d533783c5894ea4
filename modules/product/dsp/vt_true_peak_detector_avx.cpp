// The detector's cascade on eight intervals at a time; this file alone is
// built for AVX (see CMakeLists.txt), and runs only where the processor has
// it.

#include "modules/product/dsp/vt_true_peak_detector_lanes.h"

void VtTruePeakDetector::detectEight(const Kernels& kernels, Points& points, int start, const float* x, float* peaks,
                                     int n, float refineAbove)
{
    detect<8>(kernels, points, start, x, peaks, n, refineAbove);
}
