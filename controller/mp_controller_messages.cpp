// The controller's tick and the messages from the engine: values waiting for
// room, the queue from the engine, the end of the start-up period and the
// watchdog that tells whether the processing side is alive.

#include "controller/mp_controller.h"

#include "sdk/text/conversion.h"

#include <vector>

namespace
{
constexpr int32_t kLatencyMessage = id_to_long("ltnc");
constexpr int32_t kModuleMessage = id_to_long("sdk");
constexpr int32_t kIgnoreProgramChangeMessage = id_to_long("EIPC");
} // namespace

bool MpController::OnTimer()
{
    sendPendingValues();
    serviceGuiQueue();

    const int countdown = startupCountdown--;
    if (countdown == 0)
        OnStartupTimerExpired();

    if (--watchdogCount == 0 && offlineCallback)
        offlineCallback(true);
    return true;
}

bool MpController::onQueMessageReady(int handle, int msgId, zmpi::hosting::my_input_stream& stream)
{
    if (watchdogCount <= 0 && offlineCallback)
        offlineCallback(false);
    watchdogCount = watchdogReload;

    if (MpParameter* p = findParameter(handle))
    {
        p->updateFromDsp(msgId, stream);
        return true;
    }
    if (msgId == kLatencyMessage)
    {
        notifyDawLatencyChanged();
        return false;
    }
    if (msgId == kModuleMessage)
    {
        int32_t id = 0;
        int32_t size = 0;
        stream >> id >> size;
        if (size < 0 || size > stream.available())
            return false;
        std::vector<unsigned char> bytes(static_cast<size_t>(size));
        if (size > 0)
            stream.Read(bytes.data(), static_cast<unsigned>(size));
        if (presenter)
            presenter->onModuleMessage(id, size, bytes.data(), handle);
        return true;
    }
    return false;
}

void MpController::OnStartupTimerExpired()
{
    if (emulateIgnorePC)
        writeToDsp(processorHandle, kIgnoreProgramChangeMessage, nullptr, 0);
}

bool MpController::ignoreProgramChangeActive() const
{
    // The period ends when the countdown passes from 0 to -1.
    return startupCountdown < 0 && emulateIgnorePC;
}

void MpController::OnEndPresetChange()
{
    if (startupCountdown > 0)
        startupCountdown = startupTicks;
}
