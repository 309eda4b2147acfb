// PC sampling of a real run: the SDCC example "hotspot" runs on the
// simulated device with a sampler as its trace sink; the sampler's batches
// go through AddSamples to the sampling worker, which charges them to the
// function ranges the substitute kernel reads from the program's debug file.
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>

#include <gtest/gtest.h>

#include "analysis/dbu_function_profiling.h"
#include "analysis/dbu_profiling_manager.h"
#include "analysis/dbu_profiling_sampling.h"
#include "analysis/dbu_samples_keeper.h"
#include "kernel_client/dk_source.h"
#include "platform/adapter/device.h"
#include "platform/adapter/pc_sampler.h"
#include "platform/kernel/debug_file.h"
#include "platform/kernel/substitute_kernel.h"
#include "tests/common/process_reset.h"

namespace {
namespace S = DbuProfilingSampling;
using Counts = std::map<std::string, uint64_t>;

class SamplingOnDevice : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string program = std::string(EXAMPLES_DIR) + "/hotspot.ihx";
        // Without the built example there is nothing to run, so the test is skipped and not
        // failed.
        if (!std::filesystem::exists(program)) GTEST_SKIP() << "the SDCC examples are not built";
        ASSERT_TRUE(ResetKernelProcess(ProcessReset().WithZones()));
        ASSERT_TRUE(vkernel::LoadProgram(program).ok());
        // The device gets the same image that the kernel loaded, so the sampled addresses and the
        // kernel's function ranges belong to one program.
        for (const vkernel::KImageChunk& chunk : vkernel::Program().Image())
            ASSERT_TRUE(device_.write(sim8051::Space::Code, chunk.address, chunk.data.data(),
                                      static_cast<uint32_t>(chunk.data.size())));
    }
    // GoogleTest calls this after a skipped SetUp as well, so each step must also work when no
    // program was loaded.
    void TearDown() override {
        device_.setTraceSink(nullptr);
        // The source stops before the keeper is cleared; a worker still running could put another
        // batch into it.
        S::EnableSamplingSource(false, 0);
        DbuClearKeeper();
        DbuProfilingManager::Instance().Update();
    }

    // Symbols without a location are passed over. A missing name records a failure and gives 0,
    // and the caller runs on with that address.
    static uint32_t Address(const std::string& name) {
        for (const vkernel::KSymbol* s : vkernel::Program().Symbols())
            if (s->name == name && s->hasLocation) return static_cast<uint32_t>(s->address);
        ADD_FAILURE() << "no symbol " << name;
        return 0;
    }

    // Runs the program to done with every period-th instruction sampled;
    // answers the samples as delivered.
    std::vector<sim8051::PcSampler::Sample> SampledRun(uint64_t period) {
        std::vector<sim8051::PcSampler::Sample> delivered;
        sim8051::PcSampler sampler(period, 64, [&delivered](std::vector<sim8051::PcSampler::Sample>& batch) {
            // Each batch gets a new array because AddSamples takes it over and the sampling side
            // frees it with array delete; nothing is deleted here.
            auto* samples = new PcSample[batch.size()];
            for (size_t i = 0; i < batch.size(); ++i) samples[i] = PcSample{batch[i].time, batch[i].pc, 0};
            delivered.insert(delivered.end(), batch.begin(), batch.end());
            S::AddSamples(samples, static_cast<uint32_t>(batch.size()));
        });
        device_.setTraceSink(&sampler);
        EXPECT_EQ(device_.setBreakpoint(Address("done")), 0);
        EXPECT_TRUE(device_.run());
        // The time limit turns a program that misses the breakpoint into a failed test instead of
        // a hang.
        EXPECT_TRUE(device_.waitHalted(std::chrono::seconds(60)));
        EXPECT_EQ(device_.pc(), Address("done"));
        // The order matters: detach the sink so that no more samples arrive, flush the last partly
        // filled batch, then wait for the worker to count it. Comparing sooner would miss samples.
        // The sampler is also a local, so the device must not keep pointing at it.
        device_.setTraceSink(nullptr);
        sampler.flush();
        S::Queue().WaitIdle();
        EXPECT_EQ(sampler.samplesTaken(), delivered.size());
        // Whole-number division: 20 instructions with a period of 7 give 2 samples, and the 6 left
        // over give none.
        EXPECT_EQ(delivered.size(), device_.instructions() / period);
        return delivered;
    }

    static Counts Live() {
        // The lock keeps the worker from counting between the copy of the registry and the reads.
        // Profilers at zero are left out, since Expected holds only the owners it met.
        std::lock_guard<std::recursive_mutex> lock(DbuProfilingLock());
        std::vector<DbuProfiler*> registry;
        DbuCopyRegistry(registry);
        Counts counts;
        for (const DbuProfiler* p : registry)
            if (p->GetFlatTime()) counts[p->Name()] = p->GetFlatTime();
        return counts;
    }

    // The samples of [from, to) charged by a walk over the program's
    // function ranges, each [start, end).
    static Counts Expected(const std::vector<sim8051::PcSampler::Sample>& samples, uint64_t from, uint64_t to) {
        std::vector<DkFunctionRange> ranges;
        DkGetFunctionRanges(ranges);
        Counts counts;
        for (const sim8051::PcSampler::Sample& s : samples) {
            if (s.time < from || s.time >= to) continue;
            std::string owner = "<No function>";
            // An owner is named by the first function of its range, while a profiler of several
            // functions lists them all, so the result matches Live only for ranges of one
            // function.
            for (const DkFunctionRange& r : ranges)
                if (s.pc >= r.start.GetAddress() && s.pc < r.end.GetAddress())
                    owner = r.functions.at(0).GetQualifiedName();
            ++counts[owner];
        }
        return counts;
    }

    static std::string Hottest(const Counts& counts) {
        std::string best;
        // Only a strictly higher count replaces the best, so a tie goes to the name that sorts
        // first; an empty map gives an empty name.
        for (const auto& c : counts)
            if (best.empty() || c.second > counts.at(best)) best = c.first;
        return best;
    }

    sim8051::Device device_;
};

