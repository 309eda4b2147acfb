/*
 * Implements breakpoint conditions and actions in two forms: live ones that hold a compiled
 * expression and are evaluated at hits, and plain values used for editing, checking and
 * describing. A value is built from a live object, changed, and given back through Assign, which
 * compiles the text again. The live condition also carries the remaining skip count and the last
 * value, both started afresh by a kernel reset event. Streams hold the source text, so reading
 * compiles too.
 */
#include "breakpoints/dbu_bp_condition.h"

#include "foundation/string_resources.h"
#include "kernel_client/dk_context.h"
#include "platform/ide/corvane_streams.h"

namespace {
enum : int {
    kExecuteText = 25603,
    kExecuteNothingText = 25604,
    kWhenTrueText = 25605,
    kWhenChangedText = 25606,
    kSkipText = 25607,
};

enum : int { kResetEvent = 2 };

// A failed compile leaves the expression uncompiled; evaluating it fails.
DkExpression Compiled(const std::string& text) {
    DkExpression expression;
    if (!text.empty()) expression.Compile(text, true, nullptr);
    return expression;
}

// No expression, or one that compiles.
bool Valid(const std::string& text) {
    DkExpression expression;
    return text.empty() || expression.Compile(text, true, nullptr) == 0;
}
}  // namespace

// --- DbuBpStdCondition

class DbuBpStdCondition::Impl : public DkNotifySubscriber {
public:
    void OnNotify(int event) override {
        if (event != kResetEvent) return;
        // Starting again means a full skip count and no last value, so in changed mode the next
        // hit just records one.
        remaining = skipCount;
        previous.reset();
    }

    void SetText(const std::string& value) {
        text = value;
        // Text and compiled expression are always set together here. The last value is dropped
        // because it belongs to the previous expression.
        expression = Compiled(text);
        previous.reset();
    }

    uint32_t skipCount = 0;
    uint32_t remaining = 0;
    int mode = kDbuConditionTrue;
    DkExpression expression;
    std::string text;
    // Declared before previous, whose value is built on it, so that it is destroyed after it.
    DkValueStore store;
    std::unique_ptr<DkValue> previous;
};

DbuBpStdCondition::DbuBpStdCondition() : impl_(new Impl) {}
// Defined here because unique_ptr needs the complete Impl to delete it, and the header only
// declares that class.
DbuBpStdCondition::~DbuBpStdCondition() = default;

int DbuBpStdCondition::Evaluate() {
    Impl& c = *impl_;
    if (!c.text.empty()) {
        DkValue value;
        // A failure, including that of a text that did not compile, returns before the last value
        // and the skip count are touched.
        if (c.expression.Evaluate(value, DkExecutionContext(), true, nullptr, false, false) != 0)
            return kDbuConditionError;
        bool holds;
        if (c.mode == kDbuConditionTrue) {
            holds = value.IsTrue();
        } else {
            // Compare first, then assign. The first evaluation has no earlier value and so goes
            // on; values 1, 1, 4 hold only at the third.
            holds = c.previous && c.previous->NotEquals(value);
            if (!c.previous) c.previous.reset(new DkValue(c.store));
            c.previous->Assign(value);
        }
        if (!holds) return kDbuConditionGoOn;
    }
    // Only hits whose condition held, or that have no expression, count. With remaining at 2, two
    // of them go on and the third stops, and the count stays at 0 for those after it.
    if (c.remaining == 0) return kDbuConditionStop;
    --c.remaining;
    return kDbuConditionGoOn;
}

void DbuBpStdCondition::Assign(const DbuBpConditionValue& value) {
    impl_->skipCount = value.GetSkipCount();
    // Copied separately from the skip count, so an edit can keep a partly used count, such as 3
    // left of 5.
    impl_->remaining = value.GetRemaining();
    impl_->mode = value.GetMode();
    impl_->SetText(value.GetText());
}

void DbuBpStdCondition::Write(IfPerOStream& out) const {
    // The order of skip count, text and mode must match Read. The remaining count is run-time
    // state and is not written.
    out << static_cast<unsigned int>(impl_->skipCount) << impl_->text << (impl_->mode != 0 ? 1 : 0);
}

void DbuBpStdCondition::Read(IfPerIStream& in) {
    unsigned int skip = 0;
    std::string text;
    int mode = 0;
    in >> skip >> text >> mode;
    impl_->skipCount = skip;
    impl_->remaining = skip;
    // Any stored number other than 0 is taken as changed mode, which keeps the mode within its two
    // values.
    impl_->mode = mode != 0 ? kDbuConditionChanged : kDbuConditionTrue;
    impl_->SetText(text);
}

uint32_t DbuBpStdCondition::GetSkipCount() const { return impl_->skipCount; }
uint32_t DbuBpStdCondition::GetRemaining() const { return impl_->remaining; }
int DbuBpStdCondition::GetMode() const { return impl_->mode; }
const std::string& DbuBpStdCondition::GetText() const { return impl_->text; }

// --- DbuBpConditionValue

DbuBpConditionValue::DbuBpConditionValue(const DbuBpStdCondition& live)
    : skipCount_(live.GetSkipCount()), remaining_(live.GetRemaining()), mode_(live.GetMode()), text_(live.GetText()) {}

void DbuBpConditionValue::SetSkipCount(uint32_t n) {
    skipCount_ = n;
    // Overwrites the remaining count, so SetRemaining must be called after this to have an effect.
    remaining_ = n;
}

void DbuBpConditionValue::SetExpression(const std::string& text, int mode) {
    // Stored without compiling; a bad text is found by IsValid.
    text_ = text;
    mode_ = mode;
}

bool DbuBpConditionValue::IsValid() const { return Valid(text_); }

std::string DbuBpConditionValue::GetDescription() const {
    std::string text;
    if (!text_.empty()) text = (MsgFormat(mode_ != 0 ? kWhenChangedText : kWhenTrueText) % text_).Str();
    if (skipCount_ != 0) {
        // The separator appears only between two parts. With neither an expression nor a skip
        // count the description is empty.
        if (!text.empty()) text += ", ";
        text += (MsgFormat(kSkipText) % skipCount_ % remaining_).Str();
    }
    return text;
}

// --- DbuBpAction

bool DbuBpAction::Run() const {
    if (text_.empty()) return true;
    DkValue scratch;
    // A text that failed to compile is still kept, so it ends here as a failed evaluation and
    // false.
    return expression_.Evaluate(scratch, DkExecutionContext(), true, nullptr, false, false) == 0;
}

void DbuBpAction::SetText(const std::string& text) {
    text_ = text;
    expression_ = Compiled(text);
}

void DbuBpAction::Assign(const DbuBpActionValue& value) { SetText(value.GetText()); }

void DbuBpAction::Write(IfPerOStream& out) const { out << text_; }

void DbuBpAction::Read(IfPerIStream& in) {
    std::string text;
    in >> text;
    // Goes through SetText so that the compiled expression follows the text just read.
    SetText(text);
}

// --- DbuBpActionValue

bool DbuBpActionValue::IsValid() const { return Valid(text_); }

std::string DbuBpActionValue::GetDescription() const {
    // No action has a wording of its own, whereas an empty condition is described by an empty
    // string.
    if (text_.empty()) return LoadStr(kExecuteNothingText);
    return (MsgFormat(kExecuteText) % text_).Str();
}
