#include "modules/sdk/waveshaper_base.h"

#include "modules/sdk/evaluator.h"
#include "sdk/text/c_number_text.h"
#include "sdk/text/conversion.h"

#include <algorithm>
#include <cmath>
#include <cwchar>
#include <string>

ZvWaveshaperBase::ZvWaveshaperBase(CurveJob::Fill fill, bool followsInputAlways)
    : job_(fill), followsInputAlways_(followsInputAlways)
{
}

float ZvWaveshaperBase::shape(const float* t, float input)
{
    const float a = input + 0.5f;
    // -0.0 and NaN take the first value.
    if (std::signbit(a) || std::isnan(a))
        return t[0];
    const float p = a * 512.0f;
    if (p >= 512.0f)
        return t[512];
    const auto i = static_cast<int32_t>(p);
    return t[i] + (t[i + 1] - t[i]) * (p - static_cast<float>(i));
}

int32_t ZvWaveshaperBase::open()
{
    int32_t handle = 0;
    int32_t needInitialise = 0;
    if (host)
    {
        host->getHandle(handle);
        wchar_t name[40];
        std::swprintf(name, 40, L"ZV waveshaper3 %x curve", static_cast<unsigned>(handle));
        void* shared = nullptr;
        if (host->allocateSharedMemory(name, &shared, -1.0f, kTableBytes, needInitialise) == 0 && shared)
            table_ = static_cast<float*>(shared);
        void* mode = nullptr;
        host->queryInterface(zmpi::MP_IID_HOST_RENDER_MODE, &mode);
        renderMode_.attach(static_cast<zmpi::IHostRenderMode*>(mode));
    }
    const int32_t result = MpBase2::open();
    setSubProcess(&ZvWaveshaperBase::subProcess);
    return result;
}

bool ZvWaveshaperBase::offline()
{
    return renderMode_ && renderMode_->isOfflineRendering();
}

void ZvWaveshaperBase::onSetPins()
{
    const bool followInput = followsInputAlways_ || signalIn.isUpdated();
    if (text.updated)
    {
        if (offline())
        {
            // One update carries the new shape of a static input.
            if (job_.computeNow(text.value, table_) && !followInput && !signalIn.isStreaming())
                signalOut.setStreaming(false, -1);
        }
        else
        {
            job_.request(text.value);
            // Kept awake until the curve is collected.
            setSleep(false);
        }
    }
    if (followInput)
        signalOut.setStreaming(signalIn.isStreaming(), -1);
    setSubProcess(&ZvWaveshaperBase::subProcess);
}

void ZvWaveshaperBase::collectCurve()
{
    if (job_.collect(table_) && !signalIn.isStreaming())
    {
        // One update carries the new shape of a static input.
        signalOut.setStreaming(false, blockPosition);
    }
    if (!job_.busy() && sleepMode == 0)
    {
        sleepMode = -1;
        resetSleepCounter();
        setSubProcess(&MpBase2::subProcessPreSleep);
    }
}

void ZvWaveshaperBase::subProcess(int32_t sampleFrames)
{
    collectCurve();
    const float* x = signalIn.getBuffer() + blockPosition;
    float* y = signalOut.getBuffer() + blockPosition;
    for (int32_t i = 0; i < sampleFrames; ++i)
        y[i] = shape(table_, x[i]);
}

namespace
{
// What a curve cannot give (NaN, an infinity, a value beyond float) is 0,
// as a formula that fails gives: nothing that is not finite reaches the audio.
void zeroWhatIsNotFinite(float* table)
{
    for (size_t k = 0; k < CurveJob::kPoints; ++k)
        if (!std::isfinite(table[k]))
            table[k] = 0.0f;
}
} // namespace

