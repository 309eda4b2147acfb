// Break records with scripted answers, for tests of the driver's run loop:
// each armed location is a record of the break layer whose owner answers
// the stop matches from a script (0 go on, 1 host break, 2 stop) and, once
// the script is used up, asks to stop. A host-break answer also puts the
// record into the system hit list, as a host system break would.
#pragma once

#include <deque>
#include <map>
#include <vector>

#include "breakpoints/dbu_low_level_break.h"
#include "driver/target/tdu_breakpoint_manager.h"
#include "driver/target/tdu_driver.h"

class ScriptedStops : public DbuLowLevelBreakHandler {
public:
    // With a driver the layer reaches it directly; without, the driver
    // table's driver.
    explicit ScriptedStops(TduDriver* driver = nullptr, TduBreakpointManager* hardware = nullptr)
        : target_(driver, hardware) {
        if (driver) DbuSetBreakTarget(&target_);
    }
    // The records leave the layer without touching the driver, which may
    // be gone already.
    ~ScriptedStops() override {
        if (target_.driver) DbuSetBreakTarget(nullptr);
    }

    // A fetch break at a CODE address: the driver's status.
    int16_t Arm(uint64_t address, int zone = 3) {
        TduBreakRequest request;
        request.location = DkLocation(zone, address);
        DkHandle handle = nullptr;
        const int16_t status = DbuLowLevelSetBreak(this, request, 1, &handle);
        if (status == 0) handles_[address] = handle;
        return status;
    }
    int16_t Disarm(uint64_t address) {
        auto it = handles_.find(address);
        if (it == handles_.end()) return -1;
        const int16_t status = DbuLowLevelClearBreak(it->second);
        if (status == 0) handles_.erase(it);
        return status;
    }

    // Answers of the next stop matches; also forgets the hits seen so far.
    void Script(const std::vector<int>& answers) {
        script_.assign(answers.begin(), answers.end());
        hits_.clear();
    }
    // The records asked, in order.
    const std::vector<TduBreakRequest>& Hits() const { return hits_; }

    int OnHit(DkHandle record) override {
        TduBreakRequest request;
        DbuLowLevelGetRequest(record, request);
        hits_.push_back(request);
        int answer = kDbuHitStop;
        if (!script_.empty()) {
            answer = script_.front();
            script_.pop_front();
        }
        if (answer == kDbuHitHostBreak) DbuSystemBreakHandler::Instance().OnHit(record);
        return answer;
    }

private:
    struct Target : DbuBreakTarget {
        Target(TduDriver* d, TduBreakpointManager* h) : driver(d), hardware(h) {}
        int16_t SetBreak(const TduBreakRequest& request, uint32_t count) override {
            return driver->SetBreak(request, count);
        }
        int16_t ClearBreak(const TduBreakRequest& request, uint32_t count) override {
            return driver->ClearBreak(request, count);
        }
        int16_t NormalizeLocation(TduBreakRequest& request) override {
            return driver->NormalizeLocation(request.location);
        }
        int16_t ListBreakUsage(std::vector<TduBreakUsage>& usage) override {
            return hardware ? static_cast<int16_t>(hardware->ListUsage(usage)) : -1;
        }
        bool AccessKindCovers(int existing, int asked) override { return driver->AccessKindCovers(existing, asked); }
        TduDriver* driver;
        TduBreakpointManager* hardware;
    };
    Target target_;
    std::map<uint64_t, DkHandle> handles_;
    std::deque<int> script_;
    std::vector<TduBreakRequest> hits_;
};
