// The exception guards and the session status word, driven directly.
#include <cstring>
#include <functional>
#include <optional>
#include <stdexcept>

#include <gtest/gtest.h>

#include "driver/core/dbu_error.h"
#include "driver/core/dbu_messages.h"
#include "driver/core/driver_guard.h"
#include "driver/core/tdu_access_lock.h"
#include "driver/entry/driver_table.h"
#include "foundation/ge_fatal_error.h"
#include "kernel_client/dk_kernel.h"
#include "platform/ide/corvane.h"
#include "platform/kernel/substitute_kernel.h"
#include "tests/common/process_reset_driver.h"
#include "tests/driver/lock_holder.h"

namespace {

// Checks how errors thrown inside the driver become answer codes, printed text and a session
// status word. The GuardTest cases call DbuGuarded directly with bodies that throw, then read the
// word; a word of 10 marks a failed session, which refusing guards answer with 10 without running
// the body. Further tests cover the message functions in command-line mode and the copying of
// breakpoint text. The last test repeats the guard cases through the driver table: another thread
// holds the access lock, and the injected wait throws the error. The word, message mode and
// deferral are process state, so tests reset or restore them.
class GuardTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(ResetDriverProcess()); }
    static vkernel::SubstituteKernel& kernel() { return vkernel::SubstituteKernel::Instance(); }
    // Reads the word with false as the second argument. Such a read leaves a failed session
    // failed: the table test below reads the word the same way and then still gets 10 from Go.
    static int16_t Word() {
        int16_t w = 0;
        DbuTakeSessionError(w, false);
        return w;
    }
};

// One throw through a guard: kind and code go in; the answer, the status word and whether event 14
// was posted come out.
struct ThrowCase {
    DbuGuardKind kind;
    int code;
    int16_t answer;
    int16_t wordAfter;
    bool postsEvent14;
};

TEST_F(GuardTest, ErrorCodesByGuardKind) {
    const DbuGuardKind S = DbuGuardKind::kStatus, E = DbuGuardKind::kSession;
    // Codes 0 and 1 end the session under both kinds, with answers -2 and -4. Code 3 is where the
    // kinds differ: the status guard answers -1, leaves the word at 0 and posts event 14, while
    // the session guard answers -2 and sets the word to 10. The other listed codes answer -1 and
    // leave the session usable.
    const ThrowCase cases[] = {
        {S, -5, -1, 0, false}, {S, 0, -2, 10, false}, {S, 1, -4, 10, false}, {S, 2, -1, 0, false},
        {S, 3, -1, 0, true},   {S, 9, -1, 0, false},  {E, 0, -2, 10, false}, {E, 1, -4, 10, false},
        {E, 2, -1, 0, false},  {E, 3, -2, 10, false}, {E, -1, -1, 0, false}, {E, 4, -1, 0, false},
    };
    for (const ThrowCase& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.kind == S ? "status" : "session") << " guard, code " << c.code);
        // A word left at 10 by the previous row would make the refusing guard answer 10 without
        // calling the throwing body.
        DbuClearSessionError();
        // The status row with code 3 posts event 14 and the rows after it expect none, so each row
        // must start with an empty event record.
        kernel().Reset();
        ASSERT_EQ(DkAttachKernel(kernel().Table()), 0);
        // The true argument makes the guard refuse in a failed session. The tag "#XX" does not
        // matter here, since it is shown for unknown exceptions, not for driver errors.
        int16_t answer = DbuGuarded(c.kind, "#XX", true, [&]() -> int16_t { throw DbuErrorException(c.code); });
        EXPECT_EQ(answer, c.answer);
        EXPECT_EQ(Word(), c.wordAfter);
        bool posted = false;
        for (int e : kernel().PostedEvents()) posted = posted || e == 14;
        EXPECT_EQ(posted, c.postsEvent14);
    }
}

// A std::runtime_error carries no driver code. The guard therefore prints its own text with the
// tag it was given, and answers -2 with the word at 10, just as for code 0.
TEST_F(GuardTest, UnknownExceptionShowsTheMarkerAndEndsTheSession) {
    testing::internal::CaptureStderr();
    int16_t answer =
        DbuGuarded(DbuGuardKind::kStatus, "#E2", true, []() -> int16_t { throw std::runtime_error("boom"); });
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(answer, -2);
    EXPECT_EQ(err, "Fatal error: Unknown exception in driver (#E2) \n\nSession aborted!\n");
    EXPECT_EQ(Word(), 10);
}

