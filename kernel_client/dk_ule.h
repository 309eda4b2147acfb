// User locations (ULEs): where a breakpoint is meant to be, as the kernel
// keeps it: a source position, an absolute location or an expression, each
// with a size. A DkUle owns one kernel handle: copying duplicates the
// kernel's record, destruction releases it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kernel_abi/dk_abi_user.h"
#include "kernel_client/dk_location.h"
#include "kernel_client/dk_source.h"
#include "kernel_client/dk_symbol.h"
#include "kernel_client/dk_value.h"

class DkSourceUle;
class DkAbsoluteUle;
class DkExpressionUle;

// The system's kinds (the kernel numbers absolute and expression the other
// way round).
enum DkUleKind : int { kDkSourceUle = 0, kDkExpressionUle = 1, kDkAbsoluteUle = 2 };

class DkUle {
public:
    DkUle();
    // Takes the handle over without a copy.
    explicit DkUle(DkHandle handle);
    DkUle(const DkUle& other);
    DkUle& operator=(const DkUle& other);
    virtual ~DkUle();

    // A copy when the kernel's kind fits, else an empty ULE (handle 0).
    virtual DkSourceUle ToSourceUle() const;
    virtual DkAbsoluteUle ToAbsoluteUle() const;
    virtual DkExpressionUle ToExpressionUle() const;
    virtual int GetKind() const;
    virtual std::string GetText() const;
    virtual std::string GetFullText() const;
    // Every target location the ULE stands for.
    virtual std::vector<DkLocation> GetLocations(uint8_t flag) const;
    virtual uint32_t GetSize() const;
    virtual uint32_t GetAutoSize() const;
    // 0 makes the size automatic.
    virtual void SetSize(uint32_t size);
    virtual bool IsAutoSize() const;
    virtual void SetAutoSize();
    virtual DkHandle GetHandle() const { return handle_; }

protected:
    DkHandle handle_;
};

class DkSourceUle : public DkUle {
public:
    DkSourceUle() = default;
    explicit DkSourceUle(DkHandle handle) : DkUle(handle) {}
    explicit DkSourceUle(const DkSourcePosition& position);
    // At the position, with the model's effective size and function scope.
    DkSourceUle(const DkUle& model, const DkSourcePosition& position);
    DkSourceUle(const DkSourceUle& other) = default;
    DkSourceUle& operator=(const DkSourceUle& other) = default;
    ~DkSourceUle() override;

    DkSourcePosition GetPosition() const;
    // True when the ULE is restricted to a function; out gets its text.
    bool GetFunctionScope(std::string& out) const;
    bool SetFunctionScope(const DkSymbol& function);
    bool SetFunctionScope(const std::string& function);
    DkFunctionSymbol GetFunctionScopeSymbol() const;
};

class DkAbsoluteUle : public DkUle {
public:
    DkAbsoluteUle() = default;
    explicit DkAbsoluteUle(DkHandle handle) : DkUle(handle) {}
    // Sizes 0 and 1 leave the size automatic.
    DkAbsoluteUle(const DkLocation& location, uint32_t size);
    DkAbsoluteUle(const DkAbsoluteUle& other) = default;
    DkAbsoluteUle& operator=(const DkAbsoluteUle& other) = default;
    ~DkAbsoluteUle() override;
};

class DkExpressionUle : public DkUle {
public:
    DkExpressionUle() = default;
    explicit DkExpressionUle(DkHandle handle) : DkUle(handle) {}
    DkExpressionUle(const DkExpressionUle& other) = default;
    DkExpressionUle& operator=(const DkExpressionUle& other) = default;
    ~DkExpressionUle() override;

    DkLocation GetLocation() const;
    // out is replaced only on status 0.
    int16_t GetValue(DkValue& out) const;
};

// Parses what a user typed, in the current context. dataLocation is set by
// data and immediate breakpoints. A text that does not parse gives handle 0
// and, when error is given, the kernel's message.
DkUle DkMakeUle(const std::string& text, bool dataLocation, uint8_t flags, std::string* error);
DkUle DkMakeUleInZone(const std::string& text, const DkZone& zone, uint8_t flags, std::string* error);

// One source ULE per function that has code at the ULE's position, each
// scoped to its function; the ULE itself when at most one function results.
// No caller in this driver.
std::vector<DkSourceUle> DkSplitSourceUle(const DkSourceUle& ule);
