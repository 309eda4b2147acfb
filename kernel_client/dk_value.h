// Values and compiled expressions of the kernel's expression language, and
// the kernel-side holders of remembered values. Values and expressions are
// reference-counted boxes around kernel handles; the last copy releases the
// handle. They belong to one thread at a time.
#pragma once

#include <cstdint>
#include <string>

#include "kernel_abi/dk_abi_data.h"
#include "kernel_client/dk_context.h"
#include "kernel_client/dk_kernel.h"
#include "kernel_client/dk_location.h"
#include "kernel_client/dk_type.h"

class DkValueStore;

// The box a value and its copies share.
struct DkValueRep {
    int count;
    DkHandle handle;
    DkContext context;
};

class DkValue {
public:
    // A new empty kernel value in the current context.
    DkValue();
    // The remembered value of a store.
    explicit DkValue(const DkValueStore& store);
    // Adopts a kernel value handle; the last copy releases it.
    explicit DkValue(DkHandle handle);
    DkValue(const DkValue& other);
    DkValue& operator=(const DkValue& other);
    ~DkValue();

    DkHandle GetHandle() const { return rep_->handle; }
    const DkContext& GetContext() const { return rep_->context; }
    void SetContext(const DkContext& context) { rep_->context = context; }

    bool IsTrue() const;
    bool Equals(const DkValue& other) const;
    bool NotEquals(const DkValue& other) const { return !Equals(other); }
    bool operator==(const DkValue& other) const { return Equals(other); }
    bool operator!=(const DkValue& other) const { return !Equals(other); }
    int16_t Assign(const DkValue& other);

    // Format 0..7 (others are sent as 0). out is written only on status 0.
    int16_t GetText(std::string& out, int format, bool flag) const;
    // Format 0..8 and element format 0..7 (others sent as 0).
    int16_t GetTextExtended(std::string& out, int format, int elementFormat, bool flag) const;

    void SetInteger(uint32_t low, uint32_t high);
    // Either pointer may be null; only the answer is then of use.
    bool GetInt64(int64_t* out) const;
    bool GetLocation(DkLocation* out) const;
    DkType GetType() const;

    // Operations no caller of this driver needs.
    bool HasContent() const;
    bool GetHome(DkLocation* out) const;
    std::string GetShortText() const;
    int16_t SetLocationWords(uint32_t zone, uint32_t address);
    int16_t SetString(const std::string& text);
    // Operators 1..8 (others sent as 0).
    int16_t Combine(const DkValue& other, int op);
    int16_t CombineInteger(int op, uint32_t low, uint32_t high);
    // Each replaces out by a new empty value first, then lets the kernel
    // fill it.
    int16_t Cast(const DkCType& type, DkValue& out) const;
    int16_t Element(int index, DkValue& out) const;
    int16_t Dereference(DkValue& out) const;
    int16_t Member(int index, DkValue& out) const;

private:
    static void Unref(DkValueRep* rep);
    DkValueRep* rep_;
};

// Fills out (made new first) with the object of the given type at a location.
int16_t DkValueAt(const DkLocation& location, const DkCType& type, DkValue& out);

// Conversions used by macro functions; a kernel refusal throws the short -1.
int64_t DkValueToInt64(const DkValue& value);
std::string DkValueToString(const DkValue& value);
DkLocation DkValueToLocation(const DkValue& value);

// A kernel-side holder of one remembered value.
class DkValueStore {
public:
    DkValueStore();
    ~DkValueStore();
    DkValueStore(const DkValueStore&) = delete;
    DkValueStore& operator=(const DkValueStore&) = delete;
    DkHandle GetHandle() const { return handle_; }

private:
    DkHandle handle_;
};

// The box an expression and its copies share; no handle until compiled.
struct DkExpressionRep {
    int count;
    DkHandle handle;
    bool compiled;
};

class DkExpression {
public:
    DkExpression();
    DkExpression(const DkExpression& other);
    DkExpression& operator=(const DkExpression& other);
    ~DkExpression();

    // error, when given, receives the kernel's error text (empty on success).
    int16_t Compile(const std::string& text, const DkContext& context, bool flag, std::string* error);
    int16_t Compile(const std::string& text, bool flag, std::string* error);
    // -1 without touching result when nothing compiled.
    int16_t Evaluate(DkValue& result, const DkContext& context, bool flag0, std::string* error, bool flag1,
                     bool flag2) const;
    int16_t Evaluate(DkValue& result, bool flag0, std::string* error, bool flag1, bool flag2) const;

    bool IsCompiled() const { return rep_->compiled; }
    DkHandle GetHandle() const { return rep_->handle; }

private:
    static void Unref(DkExpressionRep* rep);
    DkExpressionRep* rep_;
};

// The kernel's macro language, with no caller in this driver.
int16_t DkCheckMacroText(const std::string& text, bool flag, std::string* error);
int16_t DkRunMacroText(const std::string& text);
std::string DkMacroName(int index);
struct DkMacroInfo {
    int kind = 1;  // 0 and 2 as the kernel says, anything else 1
    std::string name;
    std::string parameters;
    std::string module;
};
int16_t DkGetMacroInfo(int index, DkMacroInfo& out);
int16_t DkCheckExpression(const std::string& text, bool flag);
// Slots 52, 53 and 55 take the caller's arguments unchanged.
template <class R, class... A>
R DkMacroLanguageCall(int slot, A... args) {
    return DkKernelSlot<R (*)(A...)>(slot)(args...);
}

// Callback-table entry 19: runs one row of the macro table.
int16_t DkCallMacroFunctionEntry(int argc, DkHandle* values, const void* row, int callId);
