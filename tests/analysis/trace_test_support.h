// Trace providers for tests: a plain list of entries behind the abstract
// interface, and fragments built from address runs.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "analysis/dbu_trace_data_provider.h"
#include "analysis/dbu_trace_data_provider_ex.h"
#include "platform/kernel/debug_file.h"

constexpr int kCodeZone = 3;

// The loaded program's image as 64 KiB of code, 0xFF where it has none.
inline std::vector<uint8_t> LoadedCodeImage() {
    std::vector<uint8_t> code(0x10000, 0xFF);
    for (const vkernel::KImageChunk& chunk : vkernel::Program().Image())
        std::copy(chunk.data.begin(), chunk.data.end(), code.begin() + chunk.address);
    return code;
}

// What an 8051 opcode does to the call depth, as the trace providers tell
// their entries apart.
enum class OpcodeKind { kCall, kReturn, kOther };
inline OpcodeKind KindOfOpcode(uint8_t op) {
    if (op == 0x12 || (op & 0x1F) == 0x11) return OpcodeKind::kCall;  // LCALL, ACALL
    if (op == 0x22 || op == 0x32) return OpcodeKind::kReturn;         // RET, RETI
    return OpcodeKind::kOther;
}

struct ListEntry {
    uint64_t address;
    bool skipped = false;
};

// Entries in a vector; Poll answers what the test scripts.
class ListProvider : public DbuTraceDataProvider {
public:
    struct PollAnswer {
        int32_t result, added, dropped;
    };

    int32_t GetEntryCount() override { return int32_t(entries.size()); }
    bool GetEntry(uint32_t index, DkLocation* location, std::vector<std::string>*, bool* skipped) override {
        ++reads;
        if (index >= entries.size() || index == failAt) return false;
        *location = DkLocation(kCodeZone, entries[index].address);
        if (skipped) *skipped = entries[index].skipped;
        return true;
    }
    void GetWindowOptions(DbuTraceWindowOptions* out) override { out->functionTraceStep = 77; }
    int32_t Clear() override {
        const int32_t n = int32_t(entries.size());
        entries.clear();
        return n;
    }
    int32_t Poll(int32_t* added, int32_t* dropped) override {
        ++polls;
        if (answers.empty()) return DbuTraceDataProvider::Poll(added, dropped);
        const PollAnswer a = answers.front();
        answers.erase(answers.begin());
        if (a.result == kIncremental) {
            *added = a.added;
            *dropped = a.dropped;
        }
        return a.result;
    }
    bool Enable(bool on) override {
        enabledAsked.push_back(on);
        return enableAnswer;
    }
    ~ListProvider() override {
        if (destroyed) *destroyed = true;
    }

    std::vector<ListEntry> entries;
    std::vector<PollAnswer> answers;
    std::vector<bool> enabledAsked;
    bool enableAnswer = true;
    uint32_t failAt = UINT32_MAX;
    int reads = 0;
    int polls = 0;
    bool* destroyed = nullptr;
};

// A fragment of count entries at addresses first, first + 1, ...
inline DbuTraceDataProviderFragment* MakeFragment(uint32_t first, uint32_t count, bool continues = true,
                                                  uint64_t startCycle = 0, uint32_t cycles = 1) {
    auto* f = new DbuTraceDataProviderFragment();
    f->continuesPrevious = continues;
    f->startCycle = startCycle;
    f->zone = kCodeZone;
    f->records.reserve(count);
    for (uint32_t i = 0; i < count; ++i) f->records.push_back(TraceRecord::Make(first + i, cycles));
    return f;
}

// A provider whose raw buffers are fragments in disguise.
class FragmentBuffer : public DbuAnonymousTraceBuffer {
public:
    explicit FragmentBuffer(DbuTraceDataProviderFragment* f) : fragment(f) {}
    ~FragmentBuffer() override { delete fragment; }
    uint32_t Size() const override { return fragment ? uint32_t(fragment->records.size() * sizeof(TraceRecord)) : 0; }
    DbuTraceDataProviderFragment* fragment;
};

class TestProviderEx : public DbuTraceDataProviderEx {
public:
    ~TestProviderEx() override { Shutdown(); }
    void DecodeAnonymousBuffer(DbuAnonymousTraceBuffer* buffer) override {
        auto* b = static_cast<FragmentBuffer*>(buffer);
        DbuTraceDataProviderFragment* f = b->fragment;
        b->fragment = nullptr;
        delete b;
        AddFragment(f);
    }
    int32_t MaxEntries() override { return maxEntries; }
    void GetWindowOptions(DbuTraceWindowOptions* out) override { out->functionTraceStep = 100; }
    int32_t maxEntries = kDefaultMaxEntries;
};

// Decodes like TestProviderEx and counts the buffers decoded, so that a test
// can wait for the buffer thread.
class SignallingProviderEx : public TestProviderEx {
public:
    void DecodeAnonymousBuffer(DbuAnonymousTraceBuffer* buffer) override {
        TestProviderEx::DecodeAnonymousBuffer(buffer);
        std::lock_guard<std::mutex> g(decodedMutex_);
        ++decoded_;
        decodedChanged_.notify_all();
    }
    int DecodedCount() {
        std::lock_guard<std::mutex> g(decodedMutex_);
        return decoded_;
    }
    void WaitDecoded(int n) {
        std::unique_lock<std::mutex> l(decodedMutex_);
        decodedChanged_.wait(l, [&] { return decoded_ >= n; });
    }

private:
    std::mutex decodedMutex_;
    std::condition_variable decodedChanged_;
    int decoded_ = 0;
};
