#include "modules/builtin/ug_wave_player.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <iostream>
#include <thread>

#include "engine/module_factory.h"
#include "engine/zv_shell_dsp.h"
#include "modules/link_anchors.h"
#include "sdk/text/conversion.h"

namespace
{
[[maybe_unused]] const bool registered = ModuleFactory_RegisterModule(
    L"Wave Player", 522, 323, nullptr, &ug_wave_player::CreateObject, CF_STRUCTURE_VIEW);

constexpr uint32_t kOneFrame = 1u << 24;

// Names are looked up inside the plug-in's data folder only.
bool staysInside(const std::wstring& name)
{
    if (name.empty() || name[0] == L'/' || name[0] == L'\\' || (name.size() > 1 && name[1] == L':'))
        return false;
    size_t from = 0;
    while (from <= name.size())
    {
        const size_t cut = name.find_first_of(L"/\\", from);
        const size_t to = cut == std::wstring::npos ? name.size() : cut;
        if (name.compare(from, to - from, L"..") == 0 && to - from == 2)
            return false;
        from = to + 1;
    }
    return true;
}
} // namespace

void zv_static_library_init_ug_wave_player() {}

ug_wave_player::~ug_wave_player()
{
    reader_.stop();
}

void ug_wave_player::ListInterface2(std::vector<InterfaceObject*>& pins)
{
    ListPin(pins, nullptr, L"Gate", DR_IN, DT_AUDIO, L"10", L"", IO_POLYPHONIC_ACTIVE, L"Triggers wave file playback",
            &gate_);
    ListPin(pins, nullptr, L"Pitch Shift", DR_IN, DT_AUDIO, L"5", L"100, 0, 10, 0", IO_POLYPHONIC_ACTIVE,
            L"1 Volt per Octave, 5V = Original Pitch", &pitch_);
    ListPin(pins, nullptr, L"Left Out", DR_OUT, DT_AUDIO, L"", L"", 0, L"", &left_);
    ListPin(pins, nullptr, L"Right Out", DR_OUT, DT_AUDIO, L"", L"", 0, L"", &right_);
    ListPin(pins, &fileName_, L"File Name", DR_IN, DT_TEXT, L"Wavefile", L"wav", IO_FILENAME,
            L"Enter the .WAV filename.  Check the menu 'Audio - Preferences' for the default directory.");
}

int ug_wave_player::Open()
{
    table_ = GetInterpolationtable();
    GetPlug(LeftOut)->TransmitState(m_clock, ST_ONE_OFF);
    GetPlug(RightOut)->TransmitState(m_clock, ST_ONE_OFF);
    ug_base::Open();
    if (!head_)
        head_ = std::make_unique<Run>();
    if (!runs_)
        runs_ = std::make_unique<Run[]>(kRuns);
    reader_.start([this] { return poll(); });
    return 0;
}

void ug_wave_player::Close()
{
    reader_.stop();
    ug_base::Close();
}

int32_t ug_wave_player::calc_increment(float v) const
{
    const float engineRate = getSampleRate();
    const float r = fileRate_ * (std::exp2f(10.0f * v - 5.0f) * 16777216.0f) / engineRate;
    if (!(r >= 0.0f))
        return 0; // NaN: the playback holds
    if (r >= 2147483647.0f)
        return 2147483647;
    return static_cast<int32_t>(r);
}

void ug_wave_player::stopOutputs(int64_t time)
{
    GetPlug(LeftOut)->TransmitState(time, ST_STOP);
    GetPlug(RightOut)->TransmitState(time, ST_STOP);
}

void ug_wave_player::onSetPin(int64_t time, UPlug* plug, state_type state)
{
    switch (plug->plugIndex)
    {
    case Gate:
        gateMode_ = state == ST_RUN ? 2 : 1;
        if (ready_ || loading_)
            SET_PROCESS_FUNC(&ug_wave_player::sub_process_file);
        else
        {
            SET_PROCESS_FUNC(&ug_wave_player::sub_process_file_silence);
            stopOutputs(time);
        }
        break;
    case PitchShift:
        pitchState_ = state;
        if (ready_)
            increment_ = calc_increment(pitch_[getBlockPosition()]);
        break;
    case FileName:
    {
        const size_t length = std::min(fileName_.size(), kMaxNameChars);
        if (length == loadedLength_ && std::equal(loadedName_.begin(), loadedName_.begin() + length, fileName_.begin()))
            return;
        messageSent_ = false;
        ResetStaticOutput();
        open_file();
        SET_PROCESS_FUNC(&ug_wave_player::sub_process_file);
        play_ = &ug_wave_player::sub_process_file_silence;
        break;
    }
    default:
        break;
    }
}

