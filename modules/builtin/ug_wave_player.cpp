/*
 * Plays a WAVE file from its start at each rising gate edge, at a speed set by the pitch input.
 * The audio thread never touches the file: it posts a name or a start by raising a counter in the
 * shared Reader, whose poll loads the file, keeps its first run in head and publishes later runs
 * in a ring. Each run is tagged with the load and start it was read for, so stale ones can be
 * passed over. sub_process_file takes the reader's answers, splits the block at gate edges and
 * hands each stretch to play_, which is silence, playback or the ended state. Offline rendering
 * waits for the reader; live playback puts out zeros when it is late.
 */
#include "modules/builtin/ug_wave_player.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <iostream>
#include <thread>

#include "engine/module_factory.h"
#include "engine/zv_shell_dsp.h"
#include "modules/builtin/file_work.h"
#include "modules/builtin/latency_time.h"
#include "modules/link_anchors.h"
#include "sdk/core/vt_assert.h"
#include "sdk/text/conversion.h"

namespace
{
[[maybe_unused]] const bool registered = ModuleFactory_RegisterModule(
    L"Wave Player", 522, 323, nullptr, &ug_wave_player::CreateObject, CF_STRUCTURE_VIEW);

// Positions between frames are fixed point with 24 fractional bits.
constexpr uint32_t kOneFrame = 1u << 24;

// Names are looked up inside the plug-in's data folder only.
bool staysInside(const std::wstring& name)
{
    // Refuses an empty name, one that starts at a root and one with a drive letter; the loop then
    // compares each part between separators with "..". So "a/../b" is refused while "a..b" passes.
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

// Gives other code a symbol to refer to, so that a static library link keeps this object file and
// its registration.
void zv_static_library_init_ug_wave_player() {}

ug_wave_player::~ug_wave_player()
{
    // Needed when Close did not run first; after Close the pointer is null and this does nothing.
    releaseReader();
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
    // Open may run again with the reader still held; the loaded file and its state are then kept.
    const bool fresh = !reader_;
    if (fresh)
    {
        // The file worker owns the Reader. This class keeps a plain pointer and gives it up
        // through release().
        reader_ = &fileWorkerOf(*this).add(std::make_unique<Reader>());
        reader_->shell = AudioMaster() ? AudioMaster()->getShell() : nullptr;
        // A fresh reader holds no file yet.
        loadedLength_ = 0;
        loading_ = ready_ = startPending_ = holdingRun_ = false;
    }
    ug_base::Open();
    // The name the patch gives is read now, so that the file is at hand when
    // the name reaches the pin at time 0 and a gate high from the start
    // plays it from there.
    std::wstring name;
    if (fresh && designTimeText(*GetPlug(FileName), name) && !name.empty())
    {
        messageSent_ = false;
        ResetStaticOutput();
        // This also records the name in loadedName_, so when the same name reaches the pin
        // onSetPin returns early and the file is not loaded twice.
        requestLoad(name.data(), std::min(name.size(), kMaxNameChars));
        SET_PROCESS_FUNC(&ug_wave_player::sub_process_file);
        play_ = &ug_wave_player::sub_process_file_silence;
    }
    return 0;
}

void ug_wave_player::releaseReader()
{
    if (!reader_)
        return;
    reader_->release();
    reader_ = nullptr;
}

void ug_wave_player::Close()
{
    releaseReader();
    ug_base::Close();
}

int32_t ug_wave_player::calc_increment(float v) const
{
    // An input of 0.5 is 5 V and gives 2^0, the original pitch. A 22050 Hz file in a 44100 Hz
    // engine then steps 8388608, half a frame per sample, and 6 V doubles that.
    const float engineRate = getSampleRate();
    const float r = fileRate_ * (std::exp2f(10.0f * v - 5.0f) * 16777216.0f) / engineRate;
    if (!(r >= 0.0f))
        return 0; // NaN: the playback holds
    // Converting a float outside the int32_t range is undefined, so the step is capped here, just
    // under 128 frames per sample.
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
        // 2 means the gate is a running signal and is scanned in every call. 1 means it has
        // settled: sub_process_file scans it once more to catch the edge and then drops to 0.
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
        // This stored step serves a steady pitch; while the pitch runs, play works it out for each
        // sample. Without a file there is no file rate to use, so takeReaderNews sets it on
        // loading.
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
        // sub_process_file has to run even during silence, since it is what collects the reader's
        // answer.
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
    requestLoad(fileName_.data(), std::min(fileName_.size(), kMaxNameChars));
}

void ug_wave_player::requestLoad(const wchar_t* name, size_t length)
{
    // Nothing of the old file is read from here on.
    releaseRun();
    // The reader may overwrite head as soon as the request is posted, so callers must also set
    // play_ to silence before any more samples are processed. They cap length at kMaxNameChars
    // too.
    ready_ = false;
    startPending_ = false;
    loading_ = true;
    for (size_t i = 0; i < length; ++i)
        reader_->requestedName[i].store(name[i], std::memory_order_relaxed);
    reader_->requestedLength.store(length, std::memory_order_relaxed);
    std::copy_n(name, length, loadedName_.begin());
    loadedLength_ = length;
    // Raised last with release order, so a reader that sees the new number also sees the name
    // stored before it.
    reader_->loadRequest.fetch_add(1, std::memory_order_release);
}

void ug_wave_player::takeReaderNews()
{
    offline_ = rendersOffline(*this);
    const auto answered = [this] {
        // Only an answer to the latest request counts. The acquire pairs with the release in
        // load() and makes the result, format and head visible here.
        return reader_->loadDone.load(std::memory_order_acquire) ==
               reader_->loadRequest.load(std::memory_order_relaxed);
    };
    if (loading_ && offline_)
        waitForFileWork(answered);
    if (loading_ && answered())
    {
        loading_ = false;
        const int64_t now = AudioMaster()->BlockStartClock() + getBlockPosition();
        switch (reader_->result)
        {
        case Loaded:
            ready_ = true;
            channels_ = reader_->resultChannels;
            fileRate_ = static_cast<float>(reader_->resultRate);
            increment_ = calc_increment(pitch_[getBlockPosition()]);
            // The gate rose while the file was loading, so playback begins now, at the head of the
            // file.
            if (startPending_)
            {
                startPending_ = false;
                retrigger_sample(now);
            }
            break;
        case CannotOpen:
            // In a polyphonic patch only the first voice reports the failure, and once per file
            // name.
            if (voiceNumber <= 1 && !messageSent_)
            {
                message(std::wstring_view(reader_->failureText.data(), reader_->failureLength));
                messageSent_ = true;
            }
            SET_PROCESS_FUNC(&ug_wave_player::sub_process_file_silence);
            stopOutputs(now);
            break;
        case Multichannel:
            message(std::wstring_view(reader_->failureText.data(), reader_->failureLength));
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
    const uint32_t load = reader_->loadRequest.load(std::memory_order_relaxed);
    const uint32_t start = reader_->startRequest.load(std::memory_order_relaxed);
    uint32_t c = reader_->consumed.load(std::memory_order_relaxed);
    const uint32_t p = reader_->published.load(std::memory_order_acquire);
    // Skipping stale runs early frees their slots for the reader. A run still being played has the
    // current tags, because a new load or start gives it up first, so it is not dropped here.
    while (c != p && (reader_->runs[c % kRuns].load != load || reader_->runs[c % kRuns].start != start))
        ++c;
    reader_->consumed.store(c, std::memory_order_release);
}

void ug_wave_player::releaseRun()
{
    if (!holdingRun_)
        return;
    holdingRun_ = false;
    // The held run is the one at consumed, so adding one hands its slot back to the reader. pos_
    // must not be read through after this until it is set again. While head is playing nothing is
    // held, as head is not part of the ring.
    reader_->consumed.store(reader_->consumed.load(std::memory_order_relaxed) + 1, std::memory_order_release);
}

bool ug_wave_player::nextRunInTime()
{
    if (nextRun())
        return true;
    // Offline the reader is waited for; runs it published for an earlier
    // start are passed over on the way.
    for (int tries = 0; offline_ && tries < kRuns + 1; ++tries)
    {
        // At this point the ring has been emptied, so any difference between the counters is a new
        // run. The idle() test ends the wait when the reader has nothing left to deliver.
        const bool published = waitForFileWork([this] {
            return reader_->published.load(std::memory_order_acquire) !=
                       reader_->consumed.load(std::memory_order_relaxed) ||
                   reader_->idle();
        });
        if (nextRun())
            return true;
        if (!published || reader_->idle())
            break;
    }
    return false;
}

bool ug_wave_player::nextRun()
{
    // The finished run goes back first, since its slot is the one consumed points at.
    releaseRun();
    const uint32_t p = reader_->published.load(std::memory_order_acquire);
    const uint32_t load = reader_->loadRequest.load(std::memory_order_relaxed);
    const uint32_t start = reader_->startRequest.load(std::memory_order_relaxed);
    uint32_t c = reader_->consumed.load(std::memory_order_relaxed);
    // Runs read for an earlier start or file are passed over.
    while (c != p && (reader_->runs[c % kRuns].load != load || reader_->runs[c % kRuns].start != start))
        ++c;
    reader_->consumed.store(c, std::memory_order_release);
    if (c == p)
        return false;
    Run& r = reader_->runs[c % kRuns];
    holdingRun_ = true;
    // Each run opens with kHistoryFrames earlier frames for the interpolation, so playback begins
    // after them. For the end marker pos_ equals end_, which play takes as the end of the file;
    // other runs hold at least one frame.
    pos_ = r.samples + kHistoryFrames * channels_;
    end_ = r.end ? pos_ : pos_ + r.frames * channels_;
    return true;
}

void ug_wave_player::retrigger_sample(int64_t time)
{
    if (!ready_)
    {
        // The start is remembered and carried out by takeReaderNews once the file is there.
        if (loading_)
            startPending_ = true;
        return;
    }
    if (!table_)
        return;
    releaseRun();
    // Makes the runs published so far stale and sends the reader back to the run after head.
    // Playing head meanwhile gives it time to catch up.
    reader_->startRequest.fetch_add(1, std::memory_order_release);
    SET_PROCESS_FUNC(&ug_wave_player::sub_process_file);
    play_ = channels_ == 1 ? &ug_wave_player::sub_process_file_mono : &ug_wave_player::sub_process_file_stereo;
    // The first run is always at hand.
    pos_ = reader_->head->samples + kHistoryFrames * channels_;
    end_ = pos_ + reader_->head->frames * channels_;
    fraction_ = 0;
    GetPlug(LeftOut)->TransmitState(time, ST_RUN);
    GetPlug(RightOut)->TransmitState(time, ST_RUN);
    const int64_t position = time - AudioMaster()->BlockStartClock();
    // The time is turned into an index in the pitch buffer and held within the block.
    const int at = std::clamp(static_cast<int>(position), 0, std::max(0, AudioMaster()->BlockSize() - 1));
    increment_ = calc_increment(pitch_[at]);
}

void ug_wave_player::sub_process_file(int start, int count)
{
    // Comes first so that a file that has just arrived can already play in this block.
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
        // Finds the stretch over which the gate keeps its state; above zero counts as high. If it
        // rises at sample 16 of 64, samples 0 to 15 go to the old play_, the start happens at 16
        // and the rest goes to the new one.
        int j = pos;
        while (j < end && (gate_[j] > 0.0f) == gateHigh_)
            ++j;
        if (j > pos)
            (this->*play_)(pos, j - pos);
        if (j >= end)
            break;
        gateHigh_ = !gateHigh_;
        // The reader looks at this for each run it reads, so runs already published keep the
        // looping they were read with.
        reader_->loopAllowed.store(gateHigh_, std::memory_order_relaxed);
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
    // Zeros are written until the count falls below zero. Sleep also requires a settled gate and
    // no load in progress.
    if (static_output_count >= 0)
        writeZeros(start, count);
    static_output_count -= count;
    // While a file is on its way the module stays awake to take it.
    if (gateMode_ == 0 && static_output_count <= 0 && !loading_)
        SET_PROCESS_FUNC(&ug_base::process_sleep);
}

void ug_wave_player::sub_process_file_ended(int start, int count)
{
    // sub_process_file stays the process function, so the next rising edge can still start the
    // file again.
    writeZeros(start, count);
}

template <int Channels> void ug_wave_player::play(int start, int count)
{
    const bool pitchRuns = pitchState_ == ST_RUN;
    const int64_t blockStart = AudioMaster()->BlockStartClock();
    for (int k = start; k < start + count; ++k)
    {
        const int32_t inc = pitchRuns ? calc_increment(pitch_[k]) : increment_;
        // Whole frames gathered by the last step move into pos_ here. The sum cannot overflow, as
        // a fraction below 2^24 plus a step below 2^31 fits in 32 bits.
        if (fraction_ >= kOneFrame)
        {
            pos_ += static_cast<ptrdiff_t>(fraction_ >> 24) * Channels;
            fraction_ &= kOneFrame - 1;
        }
        bool starved = false;
        // A loop, because a large step can pass over more than one short run. Two stereo frames
        // past the end make over 4, and the next run is entered 4 floats in.
        while (pos_ >= end_)
        {
            // Frames stepped over at the end of a run count in the next one.
            const ptrdiff_t over = pos_ - end_;
            if (!nextRunInTime())
            {
                starved = true; // the reader is late: a zero, and the place is kept
                break;
            }
            if (pos_ == end_)
            {
                // The outputs stop at the exact sample where the file ends, and the rest of the
                // stretch is cleared because play_ will not be called for it again.
                stopOutputs(blockStart + k);
                writeZeros(k, start + count - k);
                play_ = &ug_wave_player::sub_process_file_ended;
                return;
            }
            pos_ += over;
        }
        if (starved)
        {
            // Skipping the step below leaves the position as it was, so playback resumes at the
            // same frame when the run arrives. Until then pos_ and end_ serve only for their
            // difference.
            left_[k] = right_[k] = 0.0f;
            continue;
        }

        // The top 5 of the 24 bits choose one of 32 table rows and the lower 19 blend it with the
        // next row. Halfway between frames, 8388608, gives row 16 with phi 0. Row 31 also reads
        // the row after it.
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
                // The taps reach 3 frames before the position and some frames beyond it, which is
                // why runs carry extra frames at both ends.
                const float tap = pos_[(t - 3) * Channels + c];
                s0 += row0[t] * tap;
                s1 += row1[t] * tap;
            }
            // The two weights add up to 524288, so dividing by 1048576 blends the rows and halves
            // the result.
            value[c] = (phi * s1 + (524288.0f - phi) * s0) * (1.0f / 1048576.0f);
        }
        left_[k] = value[0];
        // For a mono file this is the same value as on the left.
        right_[k] = value[Channels - 1];
        fraction_ += static_cast<uint32_t>(inc);
    }
}

// ---------------------------------------------------------------------------
// The reader thread

bool ug_wave_player::Reader::idle() const
{
    // True only when no further run can come without a new request: the file has ended, the latest
    // start was taken up, and the ring is empty.
    return readerEnded.load(std::memory_order_acquire) && !busy.load(std::memory_order_acquire) &&
           readerStart.load(std::memory_order_acquire) == startRequest.load(std::memory_order_acquire) &&
           published.load(std::memory_order_acquire) == consumed.load(std::memory_order_acquire);
}

bool ug_wave_player::Reader::poll()
{
    while (holdReading.load(std::memory_order_acquire))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (released())
        return false;
    busy.store(true);
    bool worked = false;
    try
    {
        if (loadRequest.load(std::memory_order_acquire) != readerLoad)
        {
            load();
            worked = true;
        }
        // Fills the ring until it is full or the file ends.
        while (readRun())
            worked = true;
    }
    catch (const std::exception&)
    {
        // A read that fails ends the file here.
        cursor.reset();
        readerEnded = true;
    }
    busy.store(false);
    return worked;
}

void ug_wave_player::Reader::setFailure(const std::string& text)
{
    const std::wstring wide = Utf8ToWstring(text);
    // The text is cut to a fixed buffer, which the audio thread views in place once loadDone has
    // been published.
    failureLength = std::min(wide.size(), failureText.size());
    std::copy_n(wide.begin(), failureLength, failureText.begin());
}

void ug_wave_player::Reader::load()
{
    // The number is taken before the name. If a newer request changes the name during the copy,
    // this answer carries the old number, the player ignores it and poll loads again.
    const uint32_t request = loadRequest.load(std::memory_order_acquire);
    readerLoad = request;
    std::wstring name(requestedLength.load(std::memory_order_relaxed), L'\0');
    for (size_t i = 0; i < name.size(); ++i)
        name[i] = requestedName[i].load(std::memory_order_relaxed);
    // The old cursor goes before the file is opened anew, and the ended flag stays set unless the
    // load succeeds.
    cursor.reset();
    readerEnded = true;

    constexpr const char* kCheck = ". Check: filename is correct, check it's a WAVE file";
    if (name.empty())
        result = NoFile;
    else if (!staysInside(name))
    {
        setFailure("Can't open: " + WStringToUtf8(name) + kCheck);
        result = CannotOpen;
    }
    else
    {
        const std::string path = WStringToUtf8(shell ? shell->ResolveFilename(name, L"wav") : name);
        std::cout << "ug_wave_player FileName:" << WStringToUtf8(name) << "\n  resolved: " << path << std::endl;
        std::string failure = "Can't open: " + path + kCheck;
        try
        {
            cursor = file.open(path);
        }
        catch (const std::exception& e)
        {
            failure += std::string(": ") + e.what();
            cursor.reset();
        }
        // Reached with no cursor both when open threw and when it returned none.
        if (!cursor)
        {
            setFailure(failure);
            result = CannotOpen;
        }
        else if (file.format().channels > 2)
        {
            cursor.reset();
            setFailure("Multichannel WAVE file format is not supported");
            result = Multichannel;
        }
        else
        {
            resultChannels = file.format().channels;
            resultRate = file.format().samplesPerSecond;
            // The first run stays at hand for every start.
            cursor->Reset();
            const auto [samples, count] = cursor->GetMoreSamples(true);
            const int ch = resultChannels;
            // The cursor counts interleaved samples; a run keeps frames.
            const int n = std::max(count, 0) / ch;
            VT_ASSERT((n + 2 * kHistoryFrames) * ch <= kRunFloats);
            // The copy begins kHistoryFrames before the first frame and runs as far past the last
            // one, so head can be interpolated right up to its edges.
            std::copy_n(samples - kHistoryFrames * ch, (n + 2 * kHistoryFrames) * ch, head->samples);
            head->frames = n;
            // The cursor already stands just after the first run, so a start requested before now
            // needs no rewind in readRun.
            readerStart.store(startRequest.load(std::memory_order_acquire));
            readerEnded = false;
            result = Loaded;
        }
    }
    // Stored last, since the player reads the result and head as soon as it sees this number.
    loadDone.store(request, std::memory_order_release);
}

bool ug_wave_player::Reader::readRun()
{
    if (!cursor)
        return false;
    const uint32_t start = startRequest.load(std::memory_order_acquire);
    if (start != readerStart.load(std::memory_order_relaxed))
    {
        // A new start: the runs after the first one, read again.
        readerStart.store(start);
        cursor->Reset();
        // Reads past the first run and discards it, because the player takes that one from head.
        cursor->GetMoreSamples(true);
        readerEnded = false;
    }
    const uint32_t p = published.load(std::memory_order_relaxed);
    // The unsigned difference is the number of runs not yet consumed, and it stays right when the
    // counters wrap. Writing into a full ring would overwrite a run still being played.
    if (readerEnded || p - consumed.load(std::memory_order_acquire) >= kRuns)
        return false;
    const auto [samples, count] = cursor->GetMoreSamples(loopAllowed.load(std::memory_order_relaxed));
    const int ch = file.format().channels;
    Run& r = runs[p % kRuns];
    r.load = readerLoad;
    r.start = readerStart.load(std::memory_order_relaxed);
    // Less than one whole frame marks the end of the file. Such a run carries no samples but is
    // still published, so the player learns of the end in order.
    r.end = count < ch;
    r.frames = std::max(count, 0) / ch;
    VT_ASSERT((r.frames + 2 * kHistoryFrames) * ch <= kRunFloats);
    if (!r.end)
        std::copy_n(samples - kHistoryFrames * ch, (r.frames + 2 * kHistoryFrames) * ch, r.samples);
    else
        readerEnded = true;
    // The slot is completely filled before the release store shows it to the audio thread.
    published.store(p + 1, std::memory_order_release);
    return true;
}

void ug_wave_player::waitUntilRead() const
{
    if (!reader_)
        return;
    const Reader& r = *reader_;
    for (;;)
    {
        // Waits until the latest load is answered, the latest start taken up, and the ring full or
        // the file ended. It sleeps between checks and has no time limit.
        const bool answered = r.loadDone.load() == r.loadRequest.load();
        const bool started = r.startRequest.load() == r.readerStart;
        const bool full = r.published.load() - r.consumed.load() >= kRuns || r.readerEnded.load();
        if (answered && started && full && !r.busy.load())
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}
