/*
 * Lets debug scripts set and clear breakpoints, and keeps track of which ones they made. A macro
 * body checks its argument count, converts and validates the values, then asks a breakpoint
 * category to create the breakpoint, records the id and returns it to the script. The record is a
 * map shared by all these functions and guarded by one mutex. Clearing looks the id up there and
 * compares breakpoints before deleting. The mutex is not held while a breakpoint is deleted,
 * because the dying breakpoint comes back here to remove its own entry.
 */
#include "breakpoints/dbu_system_macros.h"

#include <map>
#include <mutex>

#include "breakpoints/dbu_bp_condition.h"
#include "breakpoints/dbu_bp_registry.h"
#include "breakpoints/dbu_code_breakpoint.h"
#include "breakpoints/dbu_data_breakpoint.h"
#include "breakpoints/dbu_immediate_breakpoint.h"
#include "breakpoints/dbu_log_breakpoint.h"
#include "breakpoints/dbu_low_level_break.h"
#include "breakpoints/dbu_simple_code_breakpoint.h"
#include "breakpoints/dbu_trace_startstop_breakpoint.h"
#include "driver/core/td_driver_type_macro.h"
#include "kernel_client/dk_userbp.h"
#include "kernel_client/dk_value.h"

namespace {
constexpr int16_t kBadArgument = -1;

// The pointers are not owned and may outlive their breakpoints, so they are compared with live
// ones and not followed.
struct MacroSet {
    std::mutex mutex;
    // Id and the breakpoint that carried it when the macro made it.
    std::map<int, const DkUserBreakpointBase*> ids;
};

MacroSet& Set() {
    // Allocated once and never freed, so breakpoints that die during program shutdown can still
    // reach the mutex and the map.
    static MacroSet* set = new MacroSet;
    return *set;
}

void Remember(int id) {
    if (id == 0) return;
    const DkUserBreakpointBase* breakpoint = DbuUserBreakpointWithId(id);
    // An id that no longer leads to a breakpoint is not stored, which keeps null pointers out of
    // the map.
    if (!breakpoint) return;
    std::lock_guard<std::mutex> lock(Set().mutex);
    // Assignment rather than insert: if the id was used before, the old pointer must be replaced,
    // or a later clear would take the new breakpoint for a stranger and leave it in place.
    Set().ids[id] = breakpoint;
}

// "TRUE" is mode true, "CHANGED" mode changed; case matters.
bool ConditionMode(const std::string& text, bool& trueMode) {
    if (text == "TRUE") {
        trueMode = true;
        return true;
    }
    if (text == "CHANGED") {
        trueMode = false;
        return true;
    }
    return false;
}

// A skip count: 0 up to the largest u32.
bool SkipCount(int64_t n, uint32_t& out) {
    // The range is checked before narrowing: 4294967295 passes, while 4294967296 would wrap to 0
    // and is refused.
    if (n < 0 || n > static_cast<int64_t>(UINT32_MAX)) return false;
    out = static_cast<uint32_t>(n);
    return true;
}

void SetResult(DkValue* result, int id) { result->SetInteger(static_cast<uint32_t>(id), 0); }

// Also tests both pointers, so the bodies can read args and write result once this has passed.
bool Arity(int argc, DkValue* args, DkValue* result, int wanted) { return argc == wanted && args && result; }
}  // namespace

// The number in a row has to agree with the count its body passes to Arity. New rows go before the
// empty one, which marks the end.
const DkMacroFunctionEntry DbuSystemMacroTable[] = {
    {"__driverType", "(string)", 1, TdDriverTypeMacro},
    {"__setCodeBreak", "(location, count, cond, cond_type, action)", 5, DbuSetCodeBreakMacro},
    {"__setDataBreak", "(location, count, cond, cond_type, access, action)", 6, DbuSetDataBreakMacro},
    {"__clearBreak", "(id)", 1, DbuClearBreakMacro},
    {"__setLogBreak", "(location, message, msg_type, condition, cond_type)", 5, DbuSetLogBreakMacro},
    {nullptr, nullptr, 0, nullptr},
};

