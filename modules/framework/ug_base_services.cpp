// What a module offers its subclasses beside signal flow: names, messages
// toward the GUI and pin defaults from it, shared tables and memory, CPU
// accounting and the debug record.

#include <cmath>
#include <cstdlib>
#include <cxxabi.h>
#include <limits>
#include <mutex>
#include <typeinfo>

#include "engine/ug_debug_info.h"
#include "engine/zv_audio_master.h"
#include "engine/zv_shell_dsp.h"
#include "modules/framework/ug_base.h"
#include "sdk/queue/streams.h"
#include "sdk/text/conversion.h"
#include "sdk/text/unicode_conversion.h"

namespace
{
constexpr int32_t kSetDefaultMessage = id_to_long("setd");
constexpr int kMaxDepth = 256;

std::wstring className(const ug_base& module)
{
    const char* mangled = typeid(module).name();
    int status = 0;
    char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::wstring name = FastUnicode::Utf8ToWstring(status == 0 && demangled ? demangled : mangled);
    std::free(demangled);
    return name;
}

// Values too small for a normal float would be slow to compute with.
float flushDenormal(float v)
{
    return std::fabs(v) < std::numeric_limits<float>::min() ? 0.0f : v;
}

// The reciprocal, refined by one Newton step.
float reciprocal(double sum)
{
    const auto s = static_cast<float>(sum);
    float r = 1.0f / s;
    r = r * (2.0f - s * r);
    return r;
}

void scaleToUnitSum(float* taps, int count)
{
    double sum = 0.0;
    for (int i = 0; i < count; ++i)
        sum += taps[i];
    const float factor = reciprocal(sum);
    for (int i = 0; i < count; ++i)
        taps[i] = flushDenormal(taps[i] * factor);
}

// A Hann-squared window over a sinc that spans four samples on each side,
// at 32 sub-sample phases of 8 taps, and the next sample's phase 0.
void fillInterpolationTable(float* table, int size)
{
    const double pi = 3.14159265358979323846;
    auto w = [pi](double x) {
        const double window = std::cos(pi * x / 256.0);
        const double a = pi * x / 32.0;
        return window * window * std::sin(a) / a;
    };
    constexpr int phases = ug_base::kInterpolationPhases;
    constexpr int taps = ug_base::kInterpolationTaps;
    for (int i = 0; i < size; ++i)
        table[i] = 0.0f;
    for (int p = 0; p < phases; ++p)
    {
        for (int k = 0; k < taps; ++k)
        {
            const int x = p + 96 - 32 * k;
            table[taps * p + k] = x == 0 ? 1.0f : static_cast<float>(w(x));
        }
    }
    table[3] = 1.0f;

    float* last = table + phases * taps;
    last[0] = 0.0f;
    last[1] = table[0];
    last[2] = table[1];
    last[3] = table[2];
    last[4] = 1.0f;
    last[5] = table[4];
    last[6] = table[5];
    last[7] = table[6];
    last[8] = table[7];

    for (int p = 0; p < phases; ++p)
        scaleToUnitSum(table + taps * p, taps);
    scaleToUnitSum(last, taps);
    last[8] = flushDenormal(last[8]);
}
} // namespace

const std::wstring* ug_base::describedName() const
{
    if (!moduleInfo)
        return nullptr;
    return moduleInfo->GetName().empty() ? &moduleInfo->UniqueId() : &moduleInfo->GetName();
}

std::wstring ug_base::DisplayName() const
{
    if (const std::wstring* name = describedName())
        return *name;
    return className(*this);
}

std::wstring ug_base::DebugModuleName(bool withHandle) const
{
    std::wstring name = DisplayName();
    if (withHandle)
        name += L"[" + IntToString(handle) + L"]";
    return name;
}

std::wstring ug_base::GetFullPath() const
{
    std::vector<const ug_base*> chain;
    for (const ug_base* m = this; m && static_cast<int>(chain.size()) < kMaxDepth; m = m->ContainerModule())
    {
        if (!chain.empty() && chain.back() == m)
            break;
        chain.push_back(m);
    }
    std::wstring path;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        path += (*it)->DisplayName() + L"/";
    return path;
}

ZvAudioMaster* ug_base::AudioMaster2() const
{
    return dynamic_cast<ZvAudioMaster*>(OutermostAudioMaster());
}

void ug_base::message(std::wstring_view text, int value)
{
    ZvAudioMaster* master = AudioMaster2();
    if (!master)
        return;
    const std::wstring* name = describedName();
    if (!name)
    {
        // Demangling allocates: done at open, or here before it.
        if (className_.empty())
            className_ = className(*this);
        name = &className_;
    }
    master->ugmessage({*name, L" : ", text}, value);
}

void ug_base::OnUiMsg(int messageId, zmpi::hosting::my_input_stream& stream)
{
    if (sleeping && (flags & MF_SUSPENDED) == 0)
        Wake();
    OnUiNotify2(messageId, stream);
}

