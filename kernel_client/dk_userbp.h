// The bases through which the kernel sees this module's breakpoint
// categories and user breakpoints. The kernel keeps the lists; the objects
// live here. A category is known to the kernel for exactly its lifetime; a
// breakpoint from its registration by its category until it unregisters or
// dies.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kernel_abi/dk_abi.h"
#include "kernel_client/dk_ule.h"

class IfPerIStream;
class IfPerOStream;
class DkUserBreakpointBase;
class DkUleUserBreakpointBase;

// What a breakpoint at a user location watches.
enum DbuUleKind : int { kDbuUleCode = 1, kDbuUleDataRead = 2, kDbuUleDataWrite = 3, kDbuUleDataReadWrite = 4 };

class DkUserBreakCategoryProvider {
public:
    // Registers the category with the kernel.
    DkUserBreakCategoryProvider();
    virtual ~DkUserBreakCategoryProvider();
    DkUserBreakCategoryProvider(const DkUserBreakCategoryProvider&) = delete;
    DkUserBreakCategoryProvider& operator=(const DkUserBreakCategoryProvider&) = delete;

    // The identifying name, such as "STD_CODE".
    virtual std::string GetName() const = 0;
    virtual std::string GetDescription() const = 0;
    virtual bool SupportsKind(uint16_t kind) const = 0;
    // A category that creates a breakpoint registers it before returning it.
    virtual DkUserBreakpointBase* CreateBreakpoint();
    virtual DkUleUserBreakpointBase* CreateBreakpoint(const DkUle& ule, uint16_t kind);
    virtual bool DeleteBreakpoint(DkUserBreakpointBase* breakpoint) = 0;
    virtual bool EditBreakpoint(DkUserBreakpointBase* breakpoint);
    virtual DkUserBreakpointBase* ReadBreakpoint(IfPerIStream& in);
    virtual const char* GetEnabledIconName() const;
    virtual const char* GetDisabledIconName() const;

    DkHandle GetHandle() const { return handle_; }

private:
    DkHandle handle_;
};

// The location side of a breakpoint at a user location.
class DkUleBreakpointInterface {
public:
    virtual void GetUle(DkUle& out) const = 0;
    virtual void SetUle(const DkUle& ule) = 0;
    virtual int GetUleKind() const = 0;  // a DbuUleKind

protected:
    ~DkUleBreakpointInterface() = default;
};

class DkUserBreakpointBase {
public:
    DkUserBreakpointBase();
    // Unregisters when still registered.
    virtual ~DkUserBreakpointBase();
    DkUserBreakpointBase(const DkUserBreakpointBase&) = delete;
    DkUserBreakpointBase& operator=(const DkUserBreakpointBase&) = delete;

    // Null for a breakpoint without a location.
    virtual DkUleBreakpointInterface* GetUleInterface();
    // True when the breakpoint may be deleted now.
    virtual bool PrepareDelete() = 0;
    virtual bool WriteTo(IfPerOStream& out);
    virtual bool Reapply(bool flag);
    // detailed != 0 asks for the long form with conditions and actions.
    virtual void GetDescription(std::string& out, int detailed) const = 0;
    // A registered breakpoint is unregistered first, so the kernel never
    // keeps a second record of the same object.
    virtual void Register(DkUserBreakCategoryProvider* category);
    virtual void Unregister();
    virtual DkUserBreakCategoryProvider* GetCategory() const;
    virtual bool IsEnabled() const = 0;
    virtual bool SetEnabled(bool enabled) = 0;

    int GetId() const;
    DkHandle GetHandle() const { return handle_; }
    bool IsRegistered() const { return handle_ != nullptr; }

protected:
    // Registration through the kernel's plain or ULE-breakpoint slot.
    void RegisterThrough(int slot, DkUserBreakCategoryProvider* category);
    DkHandle handle_;
};

class DkUleUserBreakpointBase : public DkUleBreakpointInterface, public virtual DkUserBreakpointBase {
public:
    DkUleUserBreakpointBase() = default;
    ~DkUleUserBreakpointBase() override = default;

    DkUleBreakpointInterface* GetUleInterface() override { return this; }
    void Register(DkUserBreakCategoryProvider* category) override;
};

// The kernel's lists, in its order.
std::vector<DkUserBreakCategoryProvider*> DkGetUserBreakCategoryProviders();
// Null: the breakpoints of every category.
std::vector<DkUserBreakpointBase*> DkGetUserBreakpoints(DkUserBreakCategoryProvider* category);
std::vector<DkUserBreakpointBase*> DkGetAllUserBreakpoints();
// The location side of every breakpoint that has one.
std::vector<DkUleBreakpointInterface*> DkGetUleBreakpoints();
// The long description; no caller in this driver.
std::string DkGetLongDescription(const DkUserBreakpointBase& breakpoint);

// Callback-table entries 25 to 39.
void DkFillUserBreakpointCallbacks(DkModuleCallbacks& table);
