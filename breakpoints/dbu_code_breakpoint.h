// Code breakpoints: the "STD_CODE" category, the breakpoint that stops the
// target when execution reaches its location (subject to its condition,
// skip count and task), and its descriptor for the dialogs.
#pragma once

#include <cstdint>
#include <string>

#include "bf_user_break_category.h"
#include "dbu_bp_condition.h"
#include "dbu_common_breakpoint.h"

namespace Dbu {

class CodeBreakpoint;

class CodeBpCategory : public BfUserBreakCategoryProvider {
public:
    // Becomes the current Code category until it dies.
    explicit CodeBpCategory(bool sizesAllowed);
    ~CodeBpCategory() override;
    static CodeBpCategory* Current();

    std::string GetName() const override { return "STD_CODE"; }
    bool SupportsKind(uint16_t kind) const override { return kind == 1; }
    // Registered with the kernel before it is returned.
    DkUleUserBreakpointBase* CreateBreakpoint(const DkUle& ule, uint16_t kind) override;
    using BfUserBreakCategoryProvider::CreateBreakpoint;
    // Refused (false) when the breakpoint cannot be disarmed; it stays.
    bool DeleteBreakpoint(DkUserBreakpointBase* breakpoint) override;
    const char* GetEnabledIconName() const override { return "IDI_DBU_CODE_BP_MARK"; }
    const char* GetDisabledIconName() const override { return "IDI_DBU_CODE_BP_MARK_DISABLED"; }

    BfUserBreakpointDescr* CreateDescr(DkUserBreakpointBase* breakpoint) override;
    bool SaveBreakpoint(IfPerOStream& out, DkUserBreakpointBase* breakpoint) override;
    // A record that cannot be read whole is skipped with a warning: false.
    bool LoadBreakpoint(IfPerIStream& in) override;

    // The macro back end: the new breakpoint's kernel id, 0 when none was made.
    int CreateFromMacro(const std::string& location, uint32_t skipCount, const std::string& condition,
                        bool conditionIsTrueMode, const std::string& action);
};

class CodeBreakpoint : public CommonUleBreakpoint {
public:
    CodeBreakpoint(BfUserBreakCategoryProvider* category, const DkUle& location)
        : CommonUleBreakpoint(category, location) {}

    void Describe(std::string& out) const override;
    bool CreateLowLevelBreakpoints(const DkLocation& location, uint32_t size) override;
    int GetUleKind() const override { return kDbuUleCode; }
};

class CodeBreakpointDescr : public BfUserBreakpointDescr {
public:
    // A breakpoint to be created.
    CodeBreakpointDescr() = default;
    explicit CodeBreakpointDescr(CodeBreakpoint* breakpoint);

    bool Validate() override;
    std::string GetText() const override;
    // Creates, changes (rolled back when it cannot be armed) or deletes.
    bool Apply() override;
    DkUle GetUle() const override;

    CodeBreakpoint* GetBreakpoint() const { return breakpoint_; }
    const std::string& GetLocationText() const { return locationText_; }
    // Also sets the display text.
    void SetLocationText(const std::string& text);
    const std::string& GetDisplayText() const { return displayText_; }
    uint32_t GetSize() const { return size_; }
    void SetSize(uint32_t size) { size_ = size; }
    bool IsTaskSpecific() const { return taskSpecific_; }
    int GetTaskId() const { return taskId_; }
    void SetTask(int task) {
        taskSpecific_ = true;
        taskId_ = task;
    }
    void ClearTask() { taskSpecific_ = false; }
    const DbuBpConditionValue& GetCondition() const { return condition_; }
    void SetCondition(const DbuBpConditionValue& value) { condition_ = value; }
    const DbuBpActionValue& GetAction() const { return action_; }
    void SetAction(const DbuBpActionValue& value) { action_ = value; }

private:
    CodeBreakpoint* breakpoint_ = nullptr;
    std::string locationText_;
    std::string displayText_;
    uint32_t size_ = 0;
    int taskId_ = 0;
    bool taskSpecific_ = false;
    DbuBpConditionValue condition_;
    DbuBpActionValue action_;
};

}  // namespace Dbu
