/*
 * Wraps the kernel's context handles in DkContext, whose copies share one counted box; the last
 * copy to go releases the handle unless it was only borrowed. The methods pass the boxed handle to
 * kernel slots, copy what comes back into C++ objects and return the kernel's arrays to it. The
 * free functions at the end obtain contexts by role or id, and hand a context to the kernel as the
 * view context or give it back.
 */
#include "kernel_client/dk_context.h"

#include "kernel_abi/dk_abi_data.h"
#include "kernel_abi/dk_abi_user.h"
#include "kernel_client/dk_kernel.h"
#include "kernel_client/dk_kernel_text.h"
#include "kernel_client/dk_source.h"
#include "kernel_client/dk_symbol.h"
#include "kernel_client/dk_value.h"

namespace {
using K = DkKernelFunctions_1;

// The callers box this handle as borrowed, so it is never released through Unref.
DkHandle Lent(int slot) { return DkKernelSlot<K::GetContext>(slot)(); }

// Serves both frame variable slots, which share a signature. It clears out first, whereas
// GetSourceRanges and GetNamedValues append.
int FrameVariables(int slot, DkHandle context, std::vector<DkCVariableSymbol>& out) {
    out.clear();
    DkHandle* array = nullptr;
    const int answered = DkKernelSlot<K::GetFrameVariables>(slot)(context, &array);
    const int count = DkCountOf(answered, array);
    for (int i = 0; i < count; ++i) out.emplace_back(array[i]);
    // Tested on the array and not on the count, so an array that came with no usable elements is
    // still freed.
    if (array) DkKernelSlot<DkDataSlots::FreeSymbolArray>(DkDataSlots::kFreeSymbolArray)(array);
    return count;
}
}  // namespace

// A default-constructed context is not empty by design: it asks the kernel for the current
// context.
DkContext::DkContext() : box_(new Box{1, Lent(K::kGetCurrentContext), true}) {}

DkContext::DkContext(const DkContext& other) : box_(other.box_) { ++box_->count; }

DkContext& DkContext::operator=(const DkContext& other) {
    // Referencing the source first keeps self-assignment harmless.
    ++other.box_->count;
    // Assigning a context to itself with a count of 1 raises it to 2 and drops it to 1 here, so
    // the box survives.
    Unref(box_);
    box_ = other.box_;
    return *this;
}

DkContext::~DkContext() { Unref(box_); }

void DkContext::Unref(Box* box) {
    if (--box->count > 0) return;
    // A null or borrowed handle is not passed to the kernel, but the box itself is deleted in
    // either case.
    if (box->handle && !box->borrowed) DkKernelSlot<K::ReleaseContext>(K::kReleaseContext)(box->handle);
    delete box;
}

// With borrowed false the new object takes over the handle, and the caller must not release it or
// adopt it a second time; two boxes would release it twice.
DkContext DkContext::Adopt(DkHandle handle, bool borrowed) { return DkContext(new Box{1, handle, borrowed}); }

DkContext DkContext::NewContext(DkLocationRemapper* remapper) {
    return Adopt(DkKernelSlot<K::NewContext>(K::kNewContext)(DkPluginHandle(), remapper), false);
}

DkContext DkContext::GetParent() const {
    return Adopt(DkKernelSlot<K::GetParentContext>(K::kGetParentContext)(box_->handle), false);
}

int16_t DkContext::GetLocation(DkLocation& out) const {
    if (IsEmpty()) return -1;
    // The record starts from out's present value, and out is replaced only on status 0, so a
    // failed call leaves it as it was.
    DkLocationRecord r = out.Record();
    int16_t status = DkStatus(DkKernelSlot<K::GetContextLocation>(K::kGetContextLocation)(box_->handle, &r));
    if (status == 0) out = DkLocation(r.zone, r.address);
    return status;
}

int16_t DkContext::SetLocation(const DkLocation& location) const {
    if (IsEmpty()) return -1;
    DkLocationRecord r = location.Record();
    return DkStatus(DkKernelSlot<K::SetContextLocation>(K::kSetContextLocation)(box_->handle, &r));
}

bool DkContext::IsSameAs(const DkContext& other) const {
    return DkKernelSlot<K::ContextsEqual>(K::kContextsEqual)(box_->handle, other.box_->handle) != 0;
}

DkCodeRange DkContext::GetCodeRange() const {
    return DkCodeRange(DkKernelSlot<K::ContextToHandle>(K::kGetContextCodeRange)(box_->handle));
}

DkFunctionSymbol DkContext::GetFunction() const {
    return DkFunctionSymbol(DkKernelSlot<K::ContextToHandle>(K::kGetContextFunction)(box_->handle));
}

