/*
 * Wraps the kernel's values and expressions in shared, counted boxes and turns each call on them
 * into a call through a numbered kernel slot. Most operations send the handle and context from the
 * box and pass the kernel's answer on as a status, where 0 means success. An expression has to be
 * compiled before it can be evaluated, and evaluation puts its answer into a fresh value. In the
 * other direction the kernel enters through the callback at the end, which boxes the arguments,
 * runs a macro function and hands its result back. The conversions report failure by throwing a
 * short, which that callback turns into a status.
 */
#include "kernel_client/dk_value.h"

#include <cstring>
#include <vector>

#include "kernel_client/dk_kernel.h"
#include "kernel_client/dk_kernel_text.h"
#include "kernel_client/dk_macros.h"

namespace {
using S = DkDataSlots;

// The range is tested on the int, before narrowing to a byte, so 257 ends as 0 and does not wrap
// round to 1. Format(8, 7) gives 0, Format(8, 8) gives 8.
uint8_t Format(int format, int highest) { return format >= 1 && format <= highest ? format : 0; }
// As with Format, the test comes before the narrowing: 8 stays 8, while 9 and -1 become 0.
uint8_t Operator(int op) { return op >= 1 && op <= 8 ? op : 0; }

// A kernel error buffer; cleared before the kernel sees it so that a text
// the kernel leaves alone reads as empty, never as stale bytes.
struct ErrorBuffer {
    char text[S::kErrorTextSize];
    ErrorBuffer() { std::memset(text, 0, sizeof text); }
    // Null tells the kernel that no text is wanted; CopyTo then skips the copy for the same null
    // pointer.
    char* For(const std::string* error) { return error ? text : nullptr; }
    void CopyTo(std::string* error) {
        if (!error) return;
        // Ends the string inside the buffer even when the kernel has filled every byte, since the
        // assignment reads up to the first zero.
        text[sizeof text - 1] = 0;
        *error = text;
    }
};
}  // namespace

// --- DkValue

DkValue::DkValue() : rep_(new DkValueRep{1, DkKernelSlot<S::NewValue>(S::kNewValue)(), DkContext()}) {}
DkValue::DkValue(const DkValueStore& store)
    : rep_(new DkValueRep{1, DkKernelSlot<S::StoreValue>(S::kStoreValue)(store.GetHandle()), DkContext()}) {}
// The new box starts its own count, so a handle must be adopted only once: two boxes around one
// handle would each release it.
DkValue::DkValue(DkHandle handle) : rep_(new DkValueRep{1, handle, DkContext()}) {}
// Copies share the box, not just its content: SetContext, SetInteger or Assign through one copy
// shows in the others.
DkValue::DkValue(const DkValue& other) : rep_(other.rep_) { ++rep_->count; }

DkValue& DkValue::operator=(const DkValue& other) {
    // Referencing the source first keeps self-assignment harmless.
    ++other.rep_->count;
    // With a count of 1, self-assignment takes the count through 1, 2 and 1, so the box is still
    // there to be stored back.
    Unref(rep_);
    rep_ = other.rep_;
    return *this;
}

DkValue::~DkValue() { Unref(rep_); }

// The count is a plain int without a lock, so all copies of a value must stay on one thread. The
// kernel handle goes first because the box that holds it is deleted next.
void DkValue::Unref(DkValueRep* rep) {
    if (--rep->count > 0) return;
    DkKernelSlot<S::ReleaseValue>(S::kReleaseValue)(rep->handle);
    delete rep;
}

bool DkValue::IsTrue() const { return DkKernelSlot<S::ValueToInt>(S::kValueIsTrue)(rep_->handle) != 0; }

// The comparison runs in this value's context; the context of the other one plays no part, so
// swapping the two sides may ask under a different context.
bool DkValue::Equals(const DkValue& other) const {
    return DkKernelSlot<S::ValuePair>(S::kValuesEqual)(rep_->handle, other.rep_->handle, rep_->context.GetHandle()) !=
           0;
}

// Changes the kernel value behind the shared box, so every copy sees the new content. operator=
// instead moves only this object to another box.
int16_t DkValue::Assign(const DkValue& other) {
    return DkStatus(
        DkKernelSlot<S::ValuePair>(S::kAssignValue)(rep_->handle, other.rep_->handle, rep_->context.GetHandle()));
}

