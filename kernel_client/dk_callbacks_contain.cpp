/*
 * Keeps C++ exceptions from leaving the module through a callback. Each entry of the constant
 * table kContained forwards its arguments to the same entry of the table held in g_inner; if that
 * throws, Report logs the entry number and Failure supplies the answer. DkContainCallbacks sets
 * g_inner, so it has to run before the kernel calls any entry.
 */
#include "kernel_client/dk_callbacks_contain.h"

#include <atomic>
#include <exception>
#include <string>
#include <type_traits>

#include "kernel_client/dk_events.h"

namespace {
// Set again at every attach while the kernel may call from its own threads.
std::atomic<const DkModuleCallbacks*> g_inner{nullptr};
// Reporting writes to the debug log, which the kernel may hand back through
// entry 16; a failure while reporting stays quiet instead of looping.
thread_local bool t_reporting = false;

// Derives the number from the member's place in the table, so it cannot drift from the
// declaration. With 8-byte pointers ResolveAlias lies 24 bytes in, and 24 / 8 gives entry 3.
template <auto Member>
int EntryNumber() {
    static const DkModuleCallbacks probe{};
    const char* base = reinterpret_cast<const char*>(&probe);
    return static_cast<int>((reinterpret_cast<const char*>(&(probe.*Member)) - base) / sizeof(void*));
}

void Report(int entry, const char* what) {
    // The flag is per thread: only a report nested inside another on the same thread is dropped,
    // and other threads still get theirs out.
    if (t_reporting) return;
    t_reporting = true;
    // Building the text or printing it may throw as well. Report runs inside a catch handler of
    // Call, so an exception escaping from here would unwind into the kernel after all. Swallowing
    // it also makes sure the flag is reset below.
    try {
        DkPrintError("Callback entry " + std::to_string(entry) + " failed" +
                     (what ? std::string(": ") + what : std::string(".")));
    } catch (...) {
    }
    t_reporting = false;
}

// Statuses and numbers answer Fail; texts answer an empty text, since the
// kernel may read them; records and handles answer zero.
template <class R, long Fail>
R Failure() {
    // Fail matters only for integer results; the other branches ignore it.
    if constexpr (std::is_integral_v<R>) {
        return static_cast<R>(Fail);
    } else if constexpr (std::is_same_v<R, const char*>) {
        return "";
    } else {
        return R{};
    }
}

// Left without a definition, so a member that does not match the specialisation below fails to
// compile.
template <auto Member, long Fail>
struct Contained;

// Matching on the member pointer takes the result and parameter types from the table declaration.
// Call therefore has exactly the signature its place in kContained requires.
template <class R, class... A, R (*DkModuleCallbacks::*Member)(A...), long Fail>
struct Contained<Member, Fail> {
    static R Call(A... args) {
        try {
            // The pointer is loaded on every call, so a table set at a later attach is used from
            // the next call on.
            return (g_inner.load()->*Member)(args...);
        } catch (const std::exception& e) {
            Report(EntryNumber<Member>(), e.what());
        } catch (...) {
            Report(EntryNumber<Member>(), nullptr);
        }
        // An entry without a result has nothing to answer and just returns after the report.
        if constexpr (!std::is_void_v<R>) return Failure<R, Fail>();
    }
};

using T = DkModuleCallbacks;
// Entries 8 to 10 fail as "stop", the kernel's run code 1; entry 35 as "no
// user-location interface", kind 1.
const DkModuleCallbacks kContained = {
    Contained<&T::GetMajorVersion, 0>::Call,
    Contained<&T::GetMinorVersion, 0>::Call,
    Contained<&T::GetDescription, 0>::Call,
    Contained<&T::ResolveAlias, 0>::Call,
    Contained<&T::ExpandPath, 0>::Call,
    Contained<&T::ExpandPathWithExtra, 0>::Call,
    Contained<&T::ResolveSymbol, 0>::Call,
    Contained<&T::NotifyEvent, 0>::Call,
    Contained<&T::ExecutorBreakpointHit, 1>::Call,
    Contained<&T::ExecutorStop, 1>::Call,
    Contained<&T::ExecutorEvent, 1>::Call,
    Contained<&T::RemapperReadMemory, -1>::Call,
    Contained<&T::RemapperWriteMemory, -1>::Call,
    Contained<&T::RemapperGetLocation, -1>::Call,
    Contained<&T::RemapperSetLocation, -1>::Call,
    Contained<&T::RemapperIsValid, 0>::Call,
    Contained<&T::LogMessage, 0>::Call,
    Contained<&T::RegisterMacroFunctions, 0>::Call,
    Contained<&T::UnregisterMacroFunctions, 0>::Call,
    Contained<&T::CallMacroFunction, -1>::Call,
    Contained<&T::TaskGetList, -1>::Call,
    Contained<&T::FreeArray, 0>::Call,
    Contained<&T::TaskGetName, 0>::Call,
    Contained<&T::TaskGetCurrent, 0>::Call,
    Contained<&T::TaskIsCurrent, 0>::Call,
    Contained<&T::CategoryGetName, 0>::Call,
    Contained<&T::CategoryGetDescription, 0>::Call,
    Contained<&T::CategorySupportsKind, 0>::Call,
    Contained<&T::CategoryCreateBreakpointAt, 0>::Call,
    Contained<&T::CategoryCreateBreakpoint, 0>::Call,
    Contained<&T::CategoryDeleteBreakpoint, 0>::Call,
    Contained<&T::BreakpointGetUle, 0>::Call,
    Contained<&T::BreakpointSetUle, 0>::Call,
    Contained<&T::BreakpointIsEnabled, 0>::Call,
    Contained<&T::BreakpointSetEnabled, 0>::Call,
    Contained<&T::BreakpointGetUleKind, 1>::Call,
    Contained<&T::CategoryEditBreakpoint, 0>::Call,
    Contained<&T::CategoryGetEnabledIcon, 0>::Call,
    Contained<&T::CategoryGetDisabledIcon, 0>::Call,
    Contained<&T::BreakpointGetDescription, 0>::Call,
    Contained<&T::GetServiceValues, 0>::Call,
    Contained<&T::LibSupportCall, -1>::Call,
    Contained<&T::LibSupportQuery, 0>::Call,
    Contained<&T::TaskQuery, 0>::Call,
    Contained<&T::TaskCommand, 0>::Call,
};
}  // namespace

// The same table is returned every time and only the target behind it changes. The pointer is
// stored, not the contents, so later changes to inner's entries take effect as well.
const DkModuleCallbacks* DkContainCallbacks(const DkModuleCallbacks* inner) {
    g_inner = inner;
    return &kContained;
}
