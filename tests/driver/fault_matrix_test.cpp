// Every adapter call a driver operation makes, failed once: the operation
// must not report success for what did not happen, and the session (or, when
// the failure ended it, the next one) must work on with nothing lost.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "driver/core/tdu_access_lock.h"
#include "driver/entry/driver_table.h"
#include "driver/target/td_silabs_emu.h"
#include "platform/adapter/sidebug_ordinals.h"
#include "platform/adapter/sidebug_sim.h"
#include "platform/kernel/debug_file.h"
#include "platform/kernel/substitute_kernel.h"
#include "tests/breakpoints/scripted_stops.h"
#include "tests/common/private_program.h"
#include "tests/common/process_reset_device.h"

namespace {

const std::string kExamples = EXAMPLES_DIR;

const vkernel::KSymbol* Symbol(const std::string& name) {
    for (const vkernel::KSymbol* s : vkernel::Program().Symbols())
        if (s->name == name && s->hasLocation) return s;
    return nullptr;
}

const DkDriverFunctions_1& T() { return *TdDriverTable(); }
vkernel::SubstituteKernel& K() { return vkernel::SubstituteKernel::Instance(); }

// One session of calls.c on the simulated device, from Init on.
class Session {
public:
    explicit Session(const std::string& program) : program_(program) {}
    ~Session() {
        stops_.reset();
        T().End();
    }

    // Up to the download, which the caller makes.
    void Load() {
        const char* options[] = {"--proc_driver", "silabs", "--proc_pdata_bank_reg_addr", "0"};
        ASSERT_EQ(T().Init(K().Table()), 0);
        ASSERT_EQ(T().SetOptions(4, options), 0);
        ASSERT_EQ(T().Start(), 0);
        ASSERT_EQ(T().Load(program_.c_str()), 0);
        for (const vkernel::KImageChunk& chunk : vkernel::Program().Image()) {
            const DkLocationRecord at{3, 0, chunk.address};
            ASSERT_EQ(T().WriteMemory(&at, static_cast<uint32_t>(chunk.data.size()), chunk.data.data(), nullptr), 0);
        }
    }
    void Start() {
        Load();
        ASSERT_EQ(T().Download(nullptr), 0);
        ASSERT_EQ(T().Reset(), 0);
    }
    ScriptedStops& Stops() {
        if (!stops_) stops_.reset(new ScriptedStops);
        return *stops_;
    }

    // The program runs to done and computed what it computes.
    void RunsToDone() {
        const vkernel::KSymbol* done = Symbol("done");
        const vkernel::KSymbol* fib = Symbol("result_fib");
        ASSERT_TRUE(done && fib);
        ASSERT_EQ(T().Reset(), 0);
        Stops().Disarm(done->address);  // left armed by the operation, or not
        ASSERT_EQ(Stops().Arm(done->address), 0);
        int hits = -1;
        ASSERT_EQ(T().Go(&hits), 2);
        uint8_t bytes[2] = {};
        const DkLocationRecord at{fib->zone, 0, fib->address};
        ASSERT_EQ(T().ReadMemory(&at, 2, bytes, nullptr), 0);
        EXPECT_EQ(bytes[0] | (bytes[1] << 8), 34) << "fib(9)";
        EXPECT_EQ(Stops().Disarm(done->address), 0);
    }

private:
    std::string program_;
    std::unique_ptr<ScriptedStops> stops_;
};

struct Operation {
    const char* name;
    std::function<void(Session&)> setup;
    std::function<int16_t(Session&)> run;
    // What must hold after the operation failed, whatever it answered.
    std::function<void(Session&)> check = [](Session&) {};
    // Calls whose failure leaves the operation's work done, and said so.
    std::set<int> harmless = {};
};

int16_t Read(int zone, uint64_t address, uint32_t length) {
    std::vector<uint8_t> bytes(length), status(length, 0xEE);
    const DkLocationRecord at{zone, 0, address};
    const int16_t r = T().ReadMemory(&at, length, bytes.data(), status.data());
    // A read that answers success served every byte.
    if (r == 0) {
        EXPECT_TRUE(std::all_of(status.begin(), status.end(), [](uint8_t s) { return s == 0; }));
    }
    return r;
}

uint64_t DoneAddress() { return Symbol("done")->address; }

std::vector<Operation> Operations() {
    const uint8_t kMark = 0x5A;
    return {
        {"download", [](Session& s) { s.Load(); }, [](Session&) { return T().Download(nullptr); }},
        {"read IDATA", [](Session& s) { s.Start(); }, [](Session&) { return Read(0, 0x08, 4); }},
        {"read XDATA", [](Session& s) { s.Start(); }, [](Session&) { return Read(1, 0x100, 4); }},
        {"read CODE", [](Session& s) { s.Start(); }, [](Session&) { return Read(3, 0x40, 16); }},
        {"read SFR", [](Session& s) { s.Start(); }, [](Session&) { return Read(2, 0x81, 1); }},
        {"read PC", [](Session& s) { s.Start(); },
         [](Session&) {
             DkLocationRecord pc{};
             return T().GetPc(&pc);
         }},
        {"write-back before a step",
         [kMark](Session& s) {
             s.Start();
             const DkLocationRecord at{0, 0, 0x70};
             ASSERT_EQ(T().WriteMemory(&at, 1, &kMark, nullptr), 0);
         },
         [](Session&) {
             int hits = 0;
             return T().Step(&hits);
         },
         [kMark](Session&) {
             // Written, or the host sees that it was not.
             uint8_t device = 0, host = 0;
             ASSERT_TRUE(sisim::ReadMemory(sisim::Space::Idata, 0x70, &device, 1));
             const DkLocationRecord at{0, 0, 0x70};
             ASSERT_EQ(T().ReadMemory(&at, 1, &host, nullptr), 0);
             EXPECT_EQ(host, device) << "the host shows what the target holds";
             (void)kMark;
         }},
        {"set breakpoint", [](Session& s) { s.Start(); },
         [](Session& s) { return s.Stops().Arm(DoneAddress()); }},
        {"clear breakpoint",
         [](Session& s) {
             s.Start();
             ASSERT_EQ(s.Stops().Arm(DoneAddress()), 0);
         },
         [](Session& s) { return s.Stops().Disarm(DoneAddress()); }},
        {"go",
         [](Session& s) {
             s.Start();
             ASSERT_EQ(s.Stops().Arm(DoneAddress()), 0);
         },
         [](Session&) {
             int hits = 0;
             const int16_t r = T().Go(&hits);
             return r == 2 ? int16_t(0) : r;
         }},
        {"step", [](Session& s) { s.Start(); },
         [](Session&) {
             int hits = 0;
             return T().Step(&hits);
         }},
        {"stop", [](Session& s) { s.Start(); },
         [](Session&) {
             int hits = 0;
             std::atomic<int16_t> go{-99};  // read here while the run's thread writes it
             std::thread run([&] { go = T().Go(&hits); });
             while (TduAccessLock::HolderCount(TduAccessLock::kRun) == 0 && go == -99) std::this_thread::yield();
             T().Stop();
             run.join();
             // A Go that failed before the Stop came leaves it pending; the
             // next step takes it, as a debugger's next run would.
             if (TdSilabsEmu::StopPending()) T().Step(&hits);
             return go.load();
         }},
        {"reset",
         [](Session& s) {
             s.Start();
             ASSERT_EQ(s.Stops().Arm(DoneAddress()), 0);
         },
         [](Session&) { return T().Reset(); },
         [](Session&) {
             // A breakpoint the reset could not arm again is listed as such.
             std::string usage;
             ASSERT_EQ(TduListBreakUsage(usage), 0);
             const bool armed = !sisim::ArmedBreakpoints().empty();
             EXPECT_EQ(usage.find("(not armed)") == std::string::npos, armed) << usage;
         },
         {SIDEBUG_ORD_SET_CODE_BREAKPOINT}},
    };
}

// One operation a test, so that they run side by side.
class FaultMatrix : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override { ASSERT_TRUE(ResetDeviceProcess(ProcessReset().WithoutAttach())); }
    void TearDown() override { SettleDriverProcess(); }
};

