// The substitute kernel keeps a bounded history of posted events and log
// lines, as a host's log window does, and counts everything: a long session
// needs no more memory than a short one, and a reader that counts finds
// every line logged since.
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/kernel/substitute_kernel.h"

namespace {

using vkernel::LogLine;
using vkernel::SubstituteKernel;

class KernelHistory : public ::testing::Test {
protected:
    void SetUp() override { k().Reset(); }
    void TearDown() override { k().Reset(); }
    static SubstituteKernel& k() { return SubstituteKernel::Instance(); }
};

TEST_F(KernelHistory, PostedEventsKeepTheLatest) {
    const size_t posted = SubstituteKernel::kKeptEvents + 10;
    for (size_t i = 0; i < posted; ++i) k().PostEvent(static_cast<int>(i % 31));
    const std::vector<int> kept = k().PostedEvents();
    ASSERT_EQ(kept.size(), SubstituteKernel::kKeptEvents);
    EXPECT_EQ(k().PostedEventCount(), posted);
    // The oldest ten are gone; the rest are in order.
    for (size_t i = 0; i < kept.size(); ++i) ASSERT_EQ(kept[i], static_cast<int>((i + 10) % 31)) << i;
    k().Reset();
    EXPECT_TRUE(k().PostedEvents().empty());
    EXPECT_EQ(k().PostedEventCount(), 0u);
}

TEST_F(KernelHistory, LogLinesKeepTheLatestByCount) {
    const size_t logged = SubstituteKernel::kKeptLogLines + 5;
    for (size_t i = 0; i < logged; ++i) k().Log(static_cast<int>(i % 4), std::to_string(i).c_str());
    const std::vector<LogLine> kept = k().LogLines();
    ASSERT_EQ(kept.size(), SubstituteKernel::kKeptLogLines);
    EXPECT_EQ(k().LogLineCount(), logged);
    EXPECT_EQ(kept.front(), (LogLine{1, "5"}));
    EXPECT_EQ(kept.back(), (LogLine{static_cast<int>((logged - 1) % 4), std::to_string(logged - 1)}));
    k().Reset();
    EXPECT_TRUE(k().LogLines().empty());
    EXPECT_EQ(k().LogLineCount(), 0u);
}

TEST_F(KernelHistory, LogLinesKeepTheLatestByText) {
    // Long lines leave fewer in the history; the newest is kept whatever its
    // length.
    const std::string quarter(SubstituteKernel::kKeptLogBytes / 4, 'q');
    for (int i = 0; i < 6; ++i) k().Log(2, (std::to_string(i) + quarter).c_str());
    std::vector<LogLine> kept = k().LogLines();
    ASSERT_EQ(kept.size(), 3u) << "four lines would pass the budget by their numbers";
    EXPECT_EQ(kept.front().text.substr(0, 1), "3");
    const std::string huge(SubstituteKernel::kKeptLogBytes + 1, 'h');
    k().Log(3, huge.c_str());
    kept = k().LogLines();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].text, huge);
    k().Log(0, "after");
    EXPECT_EQ(k().LogLines(), (std::vector<LogLine>{{0, "after"}}));
    EXPECT_EQ(k().LogLineCount(), 8u);
}

// The host counts the lines before it asks the driver to save, and reads
// what came after: the window may have moved on in between.
TEST_F(KernelHistory, LinesSinceACount) {
    k().Log(1, "a");
    k().Log(1, "b");
    const uint64_t mark = k().LogLineCount();
    EXPECT_TRUE(k().LogLinesSince(mark).empty());
    k().Log(2, "c");
    EXPECT_EQ(k().LogLinesSince(mark), (std::vector<LogLine>{{2, "c"}}));
    EXPECT_EQ(k().LogLinesSince(0).size(), 3u);
    EXPECT_TRUE(k().LogLinesSince(mark + 100).empty()) << "a count beyond the log answers nothing";

    for (size_t i = 0; i < SubstituteKernel::kKeptLogLines; ++i) k().Log(0, "filler");
    const uint64_t before = k().LogLineCount();
    k().Log(2, "the one that matters");
    EXPECT_EQ(k().LogLinesSince(before), (std::vector<LogLine>{{2, "the one that matters"}}));
    // Lines already dropped cannot be given; the kept ones after the count are.
    const std::vector<LogLine> since = k().LogLinesSince(mark);
    ASSERT_EQ(since.size(), SubstituteKernel::kKeptLogLines);
    EXPECT_EQ(since.back().text, "the one that matters");
}

// The profiling updater posts and logs from its own thread while the host
// reads the history: every line and event is counted once.
TEST_F(KernelHistory, ThreadsLogAndPostAtOnce) {
    constexpr int kEach = 20000;
    auto work = [] {
        for (int i = 0; i < kEach; ++i) {
            k().Log(1, "from a thread");
            if (i % 8 == 0) k().PostEvent(24);
        }
    };
    std::thread a(work), b(work);
    uint64_t seen = 0;
    bool backwards = false, overfull = false;
    for (int i = 0; i < 1000; ++i) {
        const uint64_t count = k().LogLineCount();
        backwards = backwards || count < seen;
        seen = count;
        overfull = overfull || k().LogLines().size() > SubstituteKernel::kKeptLogLines;
        k().LogLinesSince(count);
    }
    a.join();
    b.join();
    EXPECT_FALSE(backwards) << "the count never goes back";
    EXPECT_FALSE(overfull);
    EXPECT_EQ(k().LogLineCount(), 2u * kEach);
    EXPECT_EQ(k().LogLines().size(), SubstituteKernel::kKeptLogLines);
    EXPECT_EQ(k().PostedEventCount(), 2u * (kEach / 8));
    // Posted off the host thread, they wait for it.
    EXPECT_EQ(k().QueuedEvents(), 2u * (kEach / 8));
    EXPECT_EQ(k().DeliverQueuedEvents(), 2 * (kEach / 8));
    EXPECT_EQ(k().QueuedEvents(), 0u);
}

// The echo sees every line as it arrives, kept or not.
std::vector<std::string>* g_echoed = nullptr;

TEST_F(KernelHistory, TheEchoSeesEveryLine) {
    std::vector<std::string> echoed;
    g_echoed = &echoed;
    k().SetLogEcho([](int, const std::string& text) { g_echoed->push_back(text); });
    const size_t logged = SubstituteKernel::kKeptLogLines * 2;
    for (size_t i = 0; i < logged; ++i) k().Log(1, std::to_string(i).c_str());
    k().SetLogEcho(nullptr);
    g_echoed = nullptr;
    ASSERT_EQ(echoed.size(), logged);
    EXPECT_EQ(echoed.front(), "0");
    EXPECT_EQ(echoed.back(), std::to_string(logged - 1));
}

}  // namespace
