#pragma once
// What the engine shell asks of the plug-in processor that owns it.

#include "sdk/core/raw_view.h"

class IShellServices
{
public:
    virtual void onQueDataAvailable() = 0;
    virtual void flushPendingParameterUpdates() = 0;
    // A parameter value set on the processing side.
    virtual void onSetParameter(int handle, int field, RawView value, int voice) = 0;
    virtual void EnableIgnoreProgramChange() = 0;
    // The engine's latency changed; the processor reports it to the host.
    virtual void latencyChanged(int samples) = 0;

protected:
    ~IShellServices() = default;
};
