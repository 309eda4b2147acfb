// The substitute kernel's code ranges, blocks and source texts, all drawn
// from the line table of the loaded program (debug_file.h):
//
//   - a line range (kind 2) is the code of one C line record: from its
//     address up to the next record, never past its function;
//   - a function range (kind 1) is a function's code, from its first line
//     to the last line that has code in it;
//   - a block is a function's body; its code range is the function range.
//
// SDCC records no columns, so every column the kernel gives out is 0.
// Every handle given out is a fresh object; its release is counted.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kernel_abi/dk_abi.h"
#include "platform/kernel/debug_file.h"

namespace vkernel {

struct KCodeRange {
    int kind = 0;  // 1 function, 2 line
    const KSymbol* function = nullptr;
    uint64_t first = 0, last = 0;
    std::string file;
    int startLine = 0, endLine = 0;
};

class SourceSpace {
public:
    static SourceSpace& Instance();
    void Reset();

    // Handles of new code ranges; null when there is no such range.
    DkHandle NewLineRange(const KLine& line);
    DkHandle NewFunctionRange(const KSymbol* function);
    const KCodeRange* Range(DkHandle handle) const;
    void ReleaseRange(DkHandle handle);
    // The line ranges of a source line, in address order.
    std::vector<DkHandle> RangesAtPosition(const std::string& file, int line);
    // The line range and the function range holding a code address.
    std::vector<DkHandle> RangesAtAddress(uint64_t address);

    DkHandle NewBlock(const KSymbol* function);
    const KSymbol* Block(DkHandle handle) const;
    void ReleaseBlock(DkHandle handle);

    // Arrays of handles answered to the module (code-range lists and
    // arrays, block lists).
    DkHandle* NewHandleArray(const std::vector<DkHandle>& handles);
    bool FreeHandleArray(DkHandle* array);
    DkHandle NewList(const std::vector<DkHandle>& handles);
    // Copies the list into array (when given) and releases the list.
    bool TakeList(DkHandle list, DkHandle* array);

    // Source files: a scripted text wins; else the file is looked for as
    // given, then by its name beside the loaded debug file.
    void SetSourceText(const std::string& file, const std::string& text) { scripted_[file] = text; }
    bool FindSource(const std::string& file, std::string& path) const;
    bool ReadSource(const std::string& file, std::string& text) const;

    // Observations.
    int LiveRanges() const { return static_cast<int>(ranges_.size()); }
    int LiveBlocks() const { return static_cast<int>(blocks_.size()); }
    int OutstandingArrays() const { return static_cast<int>(arrays_.size() + lists_.size()); }
    int BadReleases() const { return badReleases_; }

private:
    std::map<uintptr_t, std::unique_ptr<KCodeRange>> ranges_;
    std::map<uintptr_t, std::unique_ptr<const KSymbol*>> blocks_;
    std::map<uintptr_t, std::unique_ptr<DkHandle[]>> arrays_;
    std::map<uintptr_t, std::unique_ptr<std::vector<DkHandle>>> lists_;
    std::map<std::string, std::string> scripted_;
    int badReleases_ = 0;
};

}  // namespace vkernel
