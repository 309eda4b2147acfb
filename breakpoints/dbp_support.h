// What the processor's own breakpoint kinds would use: their texts, their
// condition with skip count, the decision at a hit, and the factories of
// their categories by name.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "kernel_client/dk_events.h"
#include "kernel_client/dk_ule.h"
#include "kernel_client/dk_value.h"

class DkUserBreakCategoryProvider;

// "file.c:LINE.COL" from the file's leaf name for a source location, else
// the location's own text.
std::string DbpLocationText(const DkUle& ule);
// " [size N]"; empty for an automatic size below 2.
std::string DbpSizeText(uint32_t size, bool automatic);
// " when "x" is true" or " when "x" changes" for an expression, then
// "," (after an expression) and " skip N times (M left)" for a skip count.
std::string DbpConditionText(const std::string& expression, bool trueMode, uint32_t skipCount, uint32_t remaining);
// " when "task" is active".
std::string DbpTaskText(const std::string& task);
// " execute "action"".
std::string DbpActionText(const std::string& action);

namespace Dbp {

// A breakpoint's condition: stop when the expression is true (or changed),
// and then only once the skip count is used up. Kernel event 2 starts the
// count again and forgets the last value.
class BpCondHelper : public DkNotifySubscriber {
public:
    BpCondHelper() = default;
    void Set(const std::string& text, bool trueMode, uint32_t skipCount);
    // True: stop. An expression that does not compile or evaluate holds.
    bool Evaluate();
    void OnNotify(int event) override;

    const std::string& Text() const { return text_; }
    bool TrueMode() const { return trueMode_; }
    uint32_t SkipCount() const { return skipCount_; }
    uint32_t Remaining() const { return remaining_; }

private:
    std::string text_;
    bool trueMode_ = true;
    uint32_t skipCount_ = 0;
    uint32_t remaining_ = 0;
    DkValueStore store_;
    std::unique_ptr<DkValue> previous_;
};

// A hit: a task-specific breakpoint stops only in its task, then the
// condition decides; a stop runs the action. Answers 2 (stop) or 0.
int HitAnswer(bool taskSpecific, int task, BpCondHelper& condition, const std::string& action);

// Makes the category of one name.
class CategoryFactory {
public:
    virtual ~CategoryFactory() = default;
    virtual DkUserBreakCategoryProvider* Create() = 0;
};
// The factory is the caller's; a name registered again replaces it.
void RegisterCategoryFactory(const std::string& name, CategoryFactory* factory);
// The category of that name, made once; null for an unknown name.
DkUserBreakCategoryProvider* CreateCategory(const std::string& name);
// Every made category with its breakpoints.
void DestroyAllCategories();

}  // namespace Dbp
