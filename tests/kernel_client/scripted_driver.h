// A driver table for run-control tests: system breaks kept in a list, and a
// scripted program. Each Go walks the program's points in order; a point is
// a place the target passes (with the cycle counter there and, at a function
// entry, the caller's resume location). The run stops at the first point
// where a system break is set, as a hardware breakpoint would; a run past
// the last point halts with no break hit.
//
// Like the driver's low-level break layer, a stop reports one system break
// even when several are set at its location (the one set first), and the
// break units are limited: breaks at one address share a unit.
#pragma once

#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "kernel_abi/dk_abi.h"
#include "platform/kernel/kernel_run.h"
#include "platform/kernel/substitute_kernel.h"

class ScriptedDriver {
public:
    struct Break {
        DkHandle handle;
        DkLocationRecord location;
        int access;
        std::string text;
    };
    struct Point {
        uint64_t address;
        uint64_t cycles;
        // The caller's resume location when the point is a function entry.
        bool hasCaller = false;
        uint64_t caller = 0;
        int16_t status = 0;  // the Go's answer when it stops here
    };

    static ScriptedDriver& Get() {
        static ScriptedDriver driver;
        return driver;
    }

    const DkDriverFunctions_1* Table() {
        table_ = DkDriverFunctions_1{};
        table_.SupportsAccessKind = [](int kind) { return kind >= 0 && kind <= 2 ? 1 : 0; };
        table_.SetSystemBreak = [](const DkHostBreakRecord* r, DkHandle* h) { return Get().Set(r, h); };
        table_.ClearSystemBreak = [](DkHandle h) { return Get().Clear(h); };
        table_.Go = [](int* hits) { return Get().Go(hits); };
        table_.GetSystemBreaks = [](int count, DkHandle* handles) {
            for (int i = 0; i < count && i < static_cast<int>(Get().hits_.size()); ++i) handles[i] = Get().hits_[i];
            return int16_t(0);
        };
        table_.ReadMemory = [](const DkLocationRecord* at, uint32_t length, uint8_t* data, uint8_t* status) {
            for (uint32_t i = 0; i < length; ++i) {
                auto it = Get().memory.find({at->zone, at->address + i});
                if (data) data[i] = it == Get().memory.end() ? 0 : it->second;
                if (status) status[i] = it == Get().memory.end() ? 1 : 0;
            }
            return int16_t(0);
        };
        table_.Stop = [] {
            ++Get().stops;
            return int16_t(0);
        };
        return &table_;
    }

    void Reset() {
        breaks.clear();
        program.clear();
        setAnswers.clear();
        clearAnswers.clear();
        units = 4;
        goCalls = stops = 0;
        next_ = 0x5000;
        hits_.clear();
        onStop = nullptr;
        memory.clear();
    }

    // A call of the function at entry from a call site whose resume location
    // is back, at the given cycle.
    void Call(uint64_t entry, uint64_t back, uint64_t cycles) { program.push_back({entry, cycles, true, back}); }
    void Return(uint64_t back, uint64_t cycles) { program.push_back({back, cycles, false, 0}); }

    size_t BreaksAt(uint64_t address) const {
        return std::count_if(breaks.begin(), breaks.end(),
                             [&](const Break& b) { return b.location.address == address; });
    }
    size_t UsedUnits() const {
        std::vector<uint64_t> addresses;
        for (const Break& b : breaks) addresses.push_back(b.location.address);
        std::sort(addresses.begin(), addresses.end());
        return std::unique(addresses.begin(), addresses.end()) - addresses.begin();
    }

    std::vector<Break> breaks;
    std::deque<Point> program;
    std::deque<int16_t> setAnswers, clearAnswers;
    size_t units = 4;
    int goCalls = 0;
    int stops = 0;
    std::function<void(const Point&)> onStop;  // called at each stop before Go answers
    std::map<std::pair<int, uint64_t>, uint8_t> memory;  // bytes ReadMemory serves, by zone and address

private:
    int16_t Set(const DkHostBreakRecord* r, DkHandle* h) {
        if (!setAnswers.empty()) {
            const int16_t answer = setAnswers.front();
            setAnswers.pop_front();
            if (answer != 0) return answer;
        }
        if (!BreaksAt(r->location.address) && UsedUnits() >= units) return -1;
        next_ += 0x10;
        *h = reinterpret_cast<DkHandle>(next_);
        breaks.push_back({*h, r->location, r->access, r->text ? r->text : ""});
        return 0;
    }

    int16_t Clear(DkHandle h) {
        auto it = std::find_if(breaks.begin(), breaks.end(), [&](const Break& b) { return b.handle == h; });
        if (it == breaks.end()) return -1;
        if (!clearAnswers.empty()) {
            const int16_t answer = clearAnswers.front();
            clearAnswers.pop_front();
            if (answer != 0) return answer;
        }
        breaks.erase(it);
        return 0;
    }

    int16_t Go(int* hits) {
        ++goCalls;
        hits_.clear();
        auto& kernel = vkernel::RunControl::Instance();
        while (!program.empty()) {
            const Point p = program.front();
            program.pop_front();
            kernel.SetCycles(p.cycles);
            auto it = std::find_if(breaks.begin(), breaks.end(),
                                   [&](const Break& b) { return b.location.address == p.address; });
            if (it == breaks.end()) continue;
            hits_.push_back(it->handle);
            vkernel::SubstituteKernel::Instance().Target().SetFrames(
                p.hasCaller ? std::vector<DkLocationRecord>{{3, 0, p.caller}} : std::vector<DkLocationRecord>{});
            if (onStop) onStop(p);
            *hits = 1;
            return p.status;
        }
        *hits = 0;
        return 0;
    }

    DkDriverFunctions_1 table_{};
    uintptr_t next_ = 0x5000;
    std::vector<DkHandle> hits_;
};
