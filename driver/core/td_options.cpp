/*
 * Splits argument words into groups, each led by an option word, and looks values up by option
 * name. Parse replaces the earlier groups and checks for duplicates last, so after a normal return
 * each name occurs once. TdOptionNumber is a separate step that turns a value's text into a
 * range-checked number.
 */
#include "driver/core/td_options.h"

#include <cctype>

#include "driver/core/dbu_messages.h"
#include "driver/core/dbu_number_text.h"

const std::string& TdOptionGroup::Name() const {
    // Static, so the reference returned for an empty group stays valid.
    static const std::string kNone;
    return words_.empty() ? kNone : words_[0].Text();
}

void TdOptionList::Parse(int argc, const char* const* argv, int first) {
    groups_.clear();
    if (!argv || first < 0 || first >= argc) return;
    auto word = [&](int i) { return TdOptionStr(argv[i] ? argv[i] : ""); };

    TdOptionGroup current;
    TdOptionStr name = word(first);
    if (!name.IsOption()) DbuFatalErrorF("The string must begin with a -- or -");
    current.Append(name);
    for (int i = first + 1; i < argc; ++i) {
        TdOptionStr w = word(i);
        if (w.IsOption()) {
            // The next option word closes the group before it: "-a 1 2 -b" gives "-a" with two
            // arguments and "-b" with none.
            groups_.push_back(current);
            current = TdOptionGroup();
        }
        current.Append(w);
    }
    // No option word follows the last group, so it is stored here.
    groups_.push_back(current);
    CheckDuplicates();
}

bool TdOptionList::Contains(const std::string& name) const {
    for (const TdOptionGroup& g : groups_)
        if (g.Name() == name) return true;
    return false;
}

std::string TdOptionList::GetValue(const std::string& name) const {
    for (const TdOptionGroup& g : groups_)
        if (g.Name() == name && g.ArgCount() > 0) return g.Arg(0);
    return std::string();
}

std::string TdOptionList::GetNumericValue(const std::string& name) const {
    for (size_t i = 0; i < groups_.size(); ++i) {
        const TdOptionGroup& g = groups_[i];
        if (g.Name() != name) continue;
        if (g.ArgCount() > 0) return g.Arg(0);
        if (i + 1 < groups_.size()) {
            // Parse takes "-5" for an option word, so in "-n -5" the number is the name of the
            // group after "-n".
            const std::string& next = groups_[i + 1].Name();
            if (next.size() > 1 && next[0] == '-' && std::isdigit(static_cast<unsigned char>(next[1]))) return next;
        }
    }
    return std::string();
}

void TdOptionList::CheckDuplicates() const {
    for (size_t i = 0; i < groups_.size(); ++i)
        for (size_t j = i + 1; j < groups_.size(); ++j)
            // The word is user text: never a format.
            if (groups_[j].Name() == groups_[i].Name())
                DbuFatalErrorF("The option %s defined more than once", groups_[i].Name().c_str());
}

uint64_t TdOptionNumber(const std::string& name, const std::string& value, const TdNumberRange& range) {
    uint64_t number = 0;
    // The parser enforces the upper bound; the lower one is tested only once parsing has
    // succeeded.
    if (!DbuParseNumber(value, range.base, range.max, number) || number < range.min)
        DbuFatalErrorF("Option: '%s N', has illegal argument (N = %s)", name.c_str(), value.c_str());
    return number;
}
