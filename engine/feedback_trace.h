#pragma once
// A fault found while the graph's polyphony is marked or its execution order
// is computed: the connections that led to it, each end naming its module and
// plug. Sorting throws a whole loop as this value; the engine's build catches
// it and fails cleanly.

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

struct feedbackPin
{
    int32_t moduleHandle = -1;
    int32_t plugIndex = -1;
    std::wstring moduleName;
    friend bool operator==(const feedbackPin&, const feedbackPin&) = default;
};

class FeedbackTrace : public std::exception
{
public:
    enum Kind : int32_t
    {
        FeedbackLoop = 1,            // a loop found while sorting
        VoiceSourceDownstream = 3,   // a voice source reached from voices
    };

    struct Line
    {
        feedbackPin from;
        feedbackPin to;
        friend bool operator==(const Line&, const Line&) = default;
    };

    explicit FeedbackTrace(Kind kind) : kind(kind) {}

    void AddLine(feedbackPin from, feedbackPin to);
    void DebugDump() const {}

    // "feedback loop: A[3]:1 -> B[4]:0; ..." in the order the lines were added.
    const char* what() const noexcept override { return summary_.c_str(); }

    Kind kind;
    std::vector<Line> lines;

private:
    std::string summary_;
};