// A fatal error of the layers below the driver is the driver's own: shown,
// and the session ends as for any fatal error.
TEST_F(GuardTest, FatalErrorFromBelowIsShownAndEndsTheSession) {
    testing::internal::CaptureStderr();
    // The text is shown without the tag "#E3", and the answer is -4 as for code 1, so this error
    // is told apart from an unknown exception, which would give -2.
    int16_t answer =
        DbuGuarded(DbuGuardKind::kStatus, "#E3", true, []() -> int16_t { GeFatalError("Unknown token"); });
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Fatal error: Unknown token \n\nSession aborted!\n");
    EXPECT_EQ(answer, -4);
    EXPECT_EQ(Word(), 10);
}

TEST_F(GuardTest, FailedSessionRefusesWithoutCallingAndStaysBusy) {
    EXPECT_EQ(DbuGuarded(DbuGuardKind::kStatus, "#M1", true, []() -> int16_t { throw DbuErrorException(1); }), -4);
    bool called = false;
    // The body answers 0 and sets a flag, so an answer of 10 can come only from the guard, and the
    // flag proves that the body was not entered.
    auto body = [&]() -> int16_t {
        called = true;
        return 0;
    };
    EXPECT_EQ(DbuGuarded(DbuGuardKind::kStatus, "#M1", true, body), 10);
    EXPECT_EQ(DbuGuarded(DbuGuardKind::kSession, "SD1", true, body), 10);
    EXPECT_FALSE(called);
    // A second failure leaves the word at 10.
    DbuSetSessionError(true);
    EXPECT_EQ(Word(), 10);
    // Entries that do not refuse still run.
    EXPECT_EQ(DbuGuarded(DbuGuardKind::kStatus, "#M3", false, body), 0);
    EXPECT_TRUE(called);
}

// Neither call refuses, so both bodies run. Code 0 answers -2 and sets the word to 10; code 1
// would answer -4 in a fresh session but now gives 10.
TEST_F(GuardTest, SecondFailureWhileFailingKeepsTheFirstKind) {
    EXPECT_EQ(DbuGuarded(DbuGuardKind::kStatus, "#M3", false, []() -> int16_t { throw DbuErrorException(0); }), -2);
    // Not refusing, so a later fatal error reaches the guard but the word is
    // already 10.
    EXPECT_EQ(DbuGuarded(DbuGuardKind::kStatus, "#M3", false, []() -> int16_t { throw DbuErrorException(1); }), 10);
}

