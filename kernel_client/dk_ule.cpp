/*
 * Wraps the kernel's user locations so that each DkUle owns exactly one handle. Parse and the
 * position and location constructors obtain a handle from the kernel, the getters and setters pass
 * it back to kernel slots, and copy and destruction go through Copy and Release. Conversions to a
 * derived class hand out a copy of their own, so the source object stays usable. DkSplitSourceUle
 * builds on all of this to turn one source position into several function-scoped locations.
 */
#include "kernel_client/dk_ule.h"

#include <set>

#include "kernel_client/dk_context.h"
#include "kernel_client/dk_kernel.h"

namespace {
using U = DkUserSlots;

DkHandle Copy(DkHandle handle) { return DkKernelSlot<U::CopyUle>(U::kCopyUle)(handle); }
void Release(DkHandle handle) { DkKernelSlot<U::ReleaseUle>(U::kReleaseUle)(handle); }

int KernelKind(DkHandle handle) { return DkKernelSlot<U::GetUleKind>(U::kGetUleKind)(handle); }

// A copy of the handle when the kernel's kind is the wanted one, else 0.
DkHandle CopyIfKind(DkHandle handle, int kernelKind) {
    // The null test comes first so that the kernel is not asked for the kind of an empty ULE. A
    // match is copied because the new object will release its handle independently of this one.
    return handle && KernelKind(handle) == kernelKind ? Copy(handle) : nullptr;
}

std::string Text(DkHandle handle, int full) {
    char buffer[U::kUleTextSize] = {};
    DkKernelSlot<U::GetUleText>(U::kGetUleText)(handle, buffer, full);
    // Forces a terminator even if the kernel fills the whole buffer, since the conversion to
    // std::string reads up to the first zero byte. Longer texts are therefore cut to one character
    // less than the buffer.
    buffer[U::kUleTextSize - 1] = 0;
    return buffer;
}

bool FunctionScopeOf(DkHandle handle, std::string& out) {
    char buffer[U::kUleTextSize] = {};
    DkKernelSlot<U::GetUleFunctionScope>(U::kGetUleFunctionScope)(handle, buffer);
    buffer[U::kUleTextSize - 1] = 0;
    out = buffer;
    // The zeroed buffer makes a kernel call that writes nothing look the same as an empty scope:
    // both give false and clear out.
    return !out.empty();
}

DkUle Parse(const std::string& text, bool hasZone, int zone, bool code, uint8_t flags, std::string* error) {
    // Must outlive the kernel call below, which uses its handle.
    DkContext context;
    char buffer[U::kUleErrorSize] = {};
    // When the caller wants no message, a null buffer is passed although the size stays the same.
    // The result can be a null handle, which DkUle then carries as an empty ULE.
    DkHandle handle = DkKernelSlot<U::ParseUle>(U::kParseUle)(text.c_str(), context.GetHandle(), hasZone ? 1 : 0, zone,
                                                      code ? 1 : 0, flags, error ? buffer : nullptr,
                                                      U::kUleErrorSize);
    if (error) {
        // On success the caller's string is cleared, so an old message does not survive a later
        // parse that works.
        buffer[U::kUleErrorSize - 1] = 0;
        *error = handle ? std::string() : std::string(buffer);
    }
    return DkUle(handle);
}
}  // namespace

// --- DkUle

DkUle::DkUle() : handle_(nullptr) {}
DkUle::DkUle(DkHandle handle) : handle_(handle) {}
DkUle::DkUle(const DkUle& other) : handle_(Copy(other.handle_)) {}

DkUle& DkUle::operator=(const DkUle& other) {
    // Copy before releasing: on self-assignment the other's handle is ours.
    DkHandle copy = Copy(other.handle_);
    // The copy made above is already held separately, so giving up the old handle cannot affect
    // it.
    Release(handle_);
    handle_ = copy;
    return *this;
}

DkUle::~DkUle() { Release(handle_); }

