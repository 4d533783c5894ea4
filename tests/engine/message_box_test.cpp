/*
 * Checks the engine's message reporting: the default output to standard error, and a replaceable
 * hook that receives text, caption and type. The hook is global to the process, so each test that
 * installs one puts the previous one back, by hand or through MessageCapture's destructor. Two
 * small hooks, one throwing and one counting, keep their tallies in atomics.
 */
#include "engine/message_box.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "message_capture.h"

namespace
{
TEST(MessageBox, DefaultWritesOneLineToStandardError)
{
    // No hook installed by this test: the default is in place.
    testing::internal::CaptureStderr();
    SafeMessagebox(nullptr, L"Module XML problems in 'Gr\u00fcn'", L"Zorvane module XML", MB_WARNING);
    SafeMessagebox(nullptr, L"plain", L"", MB_PLAIN);
    const std::string out = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, "[warning] Zorvane module XML: Module XML problems in 'Gr\xc3\xbcn'\n[message] plain\n");
}

TEST(MessageBox, HookReceivesTextCaptionAndTypeAndCanBeRestored)
{
    {
        MessageCapture messages;
        SafeMessagebox(nullptr, L"one", L"caption", MB_ERROR);
        std::wostringstream stream;
        stream << L"two " << 2;
        // The stream form takes neither caption nor type; it reports with an empty caption and
        // MB_ERROR.
        Messagebox(stream);
        const auto got = messages.messages();
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[0].text, L"one");
        EXPECT_EQ(got[0].caption, L"caption");
        EXPECT_EQ(got[0].type, MB_ERROR);
        EXPECT_EQ(got[1].text, L"two 2");
        EXPECT_EQ(got[1].caption, L"");
        EXPECT_EQ(got[1].type, MB_ERROR);
    }
    // Null puts the default back.
    const MessageBoxHook previous = setMessageBoxHook(nullptr);
    // MessageCapture has already restored the default by now, so this shows that the default is
    // returned as a real hook and not as null.
    EXPECT_NE(previous, nullptr);
    testing::internal::CaptureStderr();
    SafeMessagebox(nullptr, L"back", L"", MB_ERROR);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[error] back\n");
}

std::atomic<int> thrown{0};

void throwingHook(const std::wstring&, const std::wstring&, int32_t)
{
    ++thrown;
    throw std::runtime_error("refused");
}

TEST(MessageBox, AThrowingHookNeverReachesTheCaller)
{
    const MessageBoxHook previous = setMessageBoxHook(&throwingHook);
    EXPECT_NO_THROW(SafeMessagebox(nullptr, L"x", L"", MB_ERROR));
    std::wostringstream stream;
    stream << L"y";
    EXPECT_NO_THROW(Messagebox(stream));
    setMessageBoxHook(previous);
    // Two calls counted prove the hook did run and throw, so the checks above did not pass merely
    // because it was skipped.
    EXPECT_EQ(thrown.load(), 2);
}

std::atomic<int> counted{0};

void countingHook(const std::wstring&, const std::wstring&, int32_t)
{
    ++counted;
}

TEST(MessageBox, HookMayBeSwappedWhileOtherThreadsReport)
{
    MessageCapture messages;
    std::atomic<bool> stop{false};
    std::vector<std::thread> reporters;
    for (int t = 0; t < 4; ++t)
    {
        reporters.emplace_back([&] {
            for (int i = 0; i < 2000; ++i)
                SafeMessagebox(nullptr, L"m", L"", MB_PLAIN);
        });
    }
    std::thread swapper([&] {
        while (!stop.load())
        {
            // The exchange returns the hook it replaced, and each pass restores it before stop is
            // tested again, so the swapper always ends with the capturing hook in place.
            const MessageBoxHook before = setMessageBoxHook(&countingHook);
            setMessageBoxHook(before);
        }
    });
    for (auto& r : reporters)
        r.join();
    // The swapper is stopped only after the reporters are done, so swaps can happen during the
    // whole run. The total is 4 threads times 2000 messages, 8000.
    stop = true;
    swapper.join();
    // Every message reached one of the two hooks.
    EXPECT_EQ(messages.messages().size() + static_cast<size_t>(counted.load()), 8000u);
}
} // namespace
