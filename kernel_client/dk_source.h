// Source positions, source ranges, code ranges and blocks: what the kernel's
// debug information says about where target code comes from. All four are
// reference-counted boxes shared by copying; the counts are plain integers,
// so a box and its copies belong to one thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kernel_abi/dk_abi_user.h"
#include "kernel_client/dk_location.h"
#include "kernel_client/dk_symbol.h"
#include "kernel_client/dk_type.h"

class DkSourcePosition {
public:
    // An empty file name; line and column 0.
    DkSourcePosition();
    DkSourcePosition(const std::string& file, uint32_t line, uint32_t column);
    DkSourcePosition(const DkSourcePosition& other);
    DkSourcePosition& operator=(const DkSourcePosition& other);
    ~DkSourcePosition();

    const std::string& GetFile() const { return box_->file; }
    uint32_t GetLine() const { return box_->line; }
    uint32_t GetColumn() const { return box_->column; }

    // The record handed to the kernel; the file text lives as long as this box.
    DkSourcePositionRecord Record() const;

    // Equal needs the same file; the orderings look at line, then column,
    // and ignore the file.
    bool operator==(const DkSourcePosition& other) const;
    bool operator!=(const DkSourcePosition& other) const { return !(*this == other); }
    bool operator<(const DkSourcePosition& other) const;
    bool operator>(const DkSourcePosition& other) const { return other < *this; }
    bool operator<=(const DkSourcePosition& other) const { return !(other < *this); }
    bool operator>=(const DkSourcePosition& other) const { return !(*this < other); }

private:
    struct Box {
        int count;
        uint32_t line;
        uint32_t column;
        std::string file;
    };
    static void Unref(Box* box);
    Box* box_;
};

class DkSourceRange {
public:
    // Two new default positions.
    DkSourceRange();
    // Shares the two positions.
    DkSourceRange(const DkSourcePosition& start, const DkSourcePosition& end);
    DkSourceRange(const DkSourceRange& other);
    DkSourceRange& operator=(const DkSourceRange& other);
    ~DkSourceRange();

    const DkSourcePosition& GetStart() const { return box_->start; }
    const DkSourcePosition& GetEnd() const { return box_->end; }

    // The source text from start to end in the start's file; answers the
    // number of lines. GetLineText takes the lines whole.
    int GetText(std::string& out) const;
    int GetLineText(std::string& out) const;

private:
    struct Box {
        int count;
        DkSourcePosition start;
        DkSourcePosition end;
    };
    static void Unref(Box* box);
    int Read(std::string& out, bool wholeLines) const;
    Box* box_;
};

class DkBlock;

class DkCodeRange {
public:
    // A code range without a kernel handle; its information is empty.
    DkCodeRange();
    // Takes over a kernel handle and asks the kernel about it (slot 201).
    explicit DkCodeRange(DkHandle handle);
    DkCodeRange(const DkCodeRange& other);
    DkCodeRange& operator=(const DkCodeRange& other);
    ~DkCodeRange();

    // 1 to 12; anything else reads as 0.
    int GetKind() const;
    DkLocation GetLocation() const;
    DkHandle GetHandle() const { return rep_->handle; }
    DkFunctionSymbol GetFunction() const;
    // False when either end has no file.
    bool GetSourceRange(DkSourceRange& out) const;

    // Further kernel queries; no caller in this driver.
    bool GetFlag() const { return rep_->info.flag != 0; }
    DkCodeRange GetParentRange() const;                   // slot 204
    DkBlock GetBlock() const;                             // slot 205
    int GetSubRanges(std::vector<DkCodeRange>& out) const;  // slot 207
    DkCodeRange GetNextRange(DkLocation& location) const;  // slot 208
    DkFunctionSymbol GetFunctionSymbol() const;           // slot 209 as a function
    DkAsmLabelSymbol GetAsmLabelSymbol() const;           // slot 209 as an assembler label
    DkCType GetType() const;                              // slot 210

private:
    struct Rep {
        int count;
        DkCodeRangeInfoRecord info;
        DkHandle handle;
    };
    static void Unref(Rep* rep);
    Rep* rep_;
};

class DkBlock {
public:
    DkBlock();
    // Takes over a kernel block handle.
    explicit DkBlock(DkHandle handle);
    DkBlock(const DkBlock& other);
    DkBlock& operator=(const DkBlock& other);
    ~DkBlock();

    DkHandle GetHandle() const { return box_->handle; }
    DkCodeRange GetCodeRange() const;

private:
    struct Box {
        int count;
        DkHandle handle;
    };
    static void Unref(Box* box);
    Box* box_;
};

struct DkFunctionRange {
    DkLocation start;
    DkLocation end;
    std::vector<DkFunctionSymbol> functions;
};

// Each answers the kernel's 16-bit status and appends only on 0.
int16_t DkGetBlocksAtLocation(const DkLocation& location, std::vector<DkBlock>& out);
int16_t DkGetCodeRangesAtLocation(const DkLocation& location, std::vector<DkCodeRange>& out);
int16_t DkGetCodeRangesAtPosition(const DkSourcePosition& position, std::vector<DkCodeRange>& out);
// Appends every function range of the program; answers the size of out.
int DkGetFunctionRanges(std::vector<DkFunctionRange>& out);

// Path queries of the kernel (slots 15 and 16); no caller in this driver.
bool DkKernelPathQuery(const std::string& path, std::string& out);
bool DkKernelPathQuery(const std::string& path, const std::string& second, std::string& out);
