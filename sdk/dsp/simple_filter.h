#pragma once
// A design together with the memories to run it: Channels channels, each a
// cascade of StateType sections (DirectFormII: double state), processed in
// place.
//
// Real-time contract: setup, process and reset run on the audio thread and
// never allocate. A new design keeps the memories of the stages it still
// uses, so a setting change takes effect from the next sample on the old
// state; stages that an order increase brings into use start from zero.

#include "sdk/dsp/biquad.h"

#include <array>
#include <cassert>

namespace Dsp
{
template <typename Design, int Channels, typename StateType = DirectFormII>
class SimpleFilter : public Design
{
    static_assert(Channels >= 1);

public:
    static constexpr int channelCount = Channels;

    template <typename... Args>
    void setup(Args... args)
    {
        const int before = this->stageCount();
        Design::setup(args...);
        for (auto& channel : state_)
        {
            for (int i = before; i < this->stageCount(); ++i)
                channel[static_cast<size_t>(i)].reset();
        }
    }

    // Clears every stage memory of every channel.
    void reset()
    {
        for (auto& channel : state_)
        {
            for (auto& s : channel)
                s.reset();
        }
    }

    // Filters `count` samples of each channel in place. An undesigned filter
    // (no stages) passes the samples unchanged.
    void process(int count, float* const* channels)
    {
        assert(count >= 0);
        if (count <= 0 || !channels)
            return;
        const int stages = this->stageCount();
        for (int c = 0; c < Channels; ++c)
        {
            float* samples = channels[c];
            if (!samples)
                continue;
            auto& memories = state_[static_cast<size_t>(c)];
            for (int n = 0; n < count; ++n)
            {
                double x = samples[n];
                for (int i = 0; i < stages; ++i)
                    x = memories[static_cast<size_t>(i)].process(x, this->stage(i));
                samples[n] = static_cast<float>(x);
            }
        }
    }

    const StateType& memory(int channel, int stage) const
    {
        assert(channel >= 0 && channel < Channels && stage >= 0 && stage < Design::maxStages);
        return state_[static_cast<size_t>(channel)][static_cast<size_t>(stage)];
    }

private:
    std::array<std::array<StateType, Design::maxStages>, Channels> state_{};
};
} // namespace Dsp