int16_t DkValue::GetText(std::string& out, int format, bool flag) const {
    char* text = nullptr;
    int16_t status = DkStatus(DkKernelSlot<S::ValueText>(S::kValueText)(rep_->handle, Format(format, 7), flag ? 1 : 0,
                                                                 rep_->context.GetHandle(), &text));
    // The pointer is used only after success; otherwise out keeps what it held.
    if (status == 0) out = DkTakeKernelText(text);
    return status;
}

// The outer format may go up to 8 but the element format only to 7. A format of 8 therefore
// arrives as 8 here, while GetText would send it as 0.
int16_t DkValue::GetTextExtended(std::string& out, int format, int elementFormat, bool flag) const {
    char* text = nullptr;
    int16_t status = DkStatus(DkKernelSlot<S::ValueTextExtended>(S::kValueTextExtended)(
        rep_->handle, Format(format, 8), Format(elementFormat, 7), flag ? 1 : 0, rep_->context.GetHandle(), &text));
    if (status == 0) out = DkTakeKernelText(text);
    return status;
}

void DkValue::SetInteger(uint32_t low, uint32_t high) {
    DkKernelSlot<S::SetWords>(S::kSetIntegerValue)(rep_->handle, low, high);
}

bool DkValue::GetInt64(int64_t* out) const {
    return DkKernelSlot<S::ValueToInt64>(S::kValueToInt64)(rep_->handle, out) != 0;
}

bool DkValue::GetLocation(DkLocation* out) const {
    // The record starts zeroed and is offered to the kernel only when the caller wants the
    // location. With a null out the kernel gets null and just the yes or no comes back.
    DkLocationRecord r{};
    bool ok = DkKernelSlot<S::ValueToLocation>(S::kValueToLocation)(rep_->handle, out ? &r : nullptr) != 0;
    if (ok && out) *out = DkLocation(r);
    return ok;
}

// Both handles start as null, so whatever the kernel leaves unset reaches DkType as null.
DkType DkValue::GetType() const {
    DkHandle target = nullptr, host = nullptr;
    DkKernelSlot<S::ValueType>(S::kValueType)(rep_->handle, &target, &host);
    return DkType(target, host);
}

bool DkValue::HasContent() const { return DkKernelSlot<S::ValueToInt>(S::kValueHasContent)(rep_->handle) != 0; }

// Works like GetLocation, through another slot: out is written only when the kernel agrees.
bool DkValue::GetHome(DkLocation* out) const {
    DkLocationRecord r{};
    bool ok = DkKernelSlot<S::ValueHome>(S::kValueHome)(rep_->handle, out ? &r : nullptr) != 0;
    if (ok && out) *out = DkLocation(r);
    return ok;
}

std::string DkValue::GetShortText() const {
    char buffer[S::kShortTextSize] = {};
    // The returned pointer serves only as a yes or no; the text itself is read from the local
    // buffer, cut at its last byte. Null gives an empty string.
    const char* text = DkKernelSlot<S::ValueShortText>(S::kValueShortText)(rep_->handle, buffer);
    buffer[sizeof buffer - 1] = 0;
    return text ? std::string(buffer) : std::string();
}

int16_t DkValue::SetLocationWords(uint32_t zone, uint32_t address) {
    return DkStatus(DkKernelSlot<S::SetWords>(S::kSetLocationValue)(rep_->handle, zone, address));
}

// The kernel gets a C string, so text after an embedded zero is not seen.
int16_t DkValue::SetString(const std::string& text) {
    return DkStatus(DkKernelSlot<S::SetStringValue>(S::kSetStringValue)(rep_->handle, text.c_str()));
}

// The kernel works in this value's context, not in that of the other operand. An operator such as
// 9 is sent as 0, and the kernel's answer to it comes back as the status.
int16_t DkValue::Combine(const DkValue& other, int op) {
    return DkStatus(DkKernelSlot<S::CombineValues>(S::kCombineValues)(rep_->handle, other.rep_->handle, Operator(op),
                                                               rep_->context.GetHandle()));
}

int16_t DkValue::CombineInteger(int op, uint32_t low, uint32_t high) {
    return DkStatus(DkKernelSlot<S::CombineInteger>(S::kCombineInteger)(rep_->handle, Operator(op), low, high,
                                                                 rep_->context.GetHandle()));
}

int16_t DkValue::Cast(const DkCType& type, DkValue& out) const {
    // A new box keeps copies of the old out unchanged when the kernel fills the value. out must be
    // a different object from this one, because it is replaced before this value's handle is read;
    // another copy sharing the box will do. The new value starts with a default context, not with
    // this value's.
    out = DkValue();
    return DkStatus(DkKernelSlot<S::CastValue>(S::kCastValue)(rep_->handle, type.GetTargetHandle(), out.GetHandle()));
}

