/*
 * Offers each break request to the registered resources in turn and drives runs from the shared
 * list of armed records. A run first looks for a record under the PC; if a resource owns it, that
 * resource starts the run, otherwise the emulator does. After a halt, MatchStop compares the
 * records with the halt location and turns their verdicts into a stop decision. Go repeats this
 * cycle until a run reports something other than a plain go on.
 */
#include "driver/target/tdu_breakpoint_manager.h"

#include <algorithm>

#include "driver/target/tdu_driver.h"
#include "driver/target/tdu_emulator_api.h"
#include "driver/target/tdu_upper_layers.h"
#include "foundation/string_resources.h"

namespace {
enum : int {
    kFetchText = 26624,
    kReadText = 26625,
    kWriteText = 26627,
    kUnknownText = 26629,
    kReadWriteText = 26739,
};

// A record matches by location, or by the number of the resource that fired. A nonzero flag rules
// out the number, leaving the location alone to decide.
bool Matches(const TduEmulatorBreakpoint& record, const DkLocation& at, int hitResource, uint8_t flag) {
    return TduSameLocation(record.request.location, at) || (!flag && record.resourceNumber == hitResource);
}
}  // namespace

TduBreakpointManager::TduBreakpointManager(TduDriver& driver) : driver_(driver) {}

TduEmulatorApi* TduBreakpointManager::Emulator() { return driver_.GetEmulatorApi(); }

void TduBreakpointManager::AddResource(TduEmulatorBasicBreakpoint* resource) {
    if (resource) resources_.push_back(resource);
}

int16_t TduBreakpointManager::SetBreak(const TduBreakRequest& request, uint32_t count) {
    int16_t status = -1;
    // The first resource to return 0 takes the request. If all refuse, the caller gets the last
    // one's status, or -1 when none is registered.
    for (TduEmulatorBasicBreakpoint* resource : resources_) {
        status = resource->Set(request, count);
        if (status == 0) return 0;
    }
    return status;
}

int16_t TduBreakpointManager::ClearBreak(const TduBreakRequest& request, uint32_t count) {
    TduEmulatorBreakpointList list;
    list.Snapshot();
    const TduEmulatorBreakpoint* record = nullptr;
    while ((record = list.Next()) != nullptr) {
        // The location alone is not enough: a read and a write break may share an address, so the
        // access must agree too.
        if (TduSameLocation(record->request.location, request.location) && record->request.access == request.access)
            break;
    }
    if (!record) return -1;
    int16_t status = -1;
    for (TduEmulatorBasicBreakpoint* resource : resources_) {
        status = resource->Clear(*record, count);
        if (status == 0) return 0;
    }
    return status;
}

int TduBreakpointManager::FindFreeResource(int resourceKind, int kind) {
    TduEmulatorApi* emulator = Emulator();
    int first = 0, last = 0;
    if (!emulator || emulator->GetResourceRange(first, last, resourceKind) != 0) return -1;
    const std::vector<TduEmulatorBreakpoint> records = Copy();
    int candidate = first;
    // The records are in no assumed order, so each clash restarts the scan with the next number.
    // With a range of 0 to 3 and records holding 1 and then 0, the candidate goes 0, 1, 2, and 2
    // is returned.
    for (bool taken = true; taken && candidate <= last;) {
        taken = false;
        for (const auto& r : records) {
            // Either kind is enough to block a number, so resource kinds that share a kind also
            // share their numbers.
            if (r.resourceNumber == candidate && (r.kind == kind || r.resourceKind == resourceKind)) {
                ++candidate;
                taken = true;
                break;
            }
        }
    }
    return candidate <= last ? candidate : -1;
}

bool TduBreakpointManager::IsResourceFree(int number, int resourceKind, int kind) {
    TduEmulatorApi* emulator = Emulator();
    int first = 0, last = 0;
    if (!emulator || emulator->GetResourceRange(first, last, resourceKind) != 0) return false;
    for (const auto& r : Copy())
        if (r.resourceNumber == number && (r.kind == kind || r.resourceKind == resourceKind)) return false;
    return number <= last;
}