// The answer is 32 in every row: 31 characters and the terminator. The copy needs a size above 32,
// so 33 works and 32 does not. The short notice has 19 characters and needs 20 bytes, so size 20
// still receives it and 19 receives nothing.
TEST(SaveBreakBuffer, CopiesTheTextOnlyWhenTheBufferIsLargerThanItNeeds) {
    const std::string text = "a breakpoint text of 31 chars..";
    ASSERT_EQ(text.size(), 31u);
    struct Case {
        int size;
        const char* expected;  // null: buffer untouched
    } cases[] = {
        {64, "a breakpoint text of 31 chars.."},
        {33, "a breakpoint text of 31 chars.."},
        {32, "--- To short buffer"},  // exactly one larger than the length
        {20, "--- To short buffer"},
        {19, nullptr},
        {0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        char buffer[80];
        // The fill character makes an untouched buffer recognisable. The array has 80 bytes, more
        // than the largest size passed, which is 64.
        std::memset(buffer, '#', sizeof buffer);
        EXPECT_EQ(TdCopyBreakText(text, c.size, buffer), 32);
        if (c.expected)
            EXPECT_STREQ(buffer, c.expected);
        else
            EXPECT_EQ(buffer[0], '#');
    }
}

TEST(Messages, CommandLineModeWarningsGoToStandardErrorEvenWhileDeferred) {
    IfUsingModeSetCLI();
    DbuDeferWarnings(true);
    DbuDeferInfo(true);
    testing::internal::CaptureStderr();
    // Information is silent in command-line mode: the captured text below holds the warning alone.
    DbuInfo("quiet");
    DbuWarning("two\nlines");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Warning: two\nlines\n");
    // The warning was printed at once and not queued, so there is nothing to flush although
    // deferral is on.
    EXPECT_FALSE(DbuFlushDeferred());
    // Deferral outlives the test, so it is switched off for the tests that follow in this process.
    DbuDeferWarnings(false);
    DbuDeferInfo(false);
}

// A message may quote a damaged file: what reaches the terminal shows its
// control characters as escapes, its lines still as lines.
TEST(Messages, CommandLineMessagesShowControlCharactersAsEscapes) {
    IfUsingModeSetCLI();
    testing::internal::CaptureStderr();
    DbuWarning("line \x1B[2J of the file\nnext");
    // The length of 8 keeps the zero byte and the name behind it. Without a length the string
    // would end after "bad" and the escape would not be tested.
    EXPECT_THROW(DbuUserError(2, std::string("bad\0name", 8)), DbuErrorException);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Warning: line \\x1B[2J of the file\nnext\n"
              "User error: bad\\x00name\n");
}

// A user error throws the code it is given, a fatal error throws 1 and a quiet abort throws 0. The
// expected text holds two messages, which shows that the quiet abort prints nothing.
TEST(Messages, ThrowingFormsThrowTheirCodes) {
    IfUsingModeSetCLI();
    testing::internal::CaptureStderr();
    try {
        DbuUserErrorF(2, "bad %s", "input");
        FAIL();
    } catch (const DbuErrorException& e) {
        EXPECT_EQ(e.Code(), 2);
    }
    try {
        DbuFatalErrorF("Failed to initialize connection.\nCheck hardware and cable connections.");
        FAIL();
    } catch (const DbuErrorException& e) {
        EXPECT_EQ(e.Code(), 1);
    }
    try {
        DbuAbortQuietly();
        FAIL();
    } catch (const DbuErrorException& e) {
        EXPECT_EQ(e.Code(), 0);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "User error: bad input\n"
              "Fatal error: Failed to initialize connection.\nCheck hardware and cable connections. \n\nSession "
              "aborted!\n");
}

// The 2000 include the terminator, so 1999 of the 5000 characters remain. The prefix and the final
// line feed are added outside that bound.
TEST(Messages, PrintfFormsAreBoundedTo2000Characters) {
    IfUsingModeSetCLI();
    std::string big(5000, 'x');
    testing::internal::CaptureStderr();
    DbuWarningF("%s", big.c_str());
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "Warning: " + std::string(1999, 'x') + "\n");
}

}  // namespace

