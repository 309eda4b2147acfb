#include "analysis/dbu_code_coverage.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <istream>
#include <iterator>
#include <ostream>

#include "foundation/string_resources.h"
#include "platform/ide/corvane.h"
#include "platform/ide/corvane_dialogs.h"

namespace {

constexpr uint64_t kTop = ~uint64_t(0);

// Flags of the file dialogs beyond the framework's own names.
constexpr unsigned kPathMustExist = 0x800;
constexpr unsigned kNoReadOnlyReturn = 0x8000;
constexpr unsigned kDialogFlags = OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | kPathMustExist | kNoReadOnlyReturn;

enum : int { kFilterText = 25708, kSaveTitle = 25709, kLoadTitle = 25710 };

// One hexadecimal number of the file: lower or upper case, no prefix, no sign.
bool ReadHex(std::istream& in, uint64_t& out) {
    in >> std::ws;
    uint64_t v = 0;
    int digits = 0;
    for (int c = in.peek(); c != std::char_traits<char>::eof(); c = in.peek()) {
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            break;
        if (v >> 60) return false;  // more than 64 bits
        v = v << 4 | unsigned(d);
        ++digits;
        in.get();
    }
    if (digits == 0) return false;
    const int next = in.peek();
    // A number ends at white space or the end of the file, never inside a word.
    if (next != std::char_traits<char>::eof() && !std::isspace(next)) return false;
    out = v;
    return true;
}

}  // namespace

void DbuCodeCoverage::AddOne(Ranges& ranges, uint64_t a) {
    auto next = ranges.upper_bound(a);
    bool merged = false;
    auto previous = ranges.end();
    if (next != ranges.begin()) {
        previous = std::prev(next);
        // The top address has no successor: end + 1 would wrap onto 0.
        if (a <= previous->second || (previous->second != kTop && a == previous->second + 1)) {
            if (a > previous->second) previous->second = a;
            merged = true;
        }
    }
    if (next != ranges.end() && a != kTop && next->first == a + 1) {
        const uint64_t end = next->second;
        ranges.erase(next);
        if (merged)
            previous->second = end;
        else
            ranges.emplace(a, end);
        merged = true;
    }
    if (!merged) ranges.emplace(a, a);
}

int DbuCodeCoverage::Add(uint64_t address, unsigned count) {
    if (!enabled_) return 0;
    for (unsigned i = 0; i < count; ++i) AddOne(ranges_, address + i);
    return 0;
}

bool DbuCodeCoverage::IsCovered(uint64_t address) {
    if (!enabled_) return false;
    auto it = ranges_.upper_bound(address);
    if (it == ranges_.begin()) return false;
    return std::prev(it)->second >= address;
}

int DbuCodeCoverage::Clear() {
    if (enabled_) ranges_.clear();
    return 0;
}

bool DbuCodeCoverage::Write(std::ostream& out, const Ranges& ranges) {
    out << std::hex << std::nouppercase;
    for (const auto& [start, end] : ranges) out << start << ' ' << end << '\n';
    out << "0 0\n";
    return bool(out);
}

bool DbuCodeCoverage::Parse(std::istream& in, Ranges& out) {
    for (bool first = true;; first = false) {
        uint64_t start, end;
        // An empty file is an empty coverage.
        if (first && (in >> std::ws).peek() == std::char_traits<char>::eof()) break;
        if (!ReadHex(in, start) || !ReadHex(in, end)) return false;
        if (start == 0 && end == 0) break;
        // A range that ends before it starts would break the order of the ranges.
        if (start > end) return false;
        // Overlapping or touching ranges of other writers are merged here so
        // the invariant of Add holds for what is loaded.
        auto it = out.upper_bound(start);
        if (it != out.begin()) {
            auto before = std::prev(it);
            if (before->second == kTop || before->second + 1 >= start) {
                start = before->first;
                end = std::max(end, before->second);
                out.erase(before);
            }
        }
        it = out.lower_bound(start);
        while (it != out.end() && (end == kTop || it->first <= end + 1)) {
            end = std::max(end, it->second);
            it = out.erase(it);
        }
        out.emplace(start, end);
    }
    return !in.bad();
}

int16_t DbuCodeCoverage::SaveTo(const std::string& path) const {
    std::ofstream out(path, std::ios::out | std::ios::trunc);
    if (!out) return -1;
    Write(out, ranges_);
    // Write errors only show once the buffer is flushed by close.
    out.close();
    return out ? 0 : -1;
}

int16_t DbuCodeCoverage::LoadFrom(const std::string& path) {
    std::ifstream in(path);
    // A folder opens on Linux, but its first read fails: it cannot be opened
    // as a file either, and the ranges stay.
    if (!in) return -1;
    in.peek();
    if (in.bad()) return -1;
    ranges_.clear();
    return Parse(in, ranges_) ? 0 : -1;
}

int16_t DbuCodeCoverage::Save() {
    IfFileDialog dialog(false, "dat", kDefaultFileName, kDialogFlags, LoadStr(kFilterText), nullptr,
                        LoadStr(kSaveTitle));
    if (dialog.DoModal() != 1) return 0;
    return SaveTo(IfU2M(IfM2U(dialog.GetPathName())));
}

int16_t DbuCodeCoverage::Load() {
    IfFileDialog dialog(true, "dat", kDefaultFileName, kDialogFlags, LoadStr(kFilterText), nullptr,
                        LoadStr(kLoadTitle));
    if (dialog.DoModal() != 1) return 0;
    return LoadFrom(IfU2M(IfM2U(dialog.GetPathName())));
}