// Appends to usage without clearing it, so entries already there are kept.
int TduBreakpointManager::ListUsage(std::vector<TduBreakUsage>& usage) {
    TduEmulatorBreakpointList list;
    list.Snapshot();
    while (const TduEmulatorBreakpoint* r = list.Next()) {
        TduBreakUsage item;
        item.location = r->request.location;
        item.access = r->request.access;
        item.text = r->armed ? r->text : r->text + " (not armed)";
        switch (r->request.access) {
            case TduBreakRequest::kFetch: item.accessText = LoadStr(kFetchText); break;
            case TduBreakRequest::kRead: item.accessText = LoadStr(kReadText); break;
            case TduBreakRequest::kWrite: item.accessText = LoadStr(kWriteText); break;
            case TduBreakRequest::kReadWrite: item.accessText = LoadStr(kReadWriteText); break;
            // The record's own access text is used only when its access is none of the four above.
            default: item.accessText = r->accessText.empty() ? LoadStr(kUnknownText) : r->accessText; break;
        }
        usage.push_back(item);
    }
    return 0;
}

TduEmulatorBasicBreakpoint* TduBreakpointManager::ResourceOfKind(int resourceKind) {
    for (TduEmulatorBasicBreakpoint* resource : resources_)
        if (resource->GetResourceKind() == resourceKind) return resource;
    return nullptr;
}

int TduBreakpointManager::HitResourceKindAtPc() {
    const std::vector<TduEmulatorBreakpoint> records = Copy();
    // With nothing armed the answer is -100 whatever the PC: spare the target a PC read.
    if (records.empty()) return kTduUnsetKind;
    DkLocation pc;
    // A PC that cannot be read or normalised counts as standing on no break.
    if (driver_.GetPc(pc) != 0 || driver_.NormalizeLocation(pc) != 0) return kTduUnsetKind;
    uint8_t flag = 0;
    TduEmulatorApi* emulator = Emulator();
    const int hit = emulator ? emulator->GetHitResource(flag) : -1;
    int kind = kTduUnsetKind;
    for (const auto& r : records) {
        if (!Matches(r, pc, hit, flag)) continue;
        kind = r.resourceKind;
        TduEmulatorBasicBreakpoint* resource = ResourceOfKind(kind);
        // Unless the resource ends the search, a later matching record replaces this kind, so the
        // last match wins.
        if (resource && resource->StopsHitSearch()) break;
    }
    return kind;
}

int16_t TduBreakpointManager::RunOnce(bool step, int& hitCount) {
    // The PC lookup happens between EndRun and BeginRun, so it must be finished before the bracket
    // opens again for the run itself.
    driver_.EndRun(0);
    const int kind = HitResourceKindAtPc();
    driver_.BeginRun();
    if (TduEmulatorBasicBreakpoint* resource = ResourceOfKind(kind))
        return step ? resource->StepOver(hitCount) : resource->GoOver(hitCount);
    TduEmulatorApi* emulator = Emulator();
    if (!emulator) return -1;
    return step ? emulator->Step(hitCount) : emulator->Go(hitCount);
}

int16_t TduBreakpointManager::Step(int& hitCount) { return RunOnce(true, hitCount); }

int16_t TduBreakpointManager::Go(int& hitCount) {
    for (;;) {
        hitCount = 0;
        const int16_t run = RunOnce(false, hitCount);
        // Every record at the halt said go on: run again without the host.
        if (run == 0 && hitCount == 0) continue;
        // A run ended by Stop returns 1, which callers see as 0. A host break also gives 0, with
        // hitCount above zero; 2 and -1 pass through unchanged.
        return run == 1 ? 0 : run;
    }
}

void TduBreakpointManager::MatchStop(TduStopDecision& decision, const DkLocation& halt, int& hitCount) {
    TduBreakRecords& records = TduGetBreakRecords();
    // Cleared before any record is processed, so that the count read after the loop belongs to
    // this halt.
    records.ResetHitState();
    decision = TduStopDecision();
    TduEmulatorApi* emulator = Emulator();
    decision.hitResource = emulator ? emulator->GetHitResource(decision.hitFlag) : -1;
    hitFlag_ = decision.hitFlag;
    TduEmulatorBreakpointList list;
    list.Snapshot();
    while (const TduEmulatorBreakpoint* r = list.Next()) {
        if (!Matches(*r, halt, decision.hitResource, decision.hitFlag)) continue;
        records.ProcessStop(r->request);
        const int answer = records.StopVerdict();
        decision.matched = true;
        // The first answer is taken as it is, since the initial 0 is no verdict. Answers 0 and 2
        // give a highest of 2 and a decision of 2; a lone 1 gives a decision of 0.
        decision.highest = decision.hasHighest ? std::max(decision.highest, answer) : answer;
        decision.hasHighest = true;
    }
    hitCount = records.HitSystemBreakCount();
    decision.answer = decision.hasHighest && decision.highest == 2 ? 2 : 0;
}
