#pragma once
// A module's probe: CPU figures collected for one module and its voice
// clones. The measuring and reporting belong to the editor's block loop.

class EventProcessor;

class UgDebugInfo
{
public:
    explicit UgDebugInfo(EventProcessor* module) : module(module) {}
    virtual ~UgDebugInfo() = default;
    UgDebugInfo(const UgDebugInfo&) = delete;
    UgDebugInfo& operator=(const UgDebugInfo&) = delete;

    EventProcessor* module;
    float total = 0.0f; // nanoseconds
    float peak = 0.0f;  // nanoseconds
};