// Appends to out and returns 0, 1 or 2, which is the kernel's answer and not the number of ranges.
// The array holds range ends in pairs: with 5 ends, 0 and 1 form a range, 2 and 3 the next, and 4
// is left over.
int DkContext::GetSourceRanges(std::vector<DkSourceRange>& out) const {
    int count = 0;
    DkCodeRangeSourceRecord* array = nullptr;
    const int n = DkKernelSlot<K::GetContextSourceRanges>(K::kGetContextSourceRanges)(box_->handle, &count, &array);
    if (n < 1) return 0;
    const int ends = DkCountOf(count, array);
    auto position = [](DkCodeRangeSourceRecord& end) {
        return DkSourcePosition(DkTakeKernelText(end.file), end.line, end.column);
    };
    for (int i = 0; i + 1 < ends; i += 2) {
        // Kept in a variable so that the start is converted before the end; the order in which
        // function arguments are evaluated is not fixed.
        DkSourcePosition start = position(array[i]);
        out.emplace_back(start, position(array[i + 1]));
    }
    // An end without its partner still has a text to hand back.
    if (ends % 2) DkTakeKernelText(array[ends - 1].file);
    // Must come last, since the file texts are reached through this array.
    if (array) DkKernelSlot<K::FreeContextSourceRanges>(K::kFreeContextSourceRanges)(array);
    return n == 1 ? 1 : 2;
}

int DkContext::GetNamedValues(std::vector<std::string>& names, std::vector<DkValue>& values) const {
    DkNamedValuesRecord* record = DkKernelSlot<K::GetNamedValues>(K::kGetNamedValues)(box_->handle);
    if (!record) return 0;
    // With either array absent nothing is copied, yet the record is still freed below.
    const int count = record->names && record->values ? DkCountOf(record->count, record->names) : 0;
    for (int i = 0; i < count; ++i) {
        // A null name is stored as an empty text and not skipped, which keeps names and values in
        // step by index.
        names.emplace_back(record->names[i] ? record->names[i] : "");
        values.emplace_back(record->values[i]);
    }
    // The names were copied into strings above, so they outlast the record.
    DkKernelSlot<K::FreeNamedValues>(K::kFreeNamedValues)(record);
    return count;
}

int DkContext::GetFrameVariables(std::vector<DkCVariableSymbol>& out) const {
    return FrameVariables(K::kGetFrameVariables, box_->handle, out);
}

int DkContext::GetFrameVariables2(std::vector<DkCVariableSymbol>& out) const {
    return FrameVariables(K::kGetFrameVariables2, box_->handle, out);
}

int16_t DkContext::ReadMemory(const DkLocation& location, uint32_t w1, uint32_t w2, uint32_t w3, uint32_t w4) const {
    return MemoryOperation(0, location, w1, w2, w3, w4);
}

int16_t DkContext::MemoryOperation(int rank, const DkLocation& location, uint32_t w1, uint32_t w2, uint32_t w3,
                                   uint32_t w4) const {
    // The eight memory operations sit in consecutive slots, and rank is the offset from the first:
    // 0 is the read used by ReadMemory, 7 the last. A rank outside that range would call an
    // unrelated slot.
    if (IsEmpty() || rank < 0 || rank > 7) return -1;
    DkHandle memory = DkKernelSlot<K::GetContextMemory>(K::kGetContextMemory)(box_->handle);
    DkLocationRecord r = location.Record();
    return DkStatus(DkKernelSlot<K::ContextMemoryOperation>(K::kContextMemoryFirst + rank)(memory, &r, w1, w2, w3, w4,
                                                                                           box_->handle));
}

DkContext DkCurrentContext() { return DkContext(); }
// Borrowed, like the execution context below: dropping the wrapper leaves the kernel's context
// alone.
DkContext DkBaseContext() { return DkContext::Adopt(Lent(K::kGetBaseContext), true); }
DkContext DkExecutionContext() { return DkContext::Adopt(Lent(K::kGetExecutionContext), true); }
DkContext DkContextById(int id) {
    // Unlike the contexts above, this one is owned and is released with its last copy.
    return DkContext::Adopt(DkKernelSlot<K::GetContextById>(K::kGetContextById)(id), false);
}

int16_t DkSetViewContext(const DkContext& context) {
    if (context.IsEmpty()) return -1;
    return DkStatus(DkKernelSlot<K::ContextCall>(K::kSetViewContext)(context.GetHandle()));
}

int16_t DkHandBackContext(const DkContext& context) {
    if (context.IsEmpty()) return -1;
    return DkStatus(DkKernelSlot<K::ContextCall>(K::kHandBackContext)(context.GetHandle()));
}

// The temporary wrapper only borrows its handle, so its destruction releases nothing; the explicit
// hand-back does the work. Its status is dropped, and with no execution context the call does
// nothing.
void DkReleaseExecutionContext() { DkHandBackContext(DkExecutionContext()); }
