#pragma once
// A rig for one classic module on its own: a host with a chosen sample rate
// and pin list, events for it, and a rig that opens the module, hands it
// buffers and feeds it signals and pin events. Contracts:
//   HostPin / FakePinIterator  the pins a host lists; the iterator deletes itself on its last release.
//   ModuleHost       FakeClassicHost with a chosen sample rate and, optionally, a pin list.
//   graphStart, floatEvent, boolEvent, streamingEvent   the events a module is given.
//   ModuleRig        owns and opens one module (by type or from its factory); process, run over
//                    signals, and read what it sent.

#include "sdk/zmpi/mp_base.h"
#include "tools/test_support/classic_hosts.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace zmpi_test
{
struct HostPin
{
    int32_t id;
    int32_t direction;
    int32_t datatype;
};

class FakePinIterator final : public zmpi::IMpPinIterator
{
public:
    explicit FakePinIterator(std::vector<HostPin> pins) : pins_(std::move(pins)) {}

    int32_t queryInterface(const zmpi::MpGuid&, void** out) override
    {
        *out = nullptr;
        return zmpi::MP_NOSUPPORT;
    }
    int32_t addRef() override { return ++refs_; }
    int32_t release() override
    {
        const int32_t n = --refs_;
        if (n == 0)
            delete this;
        return n;
    }

    int32_t getCount(int32_t& count) override
    {
        count = static_cast<int32_t>(pins_.size());
        return zmpi::MP_OK;
    }
    int32_t first() override
    {
        at_ = 0;
        return at_ < pins_.size() ? zmpi::MP_OK : zmpi::MP_FAIL;
    }
    int32_t next() override
    {
        ++at_;
        return at_ < pins_.size() ? zmpi::MP_OK : zmpi::MP_FAIL;
    }
    int32_t getPinId(int32_t& id) override
    {
        id = pins_[at_].id;
        return zmpi::MP_OK;
    }
    int32_t getPinDirection(int32_t& direction) override
    {
        direction = pins_[at_].direction;
        return zmpi::MP_OK;
    }
    int32_t getPinDatatype(int32_t& datatype) override
    {
        datatype = pins_[at_].datatype;
        return zmpi::MP_OK;
    }

private:
    std::vector<HostPin> pins_;
    size_t at_ = 0;
    int32_t refs_ = 1;
};

class ModuleHost : public FakeClassicHost
{
public:
    float sampleRate = 48000.0f;
    bool hasPinList = false;  // false: no pin iterator
    std::vector<HostPin> pinList;

    int32_t getSampleRate(float& rate) override
    {
        rate = sampleRate;
        return zmpi::MP_OK;
    }
    float getSampleRate() override { return sampleRate; }
    int32_t createPinIterator(zmpi::IMpPinIterator** out) override
    {
        *out = hasPinList ? new FakePinIterator(pinList) : nullptr;
        return *out ? zmpi::MP_OK : zmpi::MP_FAIL;
    }
};

inline zmpi::MpEvent graphStart()
{
    return mpEvent(0, zmpi::EVENT_GRAPH_START, 0);
}

inline zmpi::MpEvent floatEvent(int32_t time, int32_t pin, float value)
{
    return mpEvent(time, zmpi::EVENT_PIN_SET, pin, bytesOf(value));
}

inline zmpi::MpEvent boolEvent(int32_t time, int32_t pin, bool value)
{
    return mpEvent(time, zmpi::EVENT_PIN_SET, pin, {static_cast<uint8_t>(value)});
}

inline zmpi::MpEvent streamingEvent(int32_t time, int32_t pin, bool streaming)
{
    return mpEvent(time, streaming ? zmpi::EVENT_PIN_STREAMING_START : zmpi::EVENT_PIN_STREAMING_STOP,
                              pin);
}

using Signals = std::map<int32_t, std::vector<float>>;

// Owns one classic module under a ModuleHost (or a host derived from it) and
// opens it; audio pins get buffers of the host block size at open.
template <typename Module, typename Host = ModuleHost>
class ModuleRig
{
public:
    explicit ModuleRig(float sampleRate = 48000.0f, int32_t blockSize = 512) { open(sampleRate, blockSize); }
    // With a host that lists these pins.
    ModuleRig(float sampleRate, int32_t blockSize, std::vector<HostPin> pinList)
    {
        host.hasPinList = true;
        host.pinList = std::move(pinList);
        open(sampleRate, blockSize);
    }
    // A module made by `create`, as the registry makes it (one reference, its
    // zmpi::IMpPlugin2 face), with a host that lists these pins (none: no list).
    ModuleRig(zmpi::IMpUnknown* (*create)(), float sampleRate, int32_t blockSize, std::vector<HostPin> pinList = {})
    {
        host.hasPinList = !pinList.empty();
        host.pinList = std::move(pinList);
        zmpi::IMpUnknown* object = create();
        void* face = nullptr;
        if (object)
        {
            object->queryInterface(zmpi::MP_IID_PLUGIN2, &face);
            object->release();
        }
        Module* made = dynamic_cast<Module*>(static_cast<zmpi::IMpPlugin2*>(face));
        if (!made)
            throw std::invalid_argument("the factory makes no module of this type");
        attach(made, sampleRate, blockSize);
    }
    ModuleRig(const ModuleRig&) = delete;
    ModuleRig& operator=(const ModuleRig&) = delete;
    ~ModuleRig() { module->release(); }

    void open(float sampleRate, int32_t blockSize) { attach(new Module, sampleRate, blockSize); }

    // One process call; the events are linked in the order given.
    void process(int32_t frames, std::vector<zmpi::MpEvent> events = {})
    {
        for (size_t i = 0; i + 1 < events.size(); ++i)
            events[i].next = &events[i + 1];
        module->process(frames, events.empty() ? nullptr : static_cast<const zmpi::MpEvent*>(events.data()));
        while (callTimes.size() < host.calls.size())
            callTimes.push_back(clock + host.calls[callTimes.size()].timestamp);
        clock += frames;
    }

    // Feeds the input signals (all of one length) in sub-blocks of `chunk`
    // frames; `first` goes with the first sub-block. Returns what the audio
    // outputs wrote.
    Signals run(const Signals& inputs, int32_t chunk, std::vector<zmpi::MpEvent> first = {})
    {
        const size_t length = inputs.empty() ? 0 : inputs.begin()->second.size();
        if (chunk < 1 || chunk > host.blockSize)
            throw std::invalid_argument("sub-blocks must fit the host block size");
        Signals outputs;
        for (size_t at = 0; at < length; at += static_cast<size_t>(chunk))
        {
            const auto n = static_cast<int32_t>(std::min<size_t>(static_cast<size_t>(chunk), length - at));
            for (const auto& [pin, signal] : inputs)
                std::copy_n(signal.begin() + static_cast<std::ptrdiff_t>(at), n, buffers.at(pin).begin());
            process(n, at == 0 ? std::move(first) : std::vector<zmpi::MpEvent>{});
            first.clear();
            for (auto& [pin, buffer] : buffers)
            {
                if (inputs.count(pin) == 0 && module->getPin(pin)->getDirection() == MP_OUT)
                    outputs[pin].insert(outputs[pin].end(), buffer.begin(), buffer.begin() + n);
            }
        }
        return outputs;
    }

    // The values a control output sent, in order.
    template <typename T>
    std::vector<T> sent(int32_t pin) const
    {
        std::vector<T> values;
        for (const auto& call : host.calls)
        {
            if (call.kind == HostCall::SetPin && call.pin == pin && call.bytes.size() == sizeof(T))
            {
                T v;
                std::memcpy(&v, call.bytes.data(), sizeof(T));
                values.push_back(v);
            }
        }
        return values;
    }

    std::optional<float> lastSent(int32_t pin) const
    {
        const auto values = sent<float>(pin);
        return values.empty() ? std::nullopt : std::optional<float>(values.back());
    }

    // The stream states the module reported on a pin, in order.
    std::vector<bool> streamingReports(int32_t pin) const
    {
        std::vector<bool> reports;
        for (const auto& call : host.calls)
        {
            if (call.kind == HostCall::SetPinStreaming && call.pin == pin)
                reports.push_back(call.streaming);
        }
        return reports;
    }

    // Sent values with their sample times since the first process call.
    template <typename T>
    std::vector<std::pair<int64_t, T>> timedSent(int32_t pin) const
    {
        std::vector<std::pair<int64_t, T>> values;
        for (size_t i = 0; i < host.calls.size(); ++i)
        {
            const auto& call = host.calls[i];
            if (call.kind == HostCall::SetPin && call.pin == pin && call.bytes.size() == sizeof(T))
            {
                T v;
                std::memcpy(&v, call.bytes.data(), sizeof(T));
                values.emplace_back(callTimes[i], v);
            }
        }
        return values;
    }

    Host host;
    Module* module = nullptr;
    std::map<int32_t, std::vector<float>> buffers;
    int64_t clock = 0;               // samples processed so far
    std::vector<int64_t> callTimes;  // per host call: clock + its timestamp

private:
    // Opens the module under the host; audio pins get buffers.
    void attach(Module* made, float sampleRate, int32_t blockSize)
    {
        host.sampleRate = sampleRate;
        host.blockSize = blockSize;
        module = made;
        module->setHost(static_cast<zmpi::IMpHost*>(&host));
        module->open();
        for (int32_t id = 0; id < 64; ++id)
        {
            MpPinBase* pin = module->getPin(id);
            if (pin && pin->getDatatype() == DT_AUDIO)
            {
                buffers[id].assign(static_cast<size_t>(blockSize), 0.0f);
                module->setBuffer(id, buffers[id].data());
            }
        }
    }
};
} // namespace zmpi_test
