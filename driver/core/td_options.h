// The driver's option list: words grouped under the option word that
// precedes them. An option word begins with '-'; "name=value" is one word.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// One word of the option list.
class TdOptionStr {
public:
    TdOptionStr() = default;
    explicit TdOptionStr(std::string text) : text_(std::move(text)) {}
    virtual ~TdOptionStr() = default;
    TdOptionStr(const TdOptionStr&) = default;
    TdOptionStr& operator=(const TdOptionStr&) = default;

    virtual bool IsOption() const { return !text_.empty() && text_[0] == '-'; }
    const std::string& Text() const { return text_; }

private:
    std::string text_;
};

// Word 0 is the option name, the words after it its arguments.
class TdOptionGroup {
public:
    TdOptionGroup() = default;
    virtual ~TdOptionGroup() = default;
    TdOptionGroup(const TdOptionGroup&) = default;
    TdOptionGroup& operator=(const TdOptionGroup&) = default;

    virtual bool IsOption() const { return !words_.empty() && words_[0].IsOption(); }
    void Append(const TdOptionStr& word) { words_.push_back(word); }
    bool Empty() const { return words_.empty(); }
    // Empty text for an empty group.
    const std::string& Name() const;
    size_t ArgCount() const { return words_.empty() ? 0 : words_.size() - 1; }
    // Argument i (0 = the word after the name).
    const std::string& Arg(size_t i) const { return words_.at(i + 1).Text(); }
    const std::vector<TdOptionStr>& Words() const { return words_; }

private:
    std::vector<TdOptionStr> words_;
};

class TdOptionList {
public:
    // Groups argv[first] to argv[argc - 1]; a first word that is not an
    // option, and an option given twice, are fatal (thrown). No words give
    // an empty list. A null word counts as an empty word.
    void Parse(int argc, const char* const* argv, int first);
    bool Contains(const std::string& name) const;
    // The first argument of the first group of that name that has one;
    // empty text when the option is absent or has no argument.
    std::string GetValue(const std::string& name) const;
    // The same for a number: without an argument, a negative number right
    // after the option ("-1") is its value, so that it is refused as a bad
    // value instead of being reported as missing.
    std::string GetNumericValue(const std::string& name) const;
    // Fatal when two groups have the same name.
    void CheckDuplicates() const;

    size_t Count() const { return groups_.size(); }
    const TdOptionGroup& Group(size_t i) const { return groups_.at(i); }

private:
    std::vector<TdOptionGroup> groups_;
};

// The numbers an option's value may give.
struct TdNumberRange {
    int base;  // 10, or 16 with an optional "0x"
    uint64_t min;
    uint64_t max;
};

// The option's value as a number in range: the whole word, never cut to
// fit. Anything else is fatal, naming the option and the value.
uint64_t TdOptionNumber(const std::string& name, const std::string& value, const TdNumberRange& range);