// The index goes to the kernel unchecked, and the status carries its verdict. As in Cast, out must
// not be this object.
int16_t DkValue::Element(int index, DkValue& out) const {
    out = DkValue();
    return DkStatus(DkKernelSlot<S::ValueIndexed>(S::kValueElement)(rep_->handle, index, out.GetHandle(),
                                                                    rep_->context.GetHandle()));
}

int16_t DkValue::Dereference(DkValue& out) const {
    out = DkValue();
    return DkStatus(DkKernelSlot<S::ValueDereference>(S::kValueDereference)(rep_->handle, out.GetHandle(),
                                                                            rep_->context.GetHandle()));
}

// Same steps and same function type as Element; only the slot differs, so the two must not be
// mixed up.
int16_t DkValue::Member(int index, DkValue& out) const {
    out = DkValue();
    return DkStatus(DkKernelSlot<S::ValueIndexed>(S::kValueMember)(rep_->handle, index, out.GetHandle(),
                                                                   rep_->context.GetHandle()));
}

int16_t DkValueAt(const DkLocation& location, const DkCType& type, DkValue& out) {
    out = DkValue();
    // The kernel takes the record by address, so it is copied into a local that lives until the
    // call returns.
    DkLocationRecord r = location.Record();
    return DkStatus(DkKernelSlot<S::ValueAtLocation>(S::kValueAtLocation)(&r, type.GetTargetHandle(), out.GetHandle()));
}

// --- conversions for macro functions

int64_t DkValueToInt64(const DkValue& value) {
    int64_t n = 0;
    // The cast matters: a handler for short does not catch an int, so a bare -1 would slip past
    // the one around the macro function.
    if (!value.GetInt64(&n)) throw static_cast<short>(-1);
    return n;
}

std::string DkValueToString(const DkValue& value) {
    std::string text;
    // The text arrives with one enclosing character at each end, which is cut off: five characters
    // such as 'abc' with its quotes become the three inside. Text shorter than two characters
    // gives an empty string. A value that is not a host string, or whose text the kernel refuses,
    // ends in the throw.
    if (value.GetType().AsHostStringType().IsValid() && value.GetText(text, 0, true) == 0)
        return text.size() >= 2 ? text.substr(1, text.size() - 2) : std::string();
    throw static_cast<short>(-1);
}

DkLocation DkValueToLocation(const DkValue& value) {
    DkLocation location;
    if (!value.GetLocation(&location)) throw static_cast<short>(-1);
    return location;
}

// --- DkValueStore

DkValueStore::DkValueStore() : handle_(DkKernelSlot<S::NewValueStore>(S::kNewValueStore)()) {}
DkValueStore::~DkValueStore() {
    if (handle_) DkKernelSlot<S::FreeValueStore>(S::kFreeValueStore)(handle_);
}

// --- DkExpression

DkExpression::DkExpression() : rep_(new DkExpressionRep{1, nullptr, false}) {}
DkExpression::DkExpression(const DkExpression& other) : rep_(other.rep_) { ++rep_->count; }
DkExpression& DkExpression::operator=(const DkExpression& other) {
    ++other.rep_->count;
    Unref(rep_);
    rep_ = other.rep_;
    return *this;
}
DkExpression::~DkExpression() { Unref(rep_); }

// The handle is null when nothing was compiled, and then only the box is deleted.
void DkExpression::Unref(DkExpressionRep* rep) {
    if (--rep->count > 0) return;
    if (rep->handle) DkKernelSlot<S::FreeExpression>(S::kFreeExpression)(rep->handle);
    delete rep;
}

int16_t DkExpression::Compile(const std::string& text, const DkContext& context, bool flag, std::string* error) {
    // Starting a new box leaves copies of this expression with their earlier compilation. This
    // object gives up its earlier one even if the new text fails to compile.
    Unref(rep_);
    rep_ = new DkExpressionRep{1, nullptr, false};
    ErrorBuffer buffer;
    int16_t status = DkStatus(DkKernelSlot<S::CompileExpression>(S::kCompileExpression)(
        text.c_str(), &rep_->handle, context.GetHandle(), flag ? 1 : 0, buffer.For(error), S::kErrorTextSize));
    buffer.CopyTo(error);
    // Only this flag lets Evaluate run. After a failure it stays false, and a handle the kernel
    // may have stored is still freed with the box.
    if (status == 0) rep_->compiled = true;
    return status;
}

