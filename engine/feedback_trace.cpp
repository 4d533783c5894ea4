/*
 * Records one connection of a fault twice: as data in lines and as readable text in the summary
 * that what() returns.
 */
#include "engine/feedback_trace.h"

#include "sdk/text/unicode_conversion.h"

void FeedbackTrace::AddLine(feedbackPin from, feedbackPin to)
{
    auto end = [](const feedbackPin& p) {
        return FastUnicode::WStringToUtf8(p.moduleName) + "[" + std::to_string(p.moduleHandle) + "]:" +
               std::to_string(p.plugIndex);
    };
    summary_ += summary_.empty() ? (kind == FeedbackLoop ? "feedback loop: " : "voice source downstream of voices: ")
                                 : "; ";
    // Built before the pins are moved from below.
    summary_ += end(from) + " -> " + end(to);
    lines.push_back({std::move(from), std::move(to)});
}