std::vector<std::string> OperationNames() {
    std::vector<std::string> names;
    for (const Operation& op : Operations()) names.push_back(op.name);
    return names;
}

TEST_P(FaultMatrix, EveryAdapterCallOfTheOperationFailedOnce) {
    if (!std::filesystem::exists(kExamples + "/calls.ihx")) GTEST_SKIP() << "the SDCC examples are not built";
    const std::string program = PrivateCopyOfProgram(kExamples + "/calls.ihx");
    ASSERT_TRUE(vkernel::LoadProgram(program).ok());
    for (const Operation& op : Operations()) {
        if (op.name != GetParam()) continue;
        // The adapter calls the operation makes when nothing fails, in order.
        std::vector<int> calls;
        {
            sisim::ResetWorld();
            Session clean(program);
            op.setup(clean);
            sisim::ClearCallLog();
            ASSERT_EQ(op.run(clean), 0) << "without a fault";
            for (const auto& call : sisim::CallLog()) calls.push_back(call.ordinal);
        }
        ASSERT_FALSE(calls.empty());
        const auto runCommand = std::find_if(calls.begin(), calls.end(), [](int o) {
            return o == SIDEBUG_ORD_RUN || o == SIDEBUG_ORD_STEP;
        });
        for (size_t i = 0; i < calls.size(); ++i) {
            const int ordinal = calls[i];
            const int before = static_cast<int>(std::count(calls.begin(), calls.begin() + long(i), ordinal));
            SCOPED_TRACE(testing::Message() << "call " << i << ": ordinal " << ordinal);
            sisim::ResetWorld();
            DbuClearSessionError();
            Session session(program);
            op.setup(session);
            sisim::ClearCallLog();
            sisim::FailAfter(ordinal, before, 1);
            testing::internal::CaptureStderr();
            const int16_t status = op.run(session);
            testing::internal::GetCapturedStderr();
            const auto log = sisim::CallLog();
            const bool met = std::count_if(log.begin(), log.end(), [&](const sisim::CallRecord& c) {
                                 return c.ordinal == ordinal;
                             }) > before;
            sisim::ClearFaults();
            // The run-state and PC queries before a run only choose how to
            // start it; what they answer changes nothing of the run. A
            // run-state query before another call only guards that call,
            // which then goes through.
            const bool beforeTheRun = calls.begin() + long(i) < runCommand &&
                                      (ordinal == SIDEBUG_ORD_GET_RUN_STATE || ordinal == SIDEBUG_ORD_READ_PC);
            const bool guard = ordinal == SIDEBUG_ORD_GET_RUN_STATE && i + 1 < calls.size() &&
                               calls[i + 1] != SIDEBUG_ORD_GET_RUN_STATE;
            if (met && status == 0 && !beforeTheRun && !guard && op.harmless.count(ordinal) == 0) {
                ADD_FAILURE() << "a failed adapter call answered success";
            }
            op.check(session);
            if (status == -2 || status == -4 || status == 10) {
                // The session ended: the next one works.
                T().End();
                DbuClearSessionError();
                Session next(program);
                next.Start();
                next.RunsToDone();
            } else {
                session.RunsToDone();
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Operations, FaultMatrix, ::testing::ValuesIn(OperationNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             std::string name;
                             for (char c : info.param) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name;
                         });

}  // namespace
