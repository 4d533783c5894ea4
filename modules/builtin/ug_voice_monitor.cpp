/*
 * Measures a voice's audio inputs and reports their state and peak to the container's parameter
 * setter. HandleEvent and InputSetup keep the stream state, DoProcess gathers the peak over the
 * pieces of a block and posts at its end, and Open must first find the setter, without which
 * nothing is posted.
 */
#include "modules/builtin/ug_voice_monitor.h"

#include <algorithm>
#include <cstring>

#include "engine/module_factory.h"
#include "modules/link_anchors.h"

namespace
{
[[maybe_unused]] const bool registered =
    ModuleFactory_RegisterModule(L"VoiceMonitor", 0, 32829, nullptr, &ug_voice_monitor::CreateObject, 0);
} // namespace

void zv_static_library_init_ug_voice_monitor() {}

int ug_voice_monitor::Open()
{
    ug_adder2::Open();
    // Set after ug_adder2::Open so that it replaces a function chosen there; the work is done in
    // DoProcess.
    SET_PROCESS_FUNC(&ug_base::process_nothing);
    state = kStreaming;
    if (IUgContainer* container = ParentContainer())
        setter = dynamic_cast<ug_base*>(container->GetParameterSetter());
    if (audioMaster)
    {
        // At 44100 Hz and blocks of 64 this is 6.89, cut to 6. The countdown runs from 6 to 0
        // before a post, so a level goes out every 7 blocks, about 10 ms.
        const float blocks = audioMaster->SampleRate() / (static_cast<float>(audioMaster->BlockSize()) * 100.0f);
        reportPeriod = std::max(1, static_cast<int>(blocks));
    }
    countdown = reportPeriod;
    return 0;
}

bool ug_voice_monitor::anyInputStreams() const
{
    for (int i = 1; i < plugCount(); ++i)
    {
        if (GetPlug(i)->state == ST_RUN)
            return true;
    }
    return false;
}

void ug_voice_monitor::post(int type, float level)
{
    if (!setter || !audioMaster)
        return;
    ZorvaneEvent* e = setter->allocateEvent();
    if (!e)
        return;
    e->timeStamp = audioMaster->NextGlobalStartClock();
    e->eventType = type;
    e->parm1 = state;
    // The float's bits are copied, not its value converted, so the receiver has to copy them back.
    std::memcpy(&e->parm2, &level, sizeof(level));
    const int32_t voice = voiceNumber;
    std::memcpy(e->inlineData, &voice, sizeof(voice));
    setter->AddEvent(e);
}

void ug_voice_monitor::DoProcess(int bufferOffset, int sampleFrames)
{
    ug_base::DoProcess(bufferOffset, sampleFrames);
    if (state != 0)
    {
        for (int i = 1; i < plugCount(); ++i)
        {
            const UPlug* in = GetPlug(i);
            if (in->state != ST_RUN || !in->buffer)
                continue;
            const float* x = in->buffer + bufferOffset;
            for (int s = 0; s < sampleFrames; ++s)
                peak = std::max({peak, x[s], -x[s]});
        }
    }
    // Reports once per block: for pieces of 40 and 24 in a block of 64, only the second reaches
    // the end.
    if (!audioMaster || bufferOffset + sampleFrames != audioMaster->BlockSize())
        return;
    // reportedState starts at 1, which state does not take here, so the first block always
    // reports.
    if (state != reportedState)
    {
        reportedState = state;
        post(UET_VOICE_STREAMING_STATE, 0.0f);
    }
    // The count runs on past 2, so a silence is reported once until HandleEvent resets it.
    if (state != kStreaming && ++quietBlocks == 2)
        post(UET_VOICE_DONE_CHECK, 0.0f);
    if (countdown-- <= 0)
    {
        post(UET_VOICE_LEVEL, peak);
        peak = 0.0f;
        countdown = reportPeriod;
    }
}

void ug_voice_monitor::HandleEvent(ZorvaneEvent* e)
{
    if (e->eventType != UET_EVENT_STREAMING_START && e->eventType != UET_EVENT_STREAMING_STOP)
    {
        ug_base::HandleEvent(e);
        return;
    }
    if (UPlug* p = GetPlug(e->parm1))
        p->state = e->eventType == UET_EVENT_STREAMING_START ? ST_RUN : ST_STOP;
    // One input stopping leaves the voice streaming as long as another still runs.
    state = e->eventType == UET_EVENT_STREAMING_START || anyInputStreams() ? kStreaming : 0;
    quietBlocks = 0;
}

void ug_voice_monitor::Resume()
{
    countdown = reportPeriod;
    ug_base::Resume();
}

void ug_voice_monitor::InputSetup()
{
    state = anyInputStreams() ? kStreaming : 0;
}