DkSourceUle DkUle::ToSourceUle() const { return DkSourceUle(CopyIfKind(handle_, kDkKernelSourceUle)); }
DkAbsoluteUle DkUle::ToAbsoluteUle() const { return DkAbsoluteUle(CopyIfKind(handle_, kDkKernelAbsoluteUle)); }
DkExpressionUle DkUle::ToExpressionUle() const {
    return DkExpressionUle(CopyIfKind(handle_, kDkKernelExpressionUle));
}

// Translates between two numberings. A kernel kind that is neither absolute nor expression is
// reported as source, so the result alone does not prove that ToSourceUle will give a filled
// object.
int DkUle::GetKind() const {
    switch (KernelKind(handle_)) {
        case kDkKernelAbsoluteUle:
            return kDkAbsoluteUle;
        case kDkKernelExpressionUle:
            return kDkExpressionUle;
        default:
            return kDkSourceUle;
    }
}

std::string DkUle::GetText() const { return Text(handle_, 0); }
std::string DkUle::GetFullText() const { return Text(handle_, 1); }

std::vector<DkLocation> DkUle::GetLocations(uint8_t flag) const {
    DkLocationRecord* array = nullptr;
    const int raw = DkKernelSlot<U::GetUleLocations>(U::kGetUleLocations)(handle_, &array, flag);
    // The raw answer is kept beside the count because the release below tests raw, while the loop
    // needs a count that fits the array.
    const int count = DkCountOf(raw, array);
    std::vector<DkLocation> out;
    out.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) out.emplace_back(array[i]);
    // The records have been turned into DkLocation objects by now. Releasing the array earlier
    // would leave the loop reading freed memory.
    if (raw != 0 && array) DkKernelSlot<U::FreeLocationArray>(U::kFreeLocationArray)(array);
    return out;
}

// The last argument selects which size is read: 1 gives the effective size, and 0 in IsAutoSize
// gives the stored one, where 0 means automatic. After SetAutoSize the stored size is 0, while
// GetSize can still report a real size.
uint32_t DkUle::GetSize() const { return DkKernelSlot<U::GetUleSize>(U::kGetUleSize)(handle_, 1); }
uint32_t DkUle::GetAutoSize() const { return DkKernelSlot<U::GetUleAutoSize>(U::kGetUleAutoSize)(handle_); }
void DkUle::SetSize(uint32_t size) { DkKernelSlot<U::SetUleSize>(U::kSetUleSize)(handle_, size); }
bool DkUle::IsAutoSize() const { return DkKernelSlot<U::GetUleSize>(U::kGetUleSize)(handle_, 0) == 0; }
void DkUle::SetAutoSize() { SetSize(0); }

// --- DkSourceUle

DkSourceUle::DkSourceUle(const DkSourcePosition& position) {
    const DkSourcePositionRecord r = position.Record();
    // The base constructor has left handle_ null, so there is nothing to release before this
    // assignment.
    handle_ = DkKernelSlot<U::MakeSourceUle>(U::kMakeSourceUle)(&r);
}

DkSourceUle::DkSourceUle(const DkUle& model, const DkSourcePosition& position) : DkSourceUle(position) {
    // The effective size is copied, not the automatic setting. A model that is automatic with an
    // effective size of 4 passes on an explicit 4.
    SetSize(model.GetSize());
    std::string scope;
    if (FunctionScopeOf(model.GetHandle(), scope)) SetFunctionScope(scope);
}

DkSourceUle::~DkSourceUle() = default;

DkSourcePosition DkSourceUle::GetPosition() const {
    DkSourcePositionRecord r{0, 0, nullptr};
    DkKernelSlot<U::GetUleSourcePosition>(U::kGetUleSourcePosition)(handle_, &r);
    return DkSourcePosition(r.file ? r.file : "", static_cast<uint32_t>(r.line), static_cast<uint32_t>(r.column));
}

bool DkSourceUle::GetFunctionScope(std::string& out) const { return FunctionScopeOf(handle_, out); }

bool DkSourceUle::SetFunctionScope(const DkSymbol& function) { return SetFunctionScope(function.GetQualifiedName()); }