void ug_wave_player::open_file()
{
    // Nothing of the old file is read from here on.
    releaseRun();
    ready_ = false;
    startPending_ = false;
    loading_ = true;
    const size_t length = std::min(fileName_.size(), kMaxNameChars);
    for (size_t i = 0; i < length; ++i)
        requestedName_[i].store(fileName_[i], std::memory_order_relaxed);
    requestedLength_.store(length, std::memory_order_relaxed);
    std::copy_n(fileName_.begin(), length, loadedName_.begin());
    loadedLength_ = length;
    loadRequest_.fetch_add(1, std::memory_order_release);
}

void ug_wave_player::takeReaderNews()
{
    if (loading_ && loadDone_.load(std::memory_order_acquire) == loadRequest_.load(std::memory_order_relaxed))
    {
        loading_ = false;
        const int64_t now = AudioMaster()->BlockStartClock() + getBlockPosition();
        switch (result_)
        {
        case Loaded:
            ready_ = true;
            channels_ = resultChannels_;
            fileRate_ = static_cast<float>(resultRate_);
            increment_ = calc_increment(pitch_[getBlockPosition()]);
            if (startPending_)
            {
                startPending_ = false;
                retrigger_sample(now);
            }
            break;
        case CannotOpen:
            if (voiceNumber <= 1 && !messageSent_)
            {
                message(std::wstring_view(failureText_.data(), failureLength_));
                messageSent_ = true;
            }
            SET_PROCESS_FUNC(&ug_wave_player::sub_process_file_silence);
            stopOutputs(now);
            break;
        case Multichannel:
            message(std::wstring_view(failureText_.data(), failureLength_));
            SET_PROCESS_FUNC(&ug_wave_player::sub_process_file_silence);
            stopOutputs(now);
            break;
        default: // no file: silence, nothing said
            break;
        }
    }
    if (!ready_)
        return;
    // Runs read for an earlier start or file are no use now.
    const uint32_t load = loadRequest_.load(std::memory_order_relaxed);
    const uint32_t start = startRequest_.load(std::memory_order_relaxed);
    uint32_t c = consumed_.load(std::memory_order_relaxed);
    const uint32_t p = published_.load(std::memory_order_acquire);
    while (c != p && (runs_[c % kRuns].load != load || runs_[c % kRuns].start != start))
        ++c;
    consumed_.store(c, std::memory_order_release);
}

