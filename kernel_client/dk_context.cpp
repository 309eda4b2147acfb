#include "dk_context.h"

#include "dk_kernel.h"

namespace {
using K = DkKernelFunctions_1;

DkHandle Lent(int slot) { return DkKernelSlot<K::GetContext>(slot)(); }
}  // namespace

DkContext::DkContext() : box_(new Box{1, Lent(K::kGetCurrentContext), true}) {}

DkContext::DkContext(const DkContext& other) : box_(other.box_) { ++box_->count; }

DkContext& DkContext::operator=(const DkContext& other) {
    // Referencing the source first keeps self-assignment harmless.
    ++other.box_->count;
    Unref(box_);
    box_ = other.box_;
    return *this;
}

DkContext::~DkContext() { Unref(box_); }

void DkContext::Unref(Box* box) {
    if (--box->count > 0) return;
    if (box->handle && !box->borrowed) DkKernelSlot<K::ReleaseContext>(K::kReleaseContext)(box->handle);
    delete box;
}

DkContext DkContext::Adopt(DkHandle handle, bool borrowed) { return DkContext(new Box{1, handle, borrowed}); }

DkContext DkContext::NewContext(DkLocationRemapper* remapper) {
    return Adopt(DkKernelSlot<K::NewContext>(K::kNewContext)(DkPluginHandle(), remapper), false);
}

DkContext DkContext::GetParent() const {
    return Adopt(DkKernelSlot<K::GetParentContext>(K::kGetParentContext)(box_->handle), false);
}

int16_t DkContext::GetLocation(DkLocation& out) const {
    if (IsEmpty()) return -1;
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

int16_t DkContext::ReadMemory(const DkLocation& location, uint32_t w1, uint32_t w2, uint32_t w3, uint32_t w4) const {
    return MemoryOperation(0, location, w1, w2, w3, w4);
}

int16_t DkContext::MemoryOperation(int rank, const DkLocation& location, uint32_t w1, uint32_t w2, uint32_t w3,
                                   uint32_t w4) const {
    if (IsEmpty() || rank < 0 || rank > 7) return -1;
    DkHandle memory = DkKernelSlot<K::GetContextMemory>(K::kGetContextMemory)(box_->handle);
    DkLocationRecord r = location.Record();
    return DkStatus(DkKernelSlot<K::ContextMemoryOperation>(K::kContextMemoryFirst + rank)(memory, &r, w1, w2, w3, w4,
                                                                                           box_->handle));
}

DkContext DkCurrentContext() { return DkContext(); }
DkContext DkBaseContext() { return DkContext::Adopt(Lent(K::kGetBaseContext), true); }
DkContext DkExecutionContext() { return DkContext::Adopt(Lent(K::kGetExecutionContext), true); }
DkContext DkContextById(int id) {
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

void DkReleaseExecutionContext() { DkHandBackContext(DkExecutionContext()); }
