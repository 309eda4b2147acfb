// The category of a breakpoint kind placed at user locations. Each kind
// (Code, Log and the others) names itself, its icons and its macro back
// end; what every such category does is here once.
#pragma once

#include <cstdint>
#include <string>

#include "breakpoints/bf_user_break_category.h"
#include "breakpoints/dbu_common_breakpoint.h"
#include "platform/ide/corvane_streams.h"

namespace Dbu {

// Category: the derived class; Breakpoint: constructed from (category,
// location), with SaveRecord/LoadRecord; Descr: constructed from a
// Breakpoint*.
template <class Category, class Breakpoint, class Descr>
class UleBpCategory : public BfUserBreakCategoryProvider {
public:
    // Becomes the current category of its kind until it dies.
    UleBpCategory(bool sizesAllowed, const std::string& displayName, const CRuntimeClass* pageClass = nullptr)
        : BfUserBreakCategoryProvider(pageClass, sizesAllowed, displayName) {
        current_ = this;
    }
    ~UleBpCategory() override {
        if (current_ == this) current_ = nullptr;
    }
    static Category* Current() { return static_cast<Category*>(current_); }

    bool SupportsKind(uint16_t kind) const override { return kind == 1; }
    // Registered with the kernel before it is returned.
    DkUleUserBreakpointBase* CreateBreakpoint(const DkUle& ule, uint16_t) override {
        auto* breakpoint = new Breakpoint(this, ule);
        breakpoint->Register(this);
        return breakpoint;
    }
    using BfUserBreakCategoryProvider::CreateBreakpoint;
    // Refused (false) when the breakpoint cannot be disarmed; it stays.
    bool DeleteBreakpoint(DkUserBreakpointBase* breakpoint) override { return DeleteUleBreakpoint(breakpoint); }

    BfUserBreakpointDescr* CreateDescr(DkUserBreakpointBase* breakpoint) override {
        auto* own = dynamic_cast<Breakpoint*>(breakpoint);
        return own ? new Descr(own) : nullptr;
    }
    bool SaveBreakpoint(IfPerOStream& out, DkUserBreakpointBase* breakpoint) override {
        auto* own = dynamic_cast<Breakpoint*>(breakpoint);
        return own && own->SaveRecord(out);
    }
    // A record that cannot be read whole is skipped with a warning: false.
    bool LoadBreakpoint(IfPerIStream& in) override {
        return Breakpoint::LoadRecord(*this, in, [this](const DkUle& at) { return new Breakpoint(this, at); });
    }

private:
    static inline UleBpCategory* current_ = nullptr;
};

}  // namespace Dbu