int16_t DbuSetCodeBreakMacro(int argc, DkValue* args, DkValue* result) {
    if (!Arity(argc, args, result, 5)) return kBadArgument;
    const std::string location = DkValueToString(args[0]);
    const int64_t count = DkValueToInt64(args[1]);
    const std::string condition = DkValueToString(args[2]);
    const std::string conditionType = DkValueToString(args[3]);
    const std::string action = DkValueToString(args[4]);
    uint32_t skip = 0;
    bool trueMode = true;
    // All validation comes before the breakpoint is made, so a refused call has no side effect. A
    // count of 5 with "TRUE" passes; the same count with "true" answers -1.
    if (!SkipCount(count, skip) || !ConditionMode(conditionType, trueMode)) return kBadArgument;
    const int id = DbuSetCodeBreak(location, skip, condition, trueMode, action);
    Remember(id);
    SetResult(result, id);
    return 0;
}

int16_t DbuSetDataBreakMacro(int argc, DkValue* args, DkValue* result) {
    if (!Arity(argc, args, result, 6)) return kBadArgument;
    const std::string location = DkValueToString(args[0]);
    const int64_t count = DkValueToInt64(args[1]);
    const std::string condition = DkValueToString(args[2]);
    const std::string conditionType = DkValueToString(args[3]);
    const std::string access = DkValueToString(args[4]);
    const std::string action = DkValueToString(args[5]);
    uint32_t skip = 0;
    bool trueMode = true;
    if (!SkipCount(count, skip) || !ConditionMode(conditionType, trueMode)) return kBadArgument;
    if (access != "R" && access != "W" && access != "RW" && access != "WR") return kBadArgument;
    // The test above admits four spellings, so what is neither "R" nor "W" here is "RW" or "WR",
    // and both mean read and write.
    const int accessBits = access == "R" ? Dbu::kDbuAccessRead : access == "W" ? Dbu::kDbuAccessWrite
                                                                               : Dbu::kDbuAccessReadWrite;
    // 0 in this driver: it never makes a Data category.
    const int id = DbuSetDataBreak(location, skip, condition, trueMode, accessBits, action);
    Remember(id);
    SetResult(result, id);
    return 0;
}

int16_t DbuSetImmBreakMacro(int argc, DkValue* args, DkValue* result) {
    if (!Arity(argc, args, result, 3)) return kBadArgument;
    const std::string location = DkValueToString(args[0]);
    const std::string access = DkValueToString(args[1]);
    const std::string action = DkValueToString(args[2]);
    int code = 0;
    // One direction only: "RW", which the data macro accepts, is a bad argument here.
    if (access == "R")
        code = Dbu::kDbuImmReadCode;
    else if (access == "W")
        code = Dbu::kDbuImmWriteCode;
    else
        return kBadArgument;
    const int id = DbuSetImmBreak(location, code, action);
    Remember(id);
    SetResult(result, id);
    return 0;
}

int16_t DbuSetTraceBreakMacro(int argc, DkValue* args, DkValue* result) {
    if (!Arity(argc, args, result, 2)) return kBadArgument;
    const std::string location = DkValueToString(args[0]);
    const std::string which = DkValueToString(args[1]);
    if (which != "START" && which != "STOP") return kBadArgument;
    // Only "START" and "STOP" get this far, so false means stop.
    const int id = DbuSetTraceBreak(location, which == "START");
    Remember(id);
    SetResult(result, id);
    return 0;
}

int16_t DbuClearBreakMacro(int argc, DkValue* args, DkValue* result) {
    if (!Arity(argc, args, result, 1)) return kBadArgument;
    const int64_t id = DkValueToInt64(args[0]);
    // 0 is what the set macros return when nothing was made, so passing such a result on to the
    // clear macro answers -1.
    if (id == 0) return kBadArgument;
    // An id outside the int range is ignored instead of cut down: 4294967297 would become 1 and
    // clear another breakpoint. The script still gets result 0 and status 0.
    if (id >= INT32_MIN && id <= INT32_MAX) DbuClearMacroBreak(static_cast<int>(id));
    SetResult(result, 0);
    return 0;
}