void ug_base::OnUiNotify2(int messageId, zmpi::hosting::my_input_stream& stream)
{
    if (messageId != kSetDefaultMessage)
        return;
    // A record too short for its index and count says nothing.
    if (stream.available() < 8)
        return;
    int32_t plugIndex = -1;
    int32_t count = 0;
    stream >> plugIndex >> count;
    // The count comes from the other side: it must fit what the record holds.
    if (count < 0 || static_cast<int64_t>(count) * static_cast<int64_t>(sizeof(wchar_t)) > stream.available())
        return;
    // The wide text is read into the room opening set aside and turned into
    // UTF-8 where it lies, so that no text is made on the audio thread.
    const size_t bytes = static_cast<size_t>(count) * sizeof(wchar_t);
    defaultText_.resize(bytes);
    if (bytes > 0)
        stream.Read(defaultText_.data(), static_cast<unsigned>(bytes));
    defaultText_.resize(FastUnicode::WideUnitsToUtf8InPlace(defaultText_.data(), static_cast<size_t>(count)));
    UPlug* p = GetPlug(plugIndex);
    if (!p)
        return;
    // This shell keeps no map of changed defaults (its accessor is read-only).
    p->SetDefault2(defaultText_);
}

void ug_base::CreateSharedLookup2(const std::wstring& name, ULookup*& table, int sampleRate, size_t size,
                                  bool create, SharedLookupScope scope)
{
    LookupTable* found = nullptr;
    if (audioMaster)
        audioMaster->ugCreateSharedLookup(name, &found, sampleRate, size, false, create, scope);
    table = dynamic_cast<ULookup*>(found);
}

void ug_base::CreateSharedLookup2(const std::wstring& name, ULookup_Integer*& table, int sampleRate, size_t size,
                                  bool create, SharedLookupScope scope)
{
    LookupTable* found = nullptr;
    if (audioMaster)
        audioMaster->ugCreateSharedLookup(name, &found, sampleRate, size, true, create, scope);
    table = dynamic_cast<ULookup_Integer*>(found);
}

int ug_base::allocateSharedMemory(const wchar_t* name, void** memory, float sampleRate, int sizeInBytes,
                                  int& needInitialise, SharedLookupScope scope)
{
    if (memory)
        *memory = nullptr;
    needInitialise = 0;
    if (!memory || !name)
        return -1;

    const int64_t entries = (static_cast<int64_t>(sizeInBytes) + 3) / 4;
    ULookup* table = nullptr;
    CreateSharedLookup2(name, table, static_cast<int>(sampleRate), entries > 0 ? static_cast<size_t>(entries) : 0,
                        sizeInBytes > 0, scope);
    // A table made earlier with fewer entries would be overrun.
    if (!table || table->size < entries)
        return -1;

    // Test and mark together, so that exactly one caller fills the table.
    std::lock_guard<std::mutex> guard(sharedLookupLock());
    needInitialise = table->initialised ? 0 : 1;
    table->initialised = true;
    *memory = table->values;
    return 0;
}

float* ug_base::GetInterpolationtable()
{
    ULookup* table = nullptr;
    CreateSharedLookup2(L"Sine-C Interpolation", table, -1, kInterpolationTableSize, true, SLS_ALL_MODULES);
    if (!table || table->size < kInterpolationTableSize)
        return nullptr;

    // Filled once per process, under the lock the shared tables share.
    std::lock_guard<std::mutex> guard(sharedLookupLock());
    if (!table->initialised)
    {
        fillInterpolationTable(table->GetBlock(), table->size);
        table->initialised = true;
    }
    m_shared_interpolation_table = table->GetBlock();
    return m_shared_interpolation_table;
}

void ug_base::SumCpu(float /*measurement*/)
{
    if (cpuPeak == 0.0f && cpuTotal == 0.0f)
        return;
    if (cpuParent)
        cpuParent->cpuTotal += cpuTotal;
    if (debugProbe)
    {
        if (UgDebugInfo* first = cloneOf ? cloneOf->debugProbe : nullptr)
        {
            first->total += cpuTotal;
            if (cpuPeak > first->peak)
                first->peak = cpuPeak;
        }
    }
    cpuPeak = 0.0f;
    cpuTotal = 0.0f;
}

void ug_base::AttachDebugger()
{
    if (!parentContainer)
    {
        if (auto* inner = dynamic_cast<IInnerAudioMaster*>(audioMaster))
        {
            if (ug_base* oversampler = inner->ownerModule(); oversampler && oversampler != this)
            {
                oversampler->AttachDebugger();
                return;
            }
        }
    }
    int clones = 0;
    for (ug_base* m = this; m && clones < (1 << 20); m = m->NextClone(), ++clones)
    {
        const bool first = m->CloneOf() == m;
        if (first && m->debugProbe)
        {
            // The audio master lists this probe: start it afresh in place.
            m->debugProbe->total = 0.0f;
            m->debugProbe->peak = 0.0f;
            continue;
        }
        delete m->debugProbe;
        m->debugProbe = new UgDebugInfo(m);
        if (first && m->audioMaster)
            m->audioMaster->RegisterModuleDebugger(m->debugProbe);
    }
}

ug_base* CUGLookupList::Lookup2(ug_base* module) const
{
    const auto it = map_.find(module);
    return it == map_.end() ? module : it->second;
}

ug_base* CUGLookupList::LookupPolyphonic(ug_base* module) const
{
    const auto it = map_.find(module);
    if (it != map_.end())
        return it->second;
    return module && (module->flags & MF_POLYPHONIC) ? nullptr : module;
}