int16_t DkExpression::Compile(const std::string& text, bool flag, std::string* error) {
    return Compile(text, DkCurrentContext(), flag, error);
}

int16_t DkExpression::Evaluate(DkValue& result, const DkContext& context, bool flag0, std::string* error, bool flag1,
                               bool flag2) const {
    // Returns before error is touched as well, so the caller finds no new text there.
    if (!rep_->compiled) return -1;
    // A fresh value comes first so that setting the context and filling in the answer do not reach
    // copies of the old result.
    result = DkValue();
    result.SetContext(context);
    ErrorBuffer buffer;
    // One bit for each flag: flag0 and flag2 together give 1 + 4 = 5.
    const int flags = (flag0 ? 1 : 0) | (flag1 ? 2 : 0) | (flag2 ? 4 : 0);
    int16_t status = DkStatus(DkKernelSlot<S::EvaluateExpression>(S::kEvaluateExpression)(
        rep_->handle, result.GetHandle(), context.GetHandle(), flags, buffer.For(error), S::kErrorTextSize));
    buffer.CopyTo(error);
    return status;
}

int16_t DkExpression::Evaluate(DkValue& result, bool flag0, std::string* error, bool flag1, bool flag2) const {
    return Evaluate(result, DkCurrentContext(), flag0, error, flag1, flag2);
}

// --- the macro language

int16_t DkCheckMacroText(const std::string& text, bool flag, std::string* error) {
    ErrorBuffer buffer;
    int16_t status = DkStatus(DkKernelSlot<S::CheckMacroText>(S::kCheckMacroText)(text.c_str(), flag ? 1 : 0,
                                                                           buffer.For(error), S::kErrorTextSize));
    buffer.CopyTo(error);
    return status;
}

int16_t DkRunMacroText(const std::string& text) {
    return DkStatus(DkKernelSlot<S::RunMacroText>(S::kRunMacroText)(text.c_str()));
}

std::string DkMacroName(int index) { return DkTakeKernelText(DkKernelSlot<S::MacroName>(S::kMacroName)(index)); }

// out is overwritten whatever the status. If the kernel leaves the zeroed record alone, kind
// becomes 0 and the texts empty, so callers should check the status before using them.
int16_t DkGetMacroInfo(int index, DkMacroInfo& out) {
    DkMacroInfoRecord r{};
    int16_t status = DkStatus(DkKernelSlot<S::MacroInfo>(S::kMacroInfo)(index, &r));
    out.kind = r.kind == 0 || r.kind == 2 ? r.kind : 1;
    // A std::string must not be built from a null pointer, hence the test on each text.
    out.name = r.name ? r.name : "";
    out.parameters = r.parameters ? r.parameters : "";
    out.module = r.module ? r.module : "";
    return status;
}

int16_t DkCheckExpression(const std::string& text, bool flag) {
    return DkStatus(DkKernelSlot<S::CheckExpression>(S::kCheckExpression)(text.c_str(), flag ? 1 : 0));
}

// --- callback entry 19

int16_t DkCallMacroFunctionEntry(int argc, DkHandle* values, const void* row, int callId) {
    // Nothing may unwind into the kernel: a short thrown by the function is
    // its status, anything else a plain failure.
    try {
        // Refused before any handle is adopted, so these arguments stay with the caller.
        if (argc < 0 || (argc > 0 && !values)) return -1;
        // The module owns the argument handles from here, whatever happens.
        std::vector<DkValue> args;
        args.reserve(static_cast<size_t>(argc));
        for (int i = 0; i < argc; ++i) args.emplace_back(values[i]);
        const auto* entry = static_cast<const DkMacroFunctionEntry*>(row);
        // Tested only after the arguments are boxed, so that a bad row still releases their
        // handles.
        if (!entry || !entry->function) return -1;
        DkValue result;
        int16_t status;
        try {
            status = entry->function(argc, argc ? args.data() : nullptr, &result);
        } catch (short thrown) {
            // A thrown 0 counts as success too: the function can leave early that way and its
            // result is still handed over.
            status = thrown;
        }
        // Must happen while result is in scope, since its handle is released when the block ends.
        // On any other status the kernel gets no result for this callId.
        if (status == 0) DkKernelSlot<S::HandMacroResult>(S::kHandMacroResult)(callId, result.GetHandle());
        return status;
    } catch (short thrown) {
        return thrown;
    } catch (...) {
        return -1;
    }
}
