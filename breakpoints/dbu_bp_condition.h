// Conditions and actions of user breakpoints. The live forms belong to a
// breakpoint: they keep the compiled expression and the run-time state and
// are stored in persistent streams. The value forms are plain copies that
// descriptors and pages validate and describe.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "kernel_client/dk_events.h"
#include "kernel_client/dk_value.h"

class IfPerIStream;
class IfPerOStream;
class DbuBpConditionValue;
class DbuBpActionValue;

// Condition modes, with their macro and text names.
enum : int { kDbuConditionTrue = 0, kDbuConditionChanged = 1 };

// Answers of a condition evaluated at a hit.
enum : int { kDbuConditionStop = 0, kDbuConditionError = 1, kDbuConditionGoOn = 2 };

class DbuBpStdCondition {
public:
    // No expression, mode "TRUE", no skip count. Listens to kernel events
    // for its whole life.
    DbuBpStdCondition();
    ~DbuBpStdCondition();
    DbuBpStdCondition(const DbuBpStdCondition&) = delete;
    DbuBpStdCondition& operator=(const DbuBpStdCondition&) = delete;

    // In the execution context of the stopped target: 0 stop, 1 error, 2 go on.
    int Evaluate();
    void Assign(const DbuBpConditionValue& value);
    void Write(IfPerOStream& out) const;
    // Remaining becomes the skip count; the caller checks the stream.
    void Read(IfPerIStream& in);

    uint32_t GetSkipCount() const;
    uint32_t GetRemaining() const;
    int GetMode() const;
    const std::string& GetText() const;

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

class DbuBpConditionValue {
public:
    DbuBpConditionValue() = default;
    explicit DbuBpConditionValue(const DbuBpStdCondition& live);

    uint32_t GetSkipCount() const { return skipCount_; }
    uint32_t GetRemaining() const { return remaining_; }
    const std::string& GetText() const { return text_; }
    int GetMode() const { return mode_; }
    // Both the skip count and the remaining count.
    void SetSkipCount(uint32_t n);
    void SetRemaining(uint32_t n) { remaining_ = n; }
    void SetExpression(const std::string& text, int mode);

    // An empty text, or one that compiles.
    bool IsValid() const;
    std::string GetDescription() const;

private:
    uint32_t skipCount_ = 0;
    uint32_t remaining_ = 0;
    int mode_ = kDbuConditionTrue;
    std::string text_;
};

class DbuBpAction {
public:
    DbuBpAction() = default;
    DbuBpAction(const DbuBpAction&) = delete;
    DbuBpAction& operator=(const DbuBpAction&) = delete;

    // True for no action or a successful evaluation.
    bool Run() const;
    void Assign(const DbuBpActionValue& value);
    void Write(IfPerOStream& out) const;
    void Read(IfPerIStream& in);
    const std::string& GetText() const { return text_; }

private:
    void SetText(const std::string& text);
    DkExpression expression_;
    std::string text_;
};

class DbuBpActionValue {
public:
    DbuBpActionValue() = default;
    explicit DbuBpActionValue(const DbuBpAction& live) : text_(live.GetText()) {}
    explicit DbuBpActionValue(const std::string& text) : text_(text) {}

    const std::string& GetText() const { return text_; }
    void SetText(const std::string& text) { text_ = text; }
    bool IsValid() const;
    std::string GetDescription() const;

private:
    std::string text_;
};