TEST_F(SamplingOnDevice, TheHeavyLoopTakesMostSamples) {
    ASSERT_TRUE(S::EnableSamplingSource(true, 0));
    const std::vector<sim8051::PcSampler::Sample> samples = SampledRun(7);
    ASSERT_GT(samples.size(), 1000u);
    const Counts live = Live();
    // The end of the interval is exclusive, so the highest 64-bit value takes in the samples of
    // the whole run.
    EXPECT_EQ(live, Expected(samples, 0, ~uint64_t(0)));
    EXPECT_EQ(Hottest(live), "heavy");
    uint64_t others = 0;
    for (const auto& c : live)
        if (c.first != "heavy") others += c.second;
    EXPECT_GT(live.at("heavy"), others) << "heavy's loop outweighs everything else";
    EXPECT_EQ(DbuGetElapsed(), samples.size());
    // Holds while the run stays under the million samples the keeper retains; beyond that the
    // oldest batches are dropped.
    EXPECT_EQ(DbuKeptSampleCount(), samples.size());
}

TEST_F(SamplingOnDevice, AnIntervalOfTheRunCountsItsOwnSamples) {
    ASSERT_TRUE(S::EnableSamplingSource(true, 0));
    const std::vector<sim8051::PcSampler::Sample> samples = SampledRun(5);
    const Counts whole = Live();
    // The first heavy call ends near the start: an interval there sees
    // main, light and heavy; the rest of the run is heavy again.
    const uint64_t from = samples.front().time;
    // The sample at this index falls outside the half-open interval. With 2000 samples it is index
    // 100, and the interval holds the 100 samples 0 to 99, which is the size / 20 expected of the
    // clock.
    const uint64_t to = samples[samples.size() / 20].time;
    DbuShowInterval(from, to, "start");
    EXPECT_EQ(Live(), Expected(samples, from, to));
    EXPECT_EQ(DbuGetElapsed(), samples.size() / 20);
    // True sets the view aside, so that DbuShowKeptView can bring it back without a new replay
    // request.
    DbuShowLive(true);
    EXPECT_EQ(Live(), whole);
    DbuShowKeptView();
    EXPECT_EQ(Live(), Expected(samples, from, to));
    EXPECT_EQ(DbuGetViewLabel(), "start");
    DbuDiscardView();
    EXPECT_EQ(Live(), whole);
}

}  // namespace
