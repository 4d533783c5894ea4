#pragma once
// "VT SignalPeakScroller": reduces four signals of the chain (input,
// compressor gain, clipper gain, output) to one value each per frame of about
// 10 ms and sends a few frames at a time as a blob of floats to the scrolling
// waveform.

#include "sdk/zmpi/mp_base.h"

#include <array>
#include <cstdint>
#include <vector>

// What the module reads of each of the host's pins.
class IPinProperties
{
public:
    virtual int32_t getUniqueId() = 0;
    virtual int32_t getDirection() = 0;
    virtual int32_t getDatatype() = 0;

protected:
    ~IPinProperties() = default;
};

// Walks the host's pin list.
class PinIterator : public IPinProperties
{
public:
    explicit PinIterator(zmpi::IMpHost* host);
    PinIterator(const PinIterator&) = delete;
    PinIterator& operator=(const PinIterator&) = delete;
    ~PinIterator();

    bool first();
    bool next();

    int32_t getUniqueId() override;
    int32_t getDirection() override;
    int32_t getDatatype() override;

private:
    zmpi::IMpPinIterator* iterator_ = nullptr;
};

class VolumetraGraph : public MpBase2
{
public:
    // Roles of the inputs in pin order: the signals keep their largest
    // absolute value over a frame, the gains their smallest.
    static constexpr int32_t maxInputs = 4;
    static constexpr std::array<bool, maxInputs> keepsLargest = {true, false, false, true};
    // A running minimum starts above any gain, so the first frame shows no
    // reduction.
    static constexpr float minimumStart = 1.1f;

    VolumetraGraph();

    int32_t open() override;
    void onSetPins() override;
    void initSignalBuffer();
    void subProcess(int32_t sampleFrames);

    MpControlPin<MpBlob, MP_OUT> valueOut;

    int32_t inputCount() const { return inputCount_; }

private:
    void resetRunningValues();
    void completeFrame(int32_t timestamp);

    std::array<AudioInPin, maxInputs> inputs_;
    int32_t inputCount_ = 0;

    int32_t frameLength_ = 1;
    int32_t framesPerBlob_ = 1;
    int32_t countdown_ = 1;
    std::array<float, maxInputs> running_{};
    std::vector<float> signalBuffer_;
    size_t blobValues_ = 2;
    int32_t sequence_ = 0;
};