bool fillFormulaTable(const wchar_t* text, size_t length, bool tooLong, float* table)
{
    if (tooLong)
    {
        // Refused, as a formula that fails: zeros.
        std::fill(table, table + CurveJob::kPoints, 0.0f);
        return true;
    }
    Evaluator evaluator;
    evaluator.ClearAllVars();
    const std::string given = WStringToUtf8(std::wstring(text, length));
    const char* formula = given.empty() ? "0" : given.c_str();
    for (int i = 0; i < 513; ++i)
    {
        const double x = i * 0.01953125 - 5.0;
        evaluator.SetValue("x", &x);
        double result = 0.0;
        int assigned = 0;
        evaluator.Evaluate(formula, &result, &assigned);
        table[i] = static_cast<float>(result * 0.1);
    }
    zeroWhatIsNotFinite(table);
    return true;
}

namespace
{
// The number at the start of text[from, to), in the "C" convention; 0 for
// none, and for infinities and NaN, which would spoil the whole curve.
double numberIn(const std::wstring& text, size_t from, size_t to)
{
    if (from >= to || from >= text.size())
        return 0.0;
    const double v = c_number_text::parseDouble(text.substr(from, to - from).c_str());
    return std::isfinite(v) ? v : 0.0;
}

// A point's table position from its x in percent of the width.
float tablePosition(float xPercent)
{
    return xPercent * 512.0f * 0.01f;
}
} // namespace

bool ZvWaveshaper3Xp::FillLookupTable(const wchar_t* chars, size_t length, bool tooLong, float* table)
{
    if (tooLong)
        return false;
    constexpr int kPointCount = 11;
    float px[kPointCount];
    float py[kPointCount];
    int count = 0;
    std::wstring rest(chars, length);
    while (count < kPointCount && !rest.empty())
    {
        const size_t open = rest.find(L'(');
        const size_t comma = rest.find(L',');
        const size_t close = rest.find(L')');
        if (close == std::wstring::npos || close == 0)
            return false;
        const size_t xFrom = open == std::wstring::npos ? 0 : open + 1;
        const size_t xTo = comma < close ? comma : close;
        const double x = numberIn(rest, xFrom, xTo);
        const double y = comma < close ? numberIn(rest, comma + 1, close) : 0.0;
        // Percent of the width, and of the height from the top. A number
        // that overflows on the way counts as 0 too.
        px[count] = static_cast<float>(x * 10.0 + 50.0);
        py[count] = static_cast<float>(50.0 - y * 10.0);
        if (!std::isfinite(tablePosition(px[count])))
            px[count] = 50.0f;
        if (!std::isfinite(py[count]))
            py[count] = 50.0f;
        ++count;
        rest.erase(0, close + 1);
    }
    if (count == 0)
        return false;
    // Missing points repeat the last one: the curve holds its value to the end.
    for (int j = count; j < kPointCount; ++j)
    {
        px[j] = px[count - 1];
        py[j] = py[count - 1];
    }

    float c = 0.0f;
    float b = py[0];
    int a = 0;
    for (int i = 1; i < kPointCount; ++i)
    {
        const float e = tablePosition(px[i]);
        const int end = i == kPointCount - 1 ? 513 : e >= 512.0f ? 512 : e > 0.0f ? static_cast<int>(e) : 0;
        // A segment of no width holds its start value.
        const float slope = c != e ? ((py[i] - b) * 0.01f) / (c - e) : 0.0f;
        for (int k = a; k < end; ++k)
            table[k] = (0.5f - b / 100.0f) + (static_cast<float>(k) - c) * slope;
        a = std::max(a, end);
        c = e;
        b = py[i];
    }
    // Finite points far apart can still overflow a slope.
    zeroWhatIsNotFinite(table);
    return true;
}

ZvWaveshaper3Xp::ZvWaveshaper3Xp() : ZvWaveshaperBase(&ZvWaveshaper3Xp::FillLookupTable, true)
{
    initializePin(0, signalIn);
    initializePin(1, signalOut);
    initializePin(2, text);
}

ZvWaveshaper2Xp::ZvWaveshaper2Xp() : ZvWaveshaperBase(&fillFormulaTable, true)
{
    initializePin(0, text);
    initializePin(1, signalIn);
    initializePin(2, signalOut);
}

Waveshaper2b::Waveshaper2b() : ZvWaveshaperBase(&fillFormulaTable, false)
{
    initializePin(0, text);
    initializePin(1, signalIn);
    initializePin(2, signalOut);
}