bool DkSourceUle::SetFunctionScope(const std::string& function) {
    return DkKernelSlot<U::SetUleFunctionScope>(U::kSetUleFunctionScope)(handle_, function.c_str()) != 0;
}

DkFunctionSymbol DkSourceUle::GetFunctionScopeSymbol() const {
    // The slot also read by FunctionScopeOf: with a null buffer no text is requested and the
    // returned handle is used as the symbol.
    return DkFunctionSymbol(DkKernelSlot<U::GetUleFunctionScope>(U::kGetUleFunctionScope)(handle_, nullptr));
}

// --- DkAbsoluteUle

DkAbsoluteUle::DkAbsoluteUle(const DkLocation& location, uint32_t size) {
    const DkLocationRecord r = location.Record();
    handle_ = DkKernelSlot<U::MakeAbsoluteUle>(U::kMakeAbsoluteUle)(&r);
    if (size > 1) SetSize(size);
}

DkAbsoluteUle::~DkAbsoluteUle() = default;

// --- DkExpressionUle

DkExpressionUle::~DkExpressionUle() = default;

DkLocation DkExpressionUle::GetLocation() const {
    // Starts from the record of a default location, so the result is defined even when the kernel
    // writes nothing into it.
    DkLocationRecord r = DkLocation().Record();
    DkKernelSlot<U::GetUleExpressionLocation>(U::kGetUleExpressionLocation)(handle_, &r);
    return DkLocation(r);
}

int16_t DkExpressionUle::GetValue(DkValue& out) const {
    // Evaluation goes into a local value, which keeps a failed or partial result away from out.
    DkValue value;
    const int16_t status = DkStatus(DkKernelSlot<U::EvaluateUle>(U::kEvaluateUle)(handle_, value.GetHandle()));
    if (status == 0) out = value;
    return status;
}

// --- parsing

DkUle DkMakeUle(const std::string& text, bool dataLocation, uint8_t flags, std::string* error) {
    // The kernel's flag means code, the opposite of dataLocation, hence the negation. The zone
    // number 0 is only a filler, since hasZone is false.
    return Parse(text, false, 0, !dataLocation, flags, error);
}

DkUle DkMakeUleInZone(const std::string& text, const DkZone& zone, uint8_t flags, std::string* error) {
    // A location in an explicit zone is always parsed as data, which is why there is no
    // dataLocation parameter.
    return Parse(text, true, zone.GetId(), false, flags, error);
}

std::vector<DkSourceUle> DkSplitSourceUle(const DkSourceUle& ule) {
    DkHandle* array = nullptr;
    const int raw = DkKernelSlot<U::GetUleCodeRanges>(U::kGetUleCodeRanges)(ule.GetHandle(), &array);
    std::vector<DkCodeRange> ranges;
    for (int i = 0, n = DkCountOf(raw, array); i < n; ++i) ranges.emplace_back(array[i]);
    // The handles were wrapped in DkCodeRange objects above, so only the array goes back here.
    if (array) DkKernelSlot<U::FreeCodeRangeArray>(U::kFreeCodeRangeArray)(array);

    const DkSourcePosition position = ule.GetPosition();
    std::vector<DkSourceUle> out;
    std::set<std::string> seen;
    for (const DkCodeRange& range : ranges) {
        const std::string name = range.GetFunction().GetQualifiedName();
        // Several ranges can belong to one function, and insert reports false for a name already
        // seen. Ranges in f, f and g thus give two results, in the order in which the names first
        // appear. Ranges without a function name are skipped.
        if (name.empty() || !seen.insert(name).second) continue;
        DkSourceUle scoped(ule, position);
        scoped.SetFunctionScope(name);
        out.push_back(scoped);
    }
    // With one function or none, a scope would separate nothing, so the result is the ULE as it
    // was given. Ranges in f and f give one entry without the added scope, and the list is never
    // empty.
    if (out.size() <= 1) out.assign(1, ule);
    return out;
}
