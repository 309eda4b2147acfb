// Contexts: reference-counted boxes around the kernel's context handles.
// Handles the kernel only lends (current, base, execution) are never
// released; handles it makes for this module are released through the
// kernel when the last copy goes. A context and its copies belong to one
// thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kernel_abi/dk_abi.h"
#include "kernel_client/dk_location.h"

class DkLocationRemapper;
class DkCodeRange;
class DkCVariableSymbol;
class DkFunctionSymbol;
class DkSourceRange;
class DkValue;

class DkContext {
public:
    // The current context (borrowed).
    DkContext();
    DkContext(const DkContext& other);
    DkContext& operator=(const DkContext& other);
    ~DkContext();

    // A context whose location and memory the remapper supplies; the
    // remapper must outlive every copy.
    static DkContext NewContext(DkLocationRemapper* remapper);
    // Wraps a handle; owned handles are released when the last copy goes.
    static DkContext Adopt(DkHandle handle, bool borrowed);

    DkHandle GetHandle() const { return box_->handle; }
    DkHandle Handle() const { return box_->handle; }
    bool IsEmpty() const { return box_->handle == nullptr; }

    // The caller's frame (owned).
    DkContext GetParent() const;

    // The context's program counter; out is written only on status 0.
    // An empty context answers -1.
    int16_t GetLocation(DkLocation& out) const;
    int16_t SetLocation(const DkLocation& location) const;
    bool IsSameAs(const DkContext& other) const;

    // What the kernel knows about the code the context stands at: its code
    // range (slot 166) and the function holding it (slot 168).
    DkCodeRange GetCodeRange() const;
    DkFunctionSymbol GetFunction() const;
    // Appends the source ranges of the context's code; answers 0 when the
    // kernel has none, else 1 or 2 as the kernel ranks them.
    int GetSourceRanges(std::vector<DkSourceRange>& out) const;
    // Appends the context's named values; answers how many the kernel gave.
    int GetNamedValues(std::vector<std::string>& names, std::vector<DkValue>& values) const;
    // The frame's variables, from kernel slot 169 or 170; out is emptied
    // first. Answers how many.
    int GetFrameVariables(std::vector<DkCVariableSymbol>& out) const;
    int GetFrameVariables2(std::vector<DkCVariableSymbol>& out) const;

    // Context memory; rank 0 (kernel slot 180) reads, ranks 1..7 are the
    // further operations of the same shape. An empty context answers -1.
    int16_t ReadMemory(const DkLocation& location, uint32_t w1, uint32_t w2, uint32_t w3, uint32_t w4) const;
    int16_t MemoryOperation(int rank, const DkLocation& location, uint32_t w1, uint32_t w2, uint32_t w3,
                            uint32_t w4) const;

private:
    struct Box {
        int count;
        DkHandle handle;
        bool borrowed;
    };
    explicit DkContext(Box* box) : box_(box) {}
    static void Unref(Box* box);

    Box* box_;
};

DkContext DkCurrentContext();
DkContext DkBaseContext();
// The context of the stopped target.
DkContext DkExecutionContext();
DkContext DkContextById(int id);

// The context the debugger's views show. An empty context answers -1.
int16_t DkSetViewContext(const DkContext& context);
// Kernel slot 177 with the context; used when the kernel shuts down.
int16_t DkHandBackContext(const DkContext& context);
void DkReleaseExecutionContext();