int16_t DbuSetLogBreakMacro(int argc, DkValue* args, DkValue* result) {
    if (!Arity(argc, args, result, 5)) return kBadArgument;
    const std::string location = DkValueToString(args[0]);
    const std::string message = DkValueToString(args[1]);
    const std::string messageType = DkValueToString(args[2]);
    const std::string condition = DkValueToString(args[3]);
    const std::string conditionType = DkValueToString(args[4]);
    uint8_t type = Dbu::kDbuLogText;
    // "ARGS" and "TEXT" are the two accepted words, matched with case; "TEXT" keeps the default
    // set above.
    if (messageType == "ARGS")
        type = Dbu::kDbuLogArgs;
    else if (messageType != "TEXT")
        return kBadArgument;
    bool trueMode = true;
    if (!ConditionMode(conditionType, trueMode)) return kBadArgument;
    Dbu::TraceBpCategory* category = Dbu::TraceBpCategory::Current();
    // Without a current category the id is 0: the arguments were good, so the status stays 0 and
    // the result tells the script that nothing was made.
    const int id = category ? category->CreateFromMacro(location, message, type, condition, trueMode) : 0;
    Remember(id);
    SetResult(result, id);
    return 0;
}

int DbuSetCodeBreak(const std::string& location, uint32_t skipCount, const std::string& condition,
                    bool conditionIsTrueMode, const std::string& action) {
    // The choice depends on which category exists, not on success: if the Code category returns 0,
    // the Simple code category is not tried.
    if (Dbu::CodeBpCategory* category = Dbu::CodeBpCategory::Current())
        return category->CreateFromMacro(location, skipCount, condition, conditionIsTrueMode, action);
    if (Dbu::SimpleCodeBpCategory* simple = Dbu::SimpleCodeBpCategory::Current())
        return simple->CreateFromMacro(location, skipCount, condition, conditionIsTrueMode, action);
    return 0;
}

void DbuClearMacroBreak(int id) {
    const DkUserBreakpointBase* remembered = nullptr;
    {
        // The lock covers the lookup alone. Holding it through the delete below would deadlock
        // when the dying breakpoint calls DbuForgetMacroBreak, as std::mutex cannot be locked
        // twice by one thread.
        std::lock_guard<std::mutex> lock(Set().mutex);
        auto it = Set().ids.find(id);
        if (it == Set().ids.end()) return;
        remembered = it->second;
    }
    DkUserBreakpointBase* breakpoint = DbuUserBreakpointWithId(id);
    // Say a macro made id 7, its breakpoint went away and 7 now belongs to a user's breakpoint:
    // the pointers differ, so the entry is dropped and the user's breakpoint stays. A null lookup
    // takes this path too, since no stored pointer is null.
    if (breakpoint != remembered) {
        // Its breakpoint is gone and the id may be another's now.
        std::lock_guard<std::mutex> lock(Set().mutex);
        Set().ids.erase(id);
        return;
    }
    // The dying breakpoint forgets its id; a refused or deferred delete
    // keeps it.
    DbuDeleteUserBreakpoint(breakpoint);
}

void DbuClearAllMacroBreaks() {
    // Loops over a copy of the ids, because each clear may remove entries from the map.
    for (int id : DbuMacroBreakIds()) DbuClearMacroBreak(id);
}

bool DbuIsMacroBreak(const DkUserBreakpointBase* breakpoint) {
    std::lock_guard<std::mutex> lock(Set().mutex);
    // The map is keyed by id, so finding a breakpoint means walking the entries. Null matches
    // none.
    for (const auto& entry : Set().ids)
        if (entry.second == breakpoint) return true;
    return false;
}

std::vector<int> DbuMacroBreakIds() {
    std::lock_guard<std::mutex> lock(Set().mutex);
    std::vector<int> ids;
    // The ascending order comes from std::map, which iterates by key.
    for (const auto& entry : Set().ids) ids.push_back(entry.first);
    return ids;
}

void DbuForgetMacroBreak(const DkUserBreakpointBase* breakpoint) {
    std::lock_guard<std::mutex> lock(Set().mutex);
    for (auto it = Set().ids.begin(); it != Set().ids.end();) {
        // Compares addresses without following them, so a breakpoint may call this from its
        // destructor. The loop runs on after a match to remove every id stored with that address;
        // erase returns the next valid iterator.
        if (it->second == breakpoint)
            it = Set().ids.erase(it);
        else
            ++it;
    }
}
