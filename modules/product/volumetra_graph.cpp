/*
 * Reduces each audio input to one magnitude per frame of about 10 ms, the largest or the smallest
 * depending on the input's position, and sends the frames in blobs. open finds the inputs by
 * walking the host's pin list and fixes the frame and blob sizes, so it has to run before
 * subProcess. subProcess cuts the samples at frame boundaries, which need not match its call
 * boundaries, and completeFrame gathers the results in signalBuffer_ until a blob is full.
 */
#include "modules/product/volumetra_graph.h"

#include "modules/product/dsp/vt_lanes.h"
#include "modules/product/module_entry.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

// ---------------------------------------------------------------- PinIterator

PinIterator::PinIterator(zmpi::IMpHost* host)
{
    // A failed call may still have left a pointer; it is released and cleared, so the methods
    // below take their empty paths.
    if (host && host->createPinIterator(&iterator_) != zmpi::MP_OK && iterator_)
    {
        iterator_->release();
        iterator_ = nullptr;
    }
}

PinIterator::~PinIterator()
{
    if (iterator_)
        iterator_->release();
}

bool PinIterator::first()
{
    return iterator_ && iterator_->first() == zmpi::MP_OK;
}

bool PinIterator::next()
{
    return iterator_ && iterator_->next() == zmpi::MP_OK;
}

int32_t PinIterator::getUniqueId()
{
    int32_t id = -1;
    if (iterator_)
        iterator_->getPinId(id);
    return id;
}

int32_t PinIterator::getDirection()
{
    int32_t direction = MP_IN;
    if (iterator_)
        iterator_->getPinDirection(direction);
    return direction;
}

int32_t PinIterator::getDatatype()
{
    int32_t datatype = DT_NONE;
    if (iterator_)
        iterator_->getPinDatatype(datatype);
    return datatype;
}

// ---------------------------------------------------------------- VolumetraGraph

VolumetraGraph::VolumetraGraph()
{
    initializePin(0, valueOut);
}

int32_t VolumetraGraph::open()
{
    const float fs = product::hostSampleRate(*this);
    const bool usableRate = fs > 0.0f && fs < 2.0e9f;
    // Rounds to the nearest whole number of samples in 10 ms: 22050 Hz gives 22100 / 100 = 221,
    // and an unusable rate gives 1.
    frameLength_ = std::max(1, usableRate ? static_cast<int32_t>(fs + 50.0f) / 100 : 0);
    // At 48000 Hz, 48000 / (480 * 20) = 5 frames, so about 20 blobs a second.
    framesPerBlob_ = std::max(1, (usableRate ? static_cast<int32_t>(fs) : 0) / (frameLength_ * 20));
    countdown_ = frameLength_;

    // Every pin of the host's list but the blob output is an audio input;
    // the roles are fixed, so inputs beyond the fourth are not read.
    inputCount_ = 0;
    PinIterator pin(host.get());
    for (bool more = pin.first(); more && inputCount_ < maxInputs; more = pin.next())
    {
        if (pin.getDatatype() == DT_BLOB)
            continue;
        initializePin(pin.getUniqueId(), inputs_[static_cast<size_t>(inputCount_)]);
        ++inputCount_;
    }

    resetRunningValues();
    // Two header values precede the frames: 5 frames of 4 inputs make 22 floats. This needs the
    // final input count, so it follows the pin loop.
    blobValues_ = static_cast<size_t>(framesPerBlob_) * static_cast<size_t>(inputCount_) + 2;
    signalBuffer_.reserve(blobValues_);
    // Room for the blob now; its held value stays empty until the first one.
    valueOut.value.resize(static_cast<int32_t>(blobValues_ * sizeof(float)));
    valueOut.value.resize(0);
    initSignalBuffer();
    return MpPluginBase::open();
}

void VolumetraGraph::onSetPins()
{
    setSubProcess(&VolumetraGraph::subProcess);
    setSleep(false);
}

void VolumetraGraph::initSignalBuffer()
{
    signalBuffer_.clear();
    signalBuffer_.push_back(static_cast<float>(sequence_));
    // Wraps instead of overflowing after years of blobs.
    sequence_ = static_cast<int32_t>(static_cast<uint32_t>(sequence_) + 1u);
    signalBuffer_.push_back(static_cast<float>(inputCount_));
}

void VolumetraGraph::resetRunningValues()
{
    for (size_t j = 0; j < running_.size(); ++j)
        running_[j] = keepsLargest[j] ? 0.0f : minimumStart;
}

void VolumetraGraph::completeFrame(int32_t timestamp)
{
    countdown_ = frameLength_;
    // One value per input, so a blob holds whole frames one after another, each in input order.
    for (int32_t j = 0; j < inputCount_; ++j)
        signalBuffer_.push_back(running_[static_cast<size_t>(j)]);
    resetRunningValues();

    if (signalBuffer_.size() >= blobValues_)
    {
        const auto bytes = static_cast<int32_t>(signalBuffer_.size() * sizeof(float));
        valueOut.value.resize(bytes);  // within the room made at open
        std::memcpy(valueOut.value.getData(), signalBuffer_.data(), static_cast<size_t>(bytes));
        valueOut.sendPinUpdate(bytes, valueOut.value.getData(), timestamp);
        initSignalBuffer();
    }
}

void VolumetraGraph::subProcess(int32_t sampleFrames)
{
    int32_t i = 0;
    while (i < sampleFrames)
    {
        // The frame takes countdown + 1 more samples; the last one closes it.
        const int32_t run = std::min(sampleFrames - i, countdown_ + 1);
        for (int32_t j = 0; j < inputCount_; ++j)
        {
            const float* buffer = inputs_[static_cast<size_t>(j)].getBuffer();
            // Without a buffer the running value stays at its start, yet the input keeps its slot
            // in the frame.
            if (!buffer)
                continue;
            const float* x = buffer + blockPosition + i;
            float& v = running_[static_cast<size_t>(j)];
            // A NaN sample never wins; an infinite one counts as the
            // largest float.
            v = keepsLargest[static_cast<size_t>(j)] ? vt_lanes::largestMagnitude(x, run, v)
                                                     : vt_lanes::smallestMagnitude(x, run, v);
        }

        // With countdown_ at 32 and 64 samples left, run is 33: the frame closes at offset 32 and
        // the other 31 samples open the next one.
        if (run == countdown_ + 1)
            completeFrame(blockPosition + i + run - 1);
        else
            countdown_ -= run;
        i += run;
    }
}
