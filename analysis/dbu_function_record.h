// One function of the debugged program as profiling knows it: the kernel
// symbol, its names read once, its entry location and the live profiler
// bound to it. The root record "<Other>" stands for everything outside the
// known functions.
#pragma once

#include <cstdint>
#include <string>

#include "kernel_client/dk_location.h"
#include "kernel_client/dk_symbol.h"

class DbuFullProfiler;

class DbuFunctionRecord {
public:
    // Names are read from the kernel.
    explicit DbuFunctionRecord(const DkConstantSymbol& symbol);
    // The root record: a null symbol and the given name.
    static DbuFunctionRecord* NewRoot(const std::string& name);
    DbuFunctionRecord(const DbuFunctionRecord&) = delete;
    DbuFunctionRecord& operator=(const DbuFunctionRecord&) = delete;

    const DkConstantSymbol& GetSymbol() const { return symbol_; }
    bool IsRoot() const { return root_; }
    const std::string& GetQualifiedNameText() const { return qualified_; }
    const std::string& GetNameText() const { return name_; }
    DbuFullProfiler* GetProfiler() const { return profiler_; }
    void SetProfiler(DbuFullProfiler* profiler) { profiler_ = profiler; }
    // out is written only when the record has a location.
    bool GetLocation(DkLocation& out) const {
        if (hasLocation_) out = location_;
        return hasLocation_;
    }
    void SetLocation(const DkLocation& location) {
        location_ = location;
        hasLocation_ = true;
    }
    // Creation order: a stable order of records for callee listings.
    uint64_t Sequence() const { return sequence_; }

private:
    DbuFunctionRecord(const std::string& name, bool root);
    DkConstantSymbol symbol_;
    bool root_ = false;
    std::string qualified_;
    std::string name_;
    DbuFullProfiler* profiler_ = nullptr;
    bool hasLocation_ = false;
    DkLocation location_;
    uint64_t sequence_;
};

// Orders records by creation.
struct DbuRecordOrder {
    bool operator()(const DbuFunctionRecord* a, const DbuFunctionRecord* b) const {
        return a->Sequence() < b->Sequence();
    }
};
