/*
 * Builds the text fragments that describe a breakpoint, decides whether a hit stops the target,
 * and keeps a table of category factories by name. At a hit, HitAnswer checks the task, then lets
 * BpCondHelper weigh expression and skip count, and runs the action just before answering stop.
 * The condition carries state from hit to hit, namely the remaining count and the last value, so
 * the order of those checks matters. In the table a category is made on first request and kept
 * until DestroyAllCategories.
 */
#include "breakpoints/dbp_support.h"

#include <map>

#include "breakpoints/dbu_bp_registry.h"
#include "foundation/ge_path.h"
#include "foundation/string_resources.h"
#include "kernel_client/dk_context.h"
#include "kernel_client/dk_tasks.h"
#include "kernel_client/dk_userbp.h"

namespace {
enum : int {
    kExecuteText = 25603,
    kWhenTrueText = 25605,
    kWhenChangedText = 25606,
    kSkipText = 25607,
    kSizeText = 25609,
    kTaskText = 25610,
};
enum : int { kResetEvent = 2 };

struct Category {
    Dbp::CategoryFactory* factory = nullptr;
    DkUserBreakCategoryProvider* made = nullptr;
};
std::map<std::string, Category>& Categories() {
    // Allocated once and not deleted, so the table stays usable while other static objects are
    // being destroyed.
    static std::map<std::string, Category>* categories = new std::map<std::string, Category>;
    return *categories;
}
}  // namespace

std::string DbpLocationText(const DkUle& ule) {
    const DkSourceUle source = ule.ToSourceUle();
    if (!source.GetHandle()) return ule.GetText();
    const DkSourcePosition position = source.GetPosition();
    return GePath(position.GetFile()).Leaf().GetString() + ":" + std::to_string(position.GetLine()) + "." +
           std::to_string(position.GetColumn());
}

std::string DbpSizeText(uint32_t size, bool automatic) {
    // An automatic size of 0 or 1 gives no text, while an explicit size of 1 is still shown.
    if (size < 2 && automatic) return std::string();
    return " " + (MsgFormat(kSizeText) % size).Str();
}

std::string DbpConditionText(const std::string& expression, bool trueMode, uint32_t skipCount, uint32_t remaining) {
    std::string text;
    if (!expression.empty()) text = " " + (MsgFormat(trueMode ? kWhenTrueText : kWhenChangedText) % expression).Str();
    if (skipCount != 0)
        text +=
            (expression.empty() ? "" : ",") + std::string(" ") + (MsgFormat(kSkipText) % skipCount % remaining).Str();
    return text;
}

std::string DbpTaskText(const std::string& task) { return " " + (MsgFormat(kTaskText) % task).Str(); }

std::string DbpActionText(const std::string& action) { return " " + (MsgFormat(kExecuteText) % action).Str(); }

namespace Dbp {

void BpCondHelper::Set(const std::string& text, bool trueMode, uint32_t skipCount) {
    text_ = text;
    trueMode_ = trueMode;
    // A new condition starts with its full skip count, and with no last value, since the old one
    // came from another expression.
    skipCount_ = remaining_ = skipCount;
    previous_.reset();
}

bool BpCondHelper::Evaluate() {
    bool holds = true;
    if (!text_.empty()) {
        // Compiled afresh: the symbols may have changed since the last hit.
        DkExpression expression;
        DkValue value;
        if (expression.Compile(text_, true, nullptr) == 0 &&
            expression.Evaluate(value, DkExecutionContext(), true, nullptr, false, false) == 0) {
            if (trueMode_) {
                holds = value.IsTrue();
            } else {
                // The comparison must come before Assign overwrites the last value. The first hit
                // has nothing to compare with and does not hold: values 5, 5, 7 give no, no, yes.
                holds = previous_ && previous_->NotEquals(value);
                if (!previous_) previous_.reset(new DkValue(store_));
                previous_->Assign(value);
            }
        }
    }
    if (!holds) return false;
    // Reached just by hits whose condition held. With a skip count of 2 the first two such hits go
    // on and the third stops; the count then stays at 0, so later ones stop too until a reset.
    if (remaining_ > 0) {
        --remaining_;
        return false;
    }
    return true;
}

void BpCondHelper::OnNotify(int event) {
    if (event != kResetEvent) return;
    remaining_ = skipCount_;
    previous_.reset();
}

int HitAnswer(bool taskSpecific, int task, BpCondHelper& condition, const std::string& action) {
    // A hit in another task leaves before Evaluate, so it neither uses up the skip count nor
    // changes the remembered value.
    if (taskSpecific && DkGetCurrentTask() != task) return 0;
    if (!condition.Evaluate()) return 0;
    if (!action.empty()) {
        DkExpression expression;
        DkValue scratch;
        // The outcome of the action is ignored: even one that does not compile leaves the answer
        // at 2.
        if (expression.Compile(action, true, nullptr) == 0)
            expression.Evaluate(scratch, DkExecutionContext(), true, nullptr, false, false);
    }
    return 2;
}

void RegisterCategoryFactory(const std::string& name, CategoryFactory* factory) {
    // Only the factory is replaced. A category already made under this name stays and is still
    // what CreateCategory returns.
    Categories()[name].factory = factory;
}

DkUserBreakCategoryProvider* CreateCategory(const std::string& name) {
    const auto it = Categories().find(name);
    if (it == Categories().end() || !it->second.factory) return nullptr;
    // If Create answers null, nothing is remembered and the next call tries again.
    if (!it->second.made) it->second.made = it->second.factory->Create();
    return it->second.made;
}

void DestroyAllCategories() {
    for (auto& entry : Categories()) {
        DkUserBreakCategoryProvider* category = entry.second.made;
        if (!category) continue;
        // The breakpoints go first, while their category still exists. The factory stays
        // registered, so a later CreateCategory can make the category anew.
        for (DkUserBreakpointBase* bp : DkGetUserBreakpoints(category)) DbuDiscardUserBreakpoint(bp);
        entry.second.made = nullptr;
        delete category;
    }
}

}  // namespace Dbp