void ug_wave_player::releaseRun()
{
    if (!holdingRun_)
        return;
    holdingRun_ = false;
    consumed_.store(consumed_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
}

bool ug_wave_player::nextRun()
{
    releaseRun();
    const uint32_t p = published_.load(std::memory_order_acquire);
    const uint32_t load = loadRequest_.load(std::memory_order_relaxed);
    const uint32_t start = startRequest_.load(std::memory_order_relaxed);
    uint32_t c = consumed_.load(std::memory_order_relaxed);
    // Runs read for an earlier start or file are passed over.
    while (c != p && (runs_[c % kRuns].load != load || runs_[c % kRuns].start != start))
        ++c;
    consumed_.store(c, std::memory_order_release);
    if (c == p)
        return false;
    Run& r = runs_[c % kRuns];
    holdingRun_ = true;
    pos_ = r.samples + kHistoryFrames * channels_;
    end_ = r.end ? pos_ : pos_ + r.frames * channels_;
    return true;
}

void ug_wave_player::retrigger_sample(int64_t time)
{
    if (!ready_)
    {
        if (loading_)
            startPending_ = true;
        return;
    }
    if (!table_)
        return;
    releaseRun();
    startRequest_.fetch_add(1, std::memory_order_release);
    SET_PROCESS_FUNC(&ug_wave_player::sub_process_file);
    play_ = channels_ == 1 ? &ug_wave_player::sub_process_file_mono : &ug_wave_player::sub_process_file_stereo;
    // The first run is always at hand.
    pos_ = head_->samples + kHistoryFrames * channels_;
    end_ = pos_ + head_->frames * channels_;
    fraction_ = 0;
    GetPlug(LeftOut)->TransmitState(time, ST_RUN);
    GetPlug(RightOut)->TransmitState(time, ST_RUN);
    const int64_t position = time - AudioMaster()->BlockStartClock();
    const int at = std::clamp(static_cast<int>(position), 0, std::max(0, AudioMaster()->BlockSize() - 1));
    increment_ = calc_increment(pitch_[at]);
}

void ug_wave_player::sub_process_file(int start, int count)
{
    takeReaderNews();
    if (gateMode_ == 0)
    {
        (this->*play_)(start, count);
        return;
    }
    const int64_t blockStart = AudioMaster()->BlockStartClock();
    const int end = start + count;
    int pos = start;
    while (pos < end)
    {
        int j = pos;
        while (j < end && (gate_[j] > 0.0f) == gateHigh_)
            ++j;
        if (j > pos)
            (this->*play_)(pos, j - pos);
        if (j >= end)
            break;
        gateHigh_ = !gateHigh_;
        loopAllowed_.store(gateHigh_, std::memory_order_relaxed);
        // A falling edge only lets the file play on to its end.
        if (gateHigh_)
            retrigger_sample(blockStart + j);
        pos = j;
    }
    if (gateMode_ == 1)
        gateMode_ = 0;
}

void ug_wave_player::writeZeros(int start, int count)
{
    std::fill(left_ + start, left_ + start + count, 0.0f);
    std::fill(right_ + start, right_ + start + count, 0.0f);
}

void ug_wave_player::sub_process_file_silence(int start, int count)
{
    if (static_output_count >= 0)
        writeZeros(start, count);
    static_output_count -= count;
    // While a file is on its way the module stays awake to take it.
    if (gateMode_ == 0 && static_output_count <= 0 && !loading_)
        SET_PROCESS_FUNC(&ug_base::process_sleep);
}

void ug_wave_player::sub_process_file_ended(int start, int count)
{
    writeZeros(start, count);
}

template <int Channels> void ug_wave_player::play(int start, int count)
{
    const bool pitchRuns = pitchState_ == ST_RUN;
    const int64_t blockStart = AudioMaster()->BlockStartClock();
    for (int k = start; k < start + count; ++k)
    {
        const int32_t inc = pitchRuns ? calc_increment(pitch_[k]) : increment_;
        if (fraction_ >= kOneFrame)
        {
            pos_ += static_cast<ptrdiff_t>(fraction_ >> 24) * Channels;
            fraction_ &= kOneFrame - 1;
        }
        bool starved = false;
        while (pos_ >= end_)
        {
            // Frames stepped over at the end of a run count in the next one.
            const ptrdiff_t over = pos_ - end_;
            if (!nextRun())
            {
                starved = true; // the reader is late: a zero, and the place is kept
                break;
            }
            if (pos_ == end_)
            {
                stopOutputs(blockStart + k);
                writeZeros(k, start + count - k);
                play_ = &ug_wave_player::sub_process_file_ended;
                return;
            }
            pos_ += over;
        }
        if (starved)
        {
            left_[k] = right_[k] = 0.0f;
            continue;
        }

        const uint32_t p = fraction_ >> 19;
        const float phi = static_cast<float>(fraction_ & 0x7FFFF);
        const float* row0 = table_ + kInterpolationTaps * p;
        const float* row1 = row0 + kInterpolationTaps;
        float value[Channels];
        for (int c = 0; c < Channels; ++c)
        {
            float s0 = 0.0f, s1 = 0.0f;
            for (int t = 0; t < kInterpolationTaps; ++t)
            {
                const float tap = pos_[(t - 3) * Channels + c];
                s0 += row0[t] * tap;
                s1 += row1[t] * tap;
            }
            value[c] = (phi * s1 + (524288.0f - phi) * s0) * (1.0f / 1048576.0f);
        }
        left_[k] = value[0];
        right_[k] = value[Channels - 1];
        fraction_ += static_cast<uint32_t>(inc);
    }
}

// ---------------------------------------------------------------------------
// The reader thread

bool ug_wave_player::poll()
{
    busy_.store(true);
    bool worked = false;
    try
    {
        if (loadRequest_.load(std::memory_order_acquire) != readerLoad_)
        {
            load();
            worked = true;
        }
        while (readRun())
            worked = true;
    }
    catch (const std::exception&)
    {
        // A read that fails ends the file here.
        cursor_.reset();
        readerEnded_ = true;
    }
    busy_.store(false);
    return worked;
}

void ug_wave_player::setFailure(const std::string& text)
{
    const std::wstring wide = Utf8ToWstring(text);
    failureLength_ = std::min(wide.size(), failureText_.size());
    std::copy_n(wide.begin(), failureLength_, failureText_.begin());
}

void ug_wave_player::load()
{
    const uint32_t request = loadRequest_.load(std::memory_order_acquire);
    readerLoad_ = request;
    std::wstring name(requestedLength_.load(std::memory_order_relaxed), L'\0');
    for (size_t i = 0; i < name.size(); ++i)
        name[i] = requestedName_[i].load(std::memory_order_relaxed);
    cursor_.reset();
    readerEnded_ = true;

    constexpr const char* kCheck = ". Check: filename is correct, check it's a WAVE file";
    if (name.empty())
        result_ = NoFile;
    else if (!staysInside(name))
    {
        setFailure("Can't open: " + WStringToUtf8(name) + kCheck);
        result_ = CannotOpen;
    }
    else
    {
        IZvShellDsp* shell = AudioMaster() ? AudioMaster()->getShell() : nullptr;
        const std::string path = WStringToUtf8(shell ? shell->ResolveFilename(name, L"wav") : name);
        std::cout << "ug_wave_player FileName:" << WStringToUtf8(name) << "\n  resolved: " << path << std::endl;
        std::string failure = "Can't open: " + path + kCheck;
        try
        {
            cursor_ = file_.open(path);
        }
        catch (const std::exception& e)
        {
            failure += std::string(": ") + e.what();
            cursor_.reset();
        }
        if (!cursor_)
        {
            setFailure(failure);
            result_ = CannotOpen;
        }
        else if (file_.format().channels > 2)
        {
            cursor_.reset();
            setFailure("Multichannel WAVE file format is not supported");
            result_ = Multichannel;
        }
        else
        {
            resultChannels_ = file_.format().channels;
            resultRate_ = file_.format().samplesPerSecond;
            // The first run stays at hand for every start.
            cursor_->Reset();
            const auto [samples, frames] = cursor_->GetMoreSamples(true);
            const int ch = resultChannels_;
            const int n = std::max(frames, 0);
            std::copy_n(samples - kHistoryFrames * ch, (n + 2 * kHistoryFrames) * ch, head_->samples);
            head_->frames = n;
            readerStart_.store(startRequest_.load(std::memory_order_acquire));
            readerEnded_ = false;
            result_ = Loaded;
        }
    }
    loadDone_.store(request, std::memory_order_release);
}

bool ug_wave_player::readRun()
{
    if (!cursor_)
        return false;
    const uint32_t start = startRequest_.load(std::memory_order_acquire);
    if (start != readerStart_.load(std::memory_order_relaxed))
    {
        // A new start: the runs after the first one, read again.
        readerStart_.store(start);
        cursor_->Reset();
        cursor_->GetMoreSamples(true);
        readerEnded_ = false;
    }
    const uint32_t p = published_.load(std::memory_order_relaxed);
    if (readerEnded_ || p - consumed_.load(std::memory_order_acquire) >= kRuns)
        return false;
    const auto [samples, frames] = cursor_->GetMoreSamples(loopAllowed_.load(std::memory_order_relaxed));
    Run& r = runs_[p % kRuns];
    r.load = readerLoad_;
    r.start = readerStart_.load(std::memory_order_relaxed);
    r.end = frames < 1;
    r.frames = std::max(frames, 0);
    if (!r.end)
    {
        const int ch = file_.format().channels;
        std::copy_n(samples - kHistoryFrames * ch, (r.frames + 2 * kHistoryFrames) * ch, r.samples);
    }
    else
        readerEnded_ = true;
    published_.store(p + 1, std::memory_order_release);
    return true;
}

void ug_wave_player::waitUntilRead() const
{
    for (;;)
    {
        const bool answered = loadDone_.load() == loadRequest_.load();
        const bool started = startRequest_.load() == readerStart_;
        const bool full = published_.load() - consumed_.load() >= kRuns || readerEnded_.load();
        if (answered && started && full && !busy_.load())
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}