namespace {

enum class Thrown { kNothing, kDriverError, kOther };

// One call through the table. When thrown is kNothing the entry must finish without waiting for
// the lock; otherwise the wait throws the described error.
struct EntryCase {
    const char* name;
    bool failedBefore;
    Thrown thrown;
    int code;  // of the driver error
    std::function<int16_t(const DkDriverFunctions_1&)> call;
    int16_t answer;
    int16_t wordAfter;
    bool postsEvent14;
    const char* shown;  // on the standard error stream
    bool wholeDriver = false;  // Init and End: never while another thread holds the lock
};

TEST(GuardedEntries, EdgeCasesThroughTheDriverTable) {
    auto& kernel = vkernel::SubstituteKernel::Instance();
    const DkDriverFunctions_1& table = *TdDriverTable();
    DkLocationRecord where{1, 0, 0x10};
    uint8_t buffer[4] = {}, status[4] = {};
    const DkHostBreakRecord fetch{{3, 0, 0x100}, 0, "", 0};
    DkHandle handle = nullptr;
    // The outer parameter is gone by the time the returned lambda runs, so length is captured by
    // value. The buffers outlive the table and are captured by reference.
    auto read = [&](uint32_t length) {
        return [&, length](const DkDriverFunctions_1& t) { return t.ReadMemory(&where, length, buffer, status); };
    };
    auto setBreak = [&](const DkDriverFunctions_1& t) { return t.SetSystemBreak(&fetch, &handle); };
    auto reset = [](const DkDriverFunctions_1& t) { return t.Reset(); };
    auto end = [](const DkDriverFunctions_1& t) { return t.End(); };
    // The rows with code 3 show which guard an entry uses: ReadMemory behaves like the status kind
    // (-1, event 14), SetSystemBreak like the session kind (-2, word 10).
    const EntryCase cases[] = {
        {"read of length 0", false, Thrown::kNothing, 0, read(0), 0, 0, false, ""},
        {"read of length 0 in a failed session", true, Thrown::kNothing, 0, read(0), 10, 10, false, ""},
        {"code 3 through entry 9", false, Thrown::kDriverError, 3, read(4), -1, 0, true, ""},
        {"code 3 through entry 7", false, Thrown::kDriverError, 3, setBreak, -2, 10, false, ""},
        {"user error through entry 9", false, Thrown::kDriverError, 2, read(4), -1, 0, false, ""},
        {"fatal error through entry 17", false, Thrown::kDriverError, 1, reset, -4, 10, false, ""},
        {"unknown exception in Reset", false, Thrown::kOther, 0, reset, -2, 10, false,
         "Fatal error: Unknown exception in driver (#E2) \n\nSession aborted!\n"},
        {"End after a failure", true, Thrown::kNothing, 0, end, 10, 10, false, "", true},
    };
    for (const EntryCase& c : cases) {
        SCOPED_TRACE(c.name);
        kernel.Reset();
        ASSERT_EQ(table.Init(kernel.Table()), 0);
        if (c.failedBefore) {
            // The failure is recorded and its first answer taken here, so the entry under test
            // meets a session that already answers 10.
            DbuSetSessionError(true);
            int16_t answered = 0;
            DbuTakeSessionError(answered, true);
        }
        // Another thread holds the access lock, so that the operation waits
        // through the injected wait. Init and End take the whole driver and
        // run without it.
        std::optional<LockHolder> holder;
        if (!c.wholeDriver) {
            holder.emplace();
            // The case depends on the other thread really owning the lock. If it did not, the
            // operation would not wait and the hook would never throw.
            ASSERT_EQ(holder->Status(), 0);
        }
        const Thrown thrown = c.thrown;
        const int code = c.code;
        // The hook replaces the wait for the lock, which is how an error gets inside a guarded
        // entry. A read of length 0 must answer before it needs the lock, so reaching the hook
        // there is a failure.
        TduAccessLock::SetWaitHook([thrown, code](int, const std::function<bool(int)>&) -> bool {
            if (thrown == Thrown::kDriverError) throw DbuErrorException(code);
            if (thrown == Thrown::kOther) throw std::runtime_error("target vanished");
            ADD_FAILURE() << "the operation was not expected to wait";
            return false;
        });
        testing::internal::CaptureStderr();
        const int16_t answer = c.call(table);
        const std::string shown = testing::internal::GetCapturedStderr();
        // The hook is removed before the later table calls, which would otherwise throw if they
        // had to wait.
        TduAccessLock::SetWaitHook(nullptr);
        EXPECT_EQ(answer, c.answer);
        EXPECT_EQ(shown, c.shown);
        int16_t word = 0;
        DbuTakeSessionError(word, false);
        EXPECT_EQ(word, c.wordAfter);
        bool posted = false;
        for (int e : kernel.PostedEvents()) posted = posted || e == 14;
        EXPECT_EQ(posted, c.postsEvent14);
        // After the End row there is no driver left to call, so Go is tried only while one exists.
        if (c.wordAfter == 10 && TdGetDriver()) {
            int hits = 0;
            EXPECT_EQ(table.Go(&hits), 10) << "every later guarded call is busy";
        }
        // End takes the whole driver and must not run while another thread holds the lock, so the
        // holder is released first.
        holder.reset();
        // In the row that tests End this is a second End; the word is still 10, so it answers 10
        // again.
        EXPECT_EQ(table.End(), c.wordAfter == 10 ? 10 : 0);
        EXPECT_EQ(TdGetDriver(), nullptr) << "End deletes the driver also after a failure";
    }
    SettleDriverProcess();
}

}  // namespace
