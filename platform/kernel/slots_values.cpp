// Slots 50 to 56 and 127 to 158 except 150: the macro language, values,
// value stores and expressions.
#include <map>
#include <memory>

#include "kernel_abi/dk_abi_data.h"
#include "platform/kernel/data_slots.h"
#include "platform/kernel/expression.h"
#include "platform/kernel/slots_macros.h"
#include "platform/kernel/substitute_kernel.h"

namespace vkernel {

namespace {
using S = DkDataSlots;

// Implements the slots for macros, values, value stores and expressions as thin adapters over the
// evaluator. Values are reached by handle through the shared value space; a slot computes into a
// local result and stores it in the target handle only on success, so a failed call leaves the
// target as it was. Compiled expressions are owned here in a map from compilation until they are
// freed, and evaluation looks them up there. Installing the slots clears both sets of state first.
SubstituteKernel& K() { return SubstituteKernel::Instance(); }
ValueSpace& V() { return ValueSpace::Instance(); }

struct Expressions {
    // The key is the expression's address, which is also the handle given to callers. Lookup
    // compares numbers only, so an unknown handle is never dereferenced.
    std::map<uintptr_t, std::unique_ptr<Expression>> live;
    int badFrees = 0;
    // Arguments of the latest calls, recorded even when the call is then refused.
    ExpressionCall lastCompile, lastEvaluate;
};
Expressions& E() {
    static Expressions e;
    return e;
}

// --- the macro language

struct BuiltinMacro {
    const char* name;
    const char* parameters;
};
// These follow the registered macros in the index order shared by MacroName and MacroInfo.
const BuiltinMacro kBuiltins[] = {{"__smessage", "arg, arg:%format, ..."}};
constexpr int kBuiltinCount = sizeof kBuiltins / sizeof kBuiltins[0];

// Compiles against the current target and discards the result, so only the status and message
// remain. Missing text gives -1.
int CheckMacroText(const char* text, uint8_t flag, char* error, int size) {
    std::unique_ptr<Expression> e;
    std::string why;
    const int status = text ? CompileExpression(text, TargetModel::CurrentHandle(), flag != 0, e, why) : -1;
    CopyText(text ? why : "No text", error, size);
    return status;
}

// The value produced is dropped. Null text and compile errors both give -1, while an evaluation
// failure returns the evaluator's own status.
int RunMacroText(const char* text) {
    std::unique_ptr<Expression> e;
    std::string why;
    KValue ignored;
    if (!text || CompileExpression(text, TargetModel::CurrentHandle(), false, e, why) != 0) return -1;
    return EvaluateExpression(*e, TargetModel::CurrentHandle(), ignored, why);
}

// Example: with 3 registered macros, indexes 0 to 2 name those, 3 names the built-in one, and 4
// gives null, which ends an enumeration. The name is allocated anew on each call.
char* MacroName(int index) {
    const auto& macros = RegisteredMacros();
    if (index < 0) return nullptr;
    if (index < static_cast<int>(macros.size())) return K().AllocText(macros[static_cast<size_t>(index)].name);
    // Rebases the index so that the first built-in is 0.
    index -= static_cast<int>(macros.size());
    return index < kBuiltinCount ? K().AllocText(kBuiltins[index].name) : nullptr;
}

// Uses the same numbering as MacroName, with kind 0 for registered macros and 2 for built-in ones.
// On failure the record is not touched.
int MacroInfo(int index, DkMacroInfoRecord* out) {
    const auto& macros = RegisteredMacros();
    if (!out || index < 0) return -1;
    if (index < static_cast<int>(macros.size())) {
        const RegisteredMacro& m = macros[static_cast<size_t>(index)];
        out->kind = 0;
        // The record borrows the macro's own strings, so they must not be freed by the caller and
        // last only as long as the macro entry.
        out->name = m.name.c_str();
        out->parameters = m.parameters.c_str();
        const DkModuleCallbacks* cb = K().CallbacksOf(m.pluginHandle);
        // The plugin may have no callback table, no description entry or no text; each case falls
        // back to a fixed name, so the module field is not left null.
        out->module = cb && cb->GetDescription ? cb->GetDescription().text : nullptr;
        if (!out->module) out->module = "module";
        return 0;
    }
    index -= static_cast<int>(macros.size());
    if (index >= kBuiltinCount) return -1;
    out->kind = 2;
    out->name = kBuiltins[index].name;
    out->parameters = kBuiltins[index].parameters;
    out->module = "kernel";
    return 0;
}

// --- values

DkHandle NewValue() { return V().NewValue(); }
void ReleaseValue(DkHandle value) { V().Release(value); }

void ValueType(DkHandle value, DkHandle* target, DkHandle* host);

int IsTrue(DkHandle value) {
    const KValue* v = V().Get(value);
    return v && ValueTruth(*v) ? 1 : 0;
}

// An unknown handle and an empty value both answer 0.
int HasContent(DkHandle value) {
    const KValue* v = V().Get(value);
    return v && v->kind != KValue::Kind::kEmpty ? 1 : 0;
}

// Succeeds only for a value with a memory home; one held in registers has no address to report.
// The output is optional, so the call can serve as a plain test.
int Home(DkHandle value, DkLocationRecord* out) {
    const KValue* v = V().Get(value);
    if (!v || !v->hasHome || !v->home.registerBytes.empty()) return 0;
    if (out) {
        out->zone = v->home.zone;
        out->address = v->home.address;
    }
    return 1;
}

// The caller's buffer must hold kShortTextSize bytes. It is returned on success; on null it has
// not been written.
char* ShortText(DkHandle value, char* buffer) {
    const KValue* v = V().Get(value);
    std::string text;
    if (!buffer || !v || !ValueText(*v, 0, 0, false, text)) return nullptr;
    CopyText(text, buffer, S::kShortTextSize);
    return buffer;
}

// The outcome goes into a separate value first, so the target keeps its old content if the
// assignment is rejected.
int Assign(DkHandle target, DkHandle source, DkHandle) {
    const KValue* t = V().Get(target);
    const KValue* s = V().Get(source);
    if (!t || !s) return -1;
    KValue result;
    std::string error;
    if (!AssignTo(*t, *s, result, error)) return -1;
    return V().Set(target, result) ? 0 : -1;
}

int Equal(DkHandle a, DkHandle b, DkHandle) {
    const KValue* x = V().Get(a);
    const KValue* y = V().Get(b);
    return x && y && ValuesEqual(*x, *y) ? 1 : 0;
}

// Fails for an unknown value as well as when the value space does not accept the call id.
int HandResult(int callId, DkHandle value) {
    const KValue* v = V().Get(value);
    return v && V().HandResult(callId, *v) ? 0 : -1;
}

// A location converts to its address and loses its zone. Other kinds answer 0 and leave the output
// unwritten.
int ToInt64(DkHandle value, int64_t* out) {
    const KValue* v = V().Get(value);
    if (!v) return 0;
    int64_t n;
    if (v->kind == KValue::Kind::kInteger)
        n = v->integer;
    else if (v->kind == KValue::Kind::kLocation)
        n = static_cast<int64_t>(v->location.address);
    else
        return 0;
    if (out) *out = n;
    return 1;
}

// An integer such as 0x1000 becomes address 0x1000 in the code zone. An object gives the address
// where it lives, not its content, so one held in registers is refused.
int ToLocation(DkHandle value, DkLocationRecord* out) {
    const KValue* v = V().Get(value);
    if (!v) return 0;
    DkLocationRecord r{};
    if (v->kind == KValue::Kind::kLocation) {
        r = v->location;
    } else if (v->kind == KValue::Kind::kInteger) {
        r = DkLocationRecord{kZoneCode, 0, static_cast<uint64_t>(v->integer)};
    } else if (v->kind == KValue::Kind::kObject && v->hasHome && v->home.registerBytes.empty()) {
        r = DkLocationRecord{v->home.zone, 0, v->home.address};
    } else {
        return 0;
    }
    // Only zone and address are copied, so the other fields of the caller's record keep their
    // values.
    if (out) {
        out->zone = r.zone;
        out->address = r.address;
    }
    return 1;
}

// The four that fill a fresh output value.
int Fill(DkHandle out, bool ok, const KValue& value) {
    // Returning before Set keeps the output value intact when the operation failed.
    if (!ok) return -1;
    return V().Set(out, value) ? 0 : -1;
}

// Fill takes r by reference and reads it only after all arguments are evaluated, so it sees what
// ElementOf wrote. The null test on v must come first in the condition.
int Element(DkHandle value, int index, DkHandle out, DkHandle) {
    KValue r;
    std::string error;
    const KValue* v = V().Get(value);
    return Fill(out, v && ElementOf(*v, index, r, error), r);
}

int Dereference(DkHandle value, DkHandle out, DkHandle) {
    KValue r;
    std::string error;
    const KValue* v = V().Get(value);
    return Fill(out, v && DereferenceOf(*v, r, error), r);
}

int Member(DkHandle value, int index, DkHandle out, DkHandle) {
    KValue r;
    std::string error;
    const KValue* v = V().Get(value);
    return Fill(out, v && MemberOf(*v, index, r, error), r);
}

// The output is separate from the intermediate result, so value and out may be the same handle.
int CastValue(DkHandle value, DkHandle type, DkHandle out) {
    KValue r;
    std::string error;
    const KValue* v = V().Get(value);
    // The handle is untyped, so it must be known as a type before the cast to KType below is used.
    const bool isType = type && Program().IsType(type);
    return Fill(out, v && isType && CastTo(static_cast<const KType*>(type), *v, r, error), r);
}

// Builds a memory home from zone and address alone, then loads the typed value from there. A null
// location or unknown type fails before anything is read.
int ValueAtLocation(const DkLocationRecord* location, DkHandle type, DkHandle out) {
    if (!location || !type || !Program().IsType(type)) return -1;
    KHome home;
    home.zone = location->zone;
    home.address = location->address;
    KValue r;
    std::string error;
    return Fill(out, LoadValue(static_cast<const KType*>(type), home, r, error), r);
}

// Common part of both text slots, which have already limited the formats. The text pointer is
// written only on success.
int Text(DkHandle value, uint8_t format, uint8_t elementFormat, uint8_t flag, char** text) {
    const KValue* v = V().Get(value);
    std::string out;
    if (!text || !v || !ValueText(*v, format, elementFormat, flag != 0, out)) return -1;
    *text = K().AllocText(out);
    return 0;
}

// An out-of-range format is not an error: 8 or more falls back to 0, the default.
int ValueTextSlot(DkHandle value, uint8_t format, uint8_t flag, DkHandle, char** text) {
    return Text(value, format > 7 ? 0 : format, 0, flag, text);
}

// The main format may go up to 8 here, one more than in the plain slot, while the element format
// still ends at 7.
int ValueTextExtended(DkHandle value, uint8_t format, uint8_t elementFormat, uint8_t flag, DkHandle, char** text) {
    return Text(value, format > 8 ? 0 : format, elementFormat > 7 ? 0 : elementFormat, flag, text);
}

int SetLocation(DkHandle value, uint32_t zone, uint32_t address) {
    return V().Set(value, KValue::Location(static_cast<int>(zone), address)) ? 0 : -1;
}

int SetInteger(DkHandle value, uint32_t low, uint32_t high) {
    // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
    // High 1 and low 2 give 0x100000002; all bits set in both gives -1.
    const uint64_t n = (static_cast<uint64_t>(high) << 32) | low;
    return V().Set(value, KValue::Integer(static_cast<int64_t>(n))) ? 0 : -1;
}

// Null text is refused without changing the value.
int SetString(DkHandle value, const char* text) {
    return text && V().Set(value, KValue::String(text)) ? 0 : -1;
}

DkHandle StoreValue(DkHandle store) { return V().StoreValue(store); }
DkHandle NewStore() { return V().NewStore(); }
void FreeStore(DkHandle store) { V().FreeStore(store); }

const char* OperatorOf(uint8_t op) {
    static const char* const kOps[] = {"=", "+", "-", "*", "/", "%", "&", "|", "^"};
    // The operator code is the position in the table, so 3 gives "*". The bound keeps the index
    // inside the nine entries.
    return kOps[op <= 8 ? op : 0];
}

// value op= other; operator 0 is a plain assignment.
int CombineInto(DkHandle value, const KValue& other, uint8_t op) {
    const KValue* v = V().Get(value);
    if (!v) return -1;
    const KValue target = *v;
    // Starts as the operand itself, so operator 0 can skip Combine. With operator 1, a value of 10
    // and an operand of 3, it becomes 13 before the assignment.
    KValue combined = other, result;
    std::string error;
    if (op != 0 && !Combine(OperatorOf(op), target, other, combined, error)) return -1;
    // The combined value goes through the same assignment step as a plain store, and the target
    // changes only if this succeeds too.
    if (!AssignTo(target, combined, result, error)) return -1;
    return V().Set(value, result) ? 0 : -1;
}

int CombineValues(DkHandle value, DkHandle other, uint8_t op, DkHandle) {
    const KValue* o = V().Get(other);
    return o ? CombineInto(value, *o, op) : -1;
}

// The operand arrives in two halves and is joined as in SetInteger; from there it follows the same
// path as a value operand.
int CombineInteger(DkHandle value, uint8_t op, uint32_t low, uint32_t high, DkHandle) {
    const uint64_t n = (static_cast<uint64_t>(high) << 32) | low;
    return CombineInto(value, KValue::Integer(static_cast<int64_t>(n)), op);
}

// --- expressions

void FreeExpression(DkHandle expression) {
    // Erasing destroys the expression. Null, an unknown handle or a second free erases nothing and
    // is only counted.
    if (!E().live.erase(reinterpret_cast<uintptr_t>(expression))) ++E().badFrees;
}

int Compile(const char* text, DkHandle* expression, DkHandle context, uint8_t flag, char* error, int size) {
    // Recorded before the checks, so refused calls appear too; null text is stored as an empty
    // string.
    E().lastCompile = ExpressionCall{text ? text : "", context, flag, error != nullptr, size};
    if (!text || !expression) {
        CopyText("No expression", error, size);
        return -1;
    }
    std::unique_ptr<Expression> e;
    std::string why;
    const int status = CompileExpression(text, context, flag != 0, e, why);
    CopyText(why, error, size);
    // On failure the caller's handle is left unwritten and the partial expression is dropped with
    // its owner.
    if (status == 0) {
        *expression = e.get();
        // The map takes ownership here. std::move is only a cast and the transfer happens inside
        // the assignment, so the key is still computed from a valid pointer.
        E().live[reinterpret_cast<uintptr_t>(e.get())] = std::move(e);
    }
    return status;
}

// Needs a handle from Compile that has not been freed, and an existing value to receive the
// result.
int Evaluate(DkHandle expression, DkHandle value, DkHandle context, int flags, char* error, int size) {
    auto it = E().live.find(reinterpret_cast<uintptr_t>(expression));
    E().lastEvaluate =
        ExpressionCall{it == E().live.end() ? "" : it->second->Text(), context, flags, error != nullptr, size};
    // Both handles are checked before evaluating, so nothing runs when there is nowhere to put the
    // result.
    if (it == E().live.end() || !V().Get(value)) {
        CopyText("No such expression or value", error, size);
        return -1;
    }
    KValue result;
    std::string why;
    const int status = EvaluateExpression(*it->second, context, result, why);
    CopyText(why, error, size);
    // A nonzero status leaves the value unchanged; the message is copied in either case.
    if (status == 0) V().Set(value, result);
    return status;
}

int CheckExpression(const char* text, uint8_t flag) {
    std::unique_ptr<Expression> e;
    std::string why;
    return text ? CompileExpression(text, TargetModel::CurrentHandle(), flag != 0, e, why) : -1;
}
}  // namespace

// The reference is to the shared record, which the next compile call overwrites.
const ExpressionCall& LastCompileCall() { return E().lastCompile; }
const ExpressionCall& LastEvaluateCall() { return E().lastEvaluate; }
int LiveExpressions() { return static_cast<int>(E().live.size()); }
int BadExpressionFrees() { return E().badFrees; }

namespace {
// A value reports either a target type or a host type: strings have only the host one, and an
// integer without a type counts as long. Empty values and unknown handles give null for both.
void ValueType(DkHandle value, DkHandle* target, DkHandle* host) {
    const KValue* v = V().Get(value);
    DkHandle t = nullptr, h = nullptr;
    if (v) {
        switch (v->kind) {
            case KValue::Kind::kInteger:
                t = const_cast<KType*>(v->type ? v->type : Program().Builtin("long"));
                break;
            case KValue::Kind::kString:
                h = HostStringTypeHandle();
                break;
            case KValue::Kind::kLocation:
            case KValue::Kind::kObject:
                t = const_cast<KType*>(v->type);
                break;
            default:
                break;
        }
    }
    // Either output may be omitted, and each one supplied is always written.
    if (target) *target = t;
    if (host) *host = h;
}
}  // namespace

// The state is cleared before any slot is set, which ends all earlier value and expression handles
// and restarts the counters.
void InstallValueSlots(SubstituteKernel& k) {
    V().Reset();
    E().live.clear();
    E().badFrees = 0;
    E().lastCompile = E().lastEvaluate = ExpressionCall();
    k.SetSlot(S::kCheckMacroText, As(&CheckMacroText));
    k.SetSlot(S::kRunMacroText, As(&RunMacroText));
    k.SetSlot(S::kMacroName, As(&MacroName));
    k.SetSlot(S::kMacroInfo, As(&MacroInfo));
    k.SetSlot(S::kNewValue, As(&NewValue));
    k.SetSlot(S::kReleaseValue, As(&ReleaseValue));
    k.SetSlot(S::kValueType, As(&ValueType));
    k.SetSlot(S::kValueIsTrue, As(&IsTrue));
    k.SetSlot(S::kValueHasContent, As(&HasContent));
    k.SetSlot(S::kValueHome, As(&Home));
    k.SetSlot(S::kValueShortText, As(&ShortText));
    k.SetSlot(S::kAssignValue, As(&Assign));
    k.SetSlot(S::kValuesEqual, As(&Equal));
    k.SetSlot(S::kHandMacroResult, As(&HandResult));
    k.SetSlot(S::kValueToInt64, As(&ToInt64));
    k.SetSlot(S::kValueToLocation, As(&ToLocation));
    k.SetSlot(S::kValueElement, As(&Element));
    k.SetSlot(S::kValueDereference, As(&Dereference));
    k.SetSlot(S::kValueMember, As(&Member));
    k.SetSlot(S::kValueText, As(&ValueTextSlot));
    k.SetSlot(S::kValueTextExtended, As(&ValueTextExtended));
    k.SetSlot(S::kSetLocationValue, As(&SetLocation));
    k.SetSlot(S::kSetIntegerValue, As(&SetInteger));
    k.SetSlot(S::kSetStringValue, As(&SetString));
    k.SetSlot(S::kStoreValue, As(&StoreValue));
    k.SetSlot(S::kNewValueStore, As(&NewStore));
    k.SetSlot(S::kFreeValueStore, As(&FreeStore));
    k.SetSlot(S::kValueAtLocation, As(&ValueAtLocation));
    k.SetSlot(S::kCastValue, As(&CastValue));
    k.SetSlot(S::kCombineValues, As(&CombineValues));
    k.SetSlot(S::kCombineInteger, As(&CombineInteger));
    k.SetSlot(S::kFreeExpression, As(&FreeExpression));
    k.SetSlot(S::kCompileExpression, As(&Compile));
    k.SetSlot(S::kEvaluateExpression, As(&Evaluate));
    k.SetSlot(S::kCheckExpression, As(&CheckExpression));
}

}  // namespace vkernel
