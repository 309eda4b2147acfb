// The substitute kernel's user locations (ULEs). A handle stands for one
// record; copying a handle (slot 230) gives a new handle that shares the
// record until either side changes it (size, function scope), so every
// handle behaves as its own value. Releasing a handle twice, or using one
// the kernel never gave out, is counted.
//
// Texts (slot 232, ParseUle) use this syntax:
//
//   file.c:LINE        a source position: every code address the line table
//   file.c:LINE.COL    gives for that line (SDCC records no columns, so the
//                      column is kept but any column of a line resolves to
//                      the whole line). The file matches the line table's
//                      name or a longer path ending in it. A line without
//                      code stands for no location.
//   ZONE:0xADDR        an absolute location; ZONE is a zone name of the
//   ZONE:DECIMAL       target model ("CODE", "XDATA", ...).
//   anything else      an expression of the kernel's expression language;
//                      every name must be a symbol of the loaded program.
//
// The full text (slot 234 with the full flag) adds ", size N" for an
// explicit size, " in FUNCTION" to a source position with a function scope
// and " in ZONE" to an expression given in a zone; those texts parse back
// to the same record.
//
// In a zone (the has-zone flag) a plain number is an address in that zone
// and anything else an expression. An expression stands for:
//   - a function or label: its code address;
//   - a variable, for a data location: its own address, without reading
//     the target; for a code location: the address it holds;
//   - an address value (pointer, &x): that address;
//   - a plain number: that address in the given zone, else CODE for code
//     locations and IDATA for data.
// Automatic sizes: 1 for code, source and absolute locations; the size of
// the object for data expressions.
//
// A text that does not parse gives handle 0 and the reason in the error
// buffer.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kernel_abi/dk_abi_user.h"
#include "platform/kernel/debug_file.h"

namespace vkernel {

struct KUle {
    int kind = kDkKernelSourceUle;
    // source
    std::string file;
    int line = 0, column = 0;
    std::string function;  // the scope's qualified name; empty for none
    // absolute
    DkLocationRecord location{};
    // expression
    std::string text;
    bool hasZone = false;
    int zone = 0;
    bool code = true;

    uint32_t size = 0;  // explicit size; 0 is automatic
};

class UleSpace {
public:
    static UleSpace& Instance();
    void Reset();

    // Parses a text (see above); null with the reason in error.
    DkHandle Parse(const std::string& text, bool hasZone, int zone, bool code, std::string& error);
    DkHandle New(const KUle& ule);
    DkHandle Copy(DkHandle handle);
    void Release(DkHandle handle);
    // The record behind a live handle; null otherwise (counted as a bad use
    // when the handle is not null).
    const KUle* Get(DkHandle handle);
    // For a change: the handle gets a record of its own first.
    KUle* Edit(DkHandle handle);

    // Resolution in the current context.
    std::vector<DkLocationRecord> Locations(const KUle& ule);
    uint32_t AutoSize(const KUle& ule);
    std::string Text(const KUle& ule, bool full);
    // The function of a scope text: a function symbol by qualified name or
    // by plain name.
    static const KSymbol* FunctionNamed(const std::string& name);

    // Observations.
    int LiveHandles() const { return static_cast<int>(handles_.size()); }
    int BadUses() const { return badUses_; }
    int Releases() const { return releases_; }

private:
    struct Handle {
        std::shared_ptr<KUle> record;
    };
    std::map<uintptr_t, std::unique_ptr<Handle>> handles_;
    int badUses_ = 0;
    int releases_ = 0;
};

// Location arrays answered to modules (slots 235 and 283), freed by slot 242.
DkLocationRecord* NewLocationArray(const std::vector<DkLocationRecord>& locations);
int OutstandingLocationArrays();

}  // namespace vkernel
