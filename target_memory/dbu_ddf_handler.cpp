/*
 * Reads a device description into a map of (section, key) to text, plus a numbered list of reset
 * rows taken from the register include file or, without one, from the description itself. Load
 * does the file work; the getters look up what it stored, and GetMemory parses its line anew at
 * each call. When the register reader is enabled, a file ending in neither .ddf nor .sfr is left
 * to it instead. The free functions at the end, number parsing aside, pass their calls to the one
 * shared handler.
 */
#include "target_memory/dbu_ddf_handler.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/predicate.hpp>
#include <boost/algorithm/string/trim.hpp>

#include "driver/core/dbu_messages.h"
#include "driver/core/dbu_number_text.h"
#include "foundation/string_resources.h"
#include "target_memory/dbu_svd_reader.h"

namespace {
// Ids in the string table. Text 25675 takes the description's path as %1%; 25677 takes the include
// path first and the description second.
enum : int {
    kDdfMissing = 25675,
    kUnableToContinue = 25676,
    kIncludeMissing = 25677,
};

// Paths written for the original platform use '\' as well as '/'; a path
// that does not open as written is tried again with '/' in place of '\'.
bool OpenText(const std::string& path, std::ifstream& in) {
    auto tryOpen = [&in](const std::string& p) {
        // Only a regular file: a folder or a device would never end.
        std::error_code ec;
        // With an error_code a failed check answers false instead of throwing, so an unreachable
        // path counts as not found.
        if (p.empty() || !std::filesystem::is_regular_file(p, ec)) return false;
        in.open(p, std::ios::in | std::ios::binary);
        return in.is_open();
    };
    if (tryOpen(path)) return true;
    if (path.find('\\') == std::string::npos) return false;
    std::string slashed = path;
    std::replace(slashed.begin(), slashed.end(), '\\', '/');
    return tryOpen(slashed);
}

// One line without its line end ("\n", or "\r\n" as written on the
// original platform). Of a line too long for the format only the start is
// kept, so a file of one endless line costs no more memory than a short one.
bool ReadLine(std::istream& in, std::string& line, bool& tooLong) {
    constexpr size_t kMax = DbuDdfHandler::kMaxLineLength;
    line.clear();
    std::streambuf* buffer = in.rdbuf();
    // A last line without a line end is still delivered; the call after it meets EOF at once and
    // answers false.
    int c = buffer ? buffer->sbumpc() : EOF;
    if (c == EOF) return false;
    size_t count = 0;
    // count runs over the whole line while the kept text stops at kMax + 1 characters, so the two
    // differ exactly when something was cut off.
    for (; c != EOF && c != '\n'; c = buffer->sbumpc(), ++count)
        if (line.size() <= kMax) line.push_back(static_cast<char>(c));
    // Only an uncut line shows its true last character, so only there can a '\r' be taken off.
    // 32765 characters and "\r\n" thus count as 32765 and pass; one character more is too long.
    if (count == line.size() && !line.empty() && line.back() == '\r') {
        line.pop_back();
        --count;
    }
    tooLong = count >= kMax;
    return true;
}

std::string TrimBlanks(const std::string& s) { return boost::algorithm::trim_copy_if(s, boost::is_any_of(" \t")); }

std::vector<std::string> Tokens(const std::string& s) {
    std::vector<std::string> out;
    std::istringstream in(s);
    for (std::string t; in >> t;) out.push_back(t);
    return out;
}

// Leaves out untouched on failure; a value above UINT32_MAX is refused, not cut down.
bool ParseU32(const std::string& token, int base, uint32_t& out) {
    uint64_t value = 0;
    if (!DbuDdfParseNumber(token, base, UINT32_MAX, value)) return false;
    out = static_cast<uint32_t>(value);
    return true;
}

// Exact and case-sensitive: "rw" fails and leaves access as it was.
bool ParseAccess(const std::string& token, int& access) {
    if (token == "RW")
        access = 0;
    else if (token == "R")
        access = 1;
    else if (token == "W")
        access = 2;
    else
        return false;
    return true;
}

// Accepts 5, 7 or 10 tokens split at white space. "ROM CODE 0x0 0xFFFF R" gives start 0, end
// 65535, access 1 and formatKind 0; two more decimal numbers give formatKind 1, four and a width
// give 2. On failure line may be partly filled, so pass one that can be thrown away.
bool ParseMemoryLine(const std::string& value, DbuDdfMemoryLine& line) {
    const std::vector<std::string> t = Tokens(value);
    if (t.size() < 5) return false;
    line.name = t[0];
    line.space = t[1];
    if (!ParseU32(t[2], 16, line.start) || !ParseU32(t[3], 16, line.end) || !ParseAccess(t[4], line.access))
        return false;
    // An area that ends before it starts cannot be looked up.
    if (line.end < line.start) return false;
    const size_t extra = t.size() - 5;
    if (extra == 0) {
        line.formatKind = 0;
        return true;
    }
    if (extra == 2) {
        line.formatKind = 1;
        return ParseU32(t[5], 10, line.numbers[0]) && ParseU32(t[6], 10, line.numbers[1]);
    }
    if (extra != 5) return false;
    line.formatKind = 2;
    for (int i = 0; i < 4; ++i)
        if (!ParseU32(t[5 + i], 10, line.numbers[i])) return false;
    uint32_t width = 0;
    if (!ParseU32(t[9], 10, width)) return false;
    // Any other width, such as 24, makes the whole line malformed; widthCode 3 remains for lines
    // that give none.
    switch (width) {
        case 8:
            line.widthCode = 0;
            return true;
        case 16:
            line.widthCode = 1;
            return true;
        case 32:
            line.widthCode = 2;
            return true;
        default:
            return false;
    }
}
}  // namespace

DbuDdfHandler& DbuDdfHandler::Instance() {
    static DbuDdfHandler handler;
    return handler;
}

int DbuDdfHandler::Load(const std::string& path, bool report) {
    path_ = path;
    if (path.empty()) return 0;
    // Emptied before the file is opened, so a missing file leaves no values of the previous device
    // behind.
    values_.clear();
    resets_.clear();
    includePath_.clear();
    includeOk_ = false;

    std::ifstream in;
    if (!OpenText(path, in)) {
        exists_ = false;
        if (report) DbuWarning((MsgFormat(kDdfMissing) % path).Str());
        return 0;
    }
    exists_ = true;
    loaded_ = true;
    DbuSvdReader& registers = DbuSvdReader::Instance();
    if (registers.IsEnabled()) {
        // Both are set before registers.Load() runs; a file handed over there leaves values_ and
        // resets_ empty. The extension test ignores case, so "CHIP.DDF" is still read as text
        // below.
        includePath_ = path;
        includeOk_ = true;
        if (!boost::algorithm::iends_with(path, ".ddf") && !boost::algorithm::iends_with(path, ".sfr")) {
            registers.Load();
            return 0;
        }
        includePath_.clear();
        includeOk_ = false;
    }
    ReadValues(in);
    in.close();

    std::ifstream sfr;
    // Without an SfrInclude entry the description serves as its own include file and is opened a
    // second time, from its start.
    auto include = values_.find({"File", "SfrInclude"});
    if (include == values_.end()) {
        includePath_ = path;
        includeOk_ = true;
        OpenText(path, sfr);
    } else {
        // The include is named relative to the description's folder: "dev\chip.ddf" with
        // "chip.sfr" gives "dev\chip.sfr". A path without a separator gives the include name
        // alone.
        const size_t slash = path.find_last_of("\\/");
        includePath_ = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + include->second;
        includeOk_ = OpenText(includePath_, sfr);
        if (!includeOk_) {
            if (report) DbuWarning((MsgFormat(kIncludeMissing) % includePath_ % path).Str());
            includePath_.clear();
        }
    }
    if (sfr.is_open()) ReadSfrReset(sfr);
    return 0;
}

// Keys before the first header go under an empty section name. A line is split at its first '=',
// so a value may contain more of them.
void DbuDdfHandler::ReadValues(std::istream& in) {
    std::string line, section;
    bool tooLong = false;
    while (ReadLine(in, line, tooLong)) {
        if (line.empty() || tooLong || line[0] == ';') continue;
        if (line[0] == '[') {
            const size_t close = line.find(']');
            if (close == std::string::npos) return;  // the rest of the file is not read
            section = line.substr(1, close - 1);
            continue;
        }
        const size_t eq = line.find('=');
        if (eq == std::string::npos || section == "Sfr" || section == "SfrReset") continue;
        // emplace keeps the first value of a key.
        values_.emplace(std::make_pair(section, TrimBlanks(line.substr(0, eq))), TrimBlanks(line.substr(eq + 1)));
    }
}

// Skips to the exact header "[SfrReset]" and reads the Reset lines under it until some other line;
// blank lines and ';' comments do not end the run. Rows are numbered by their order, not by the
// digits after "Reset".
void DbuDdfHandler::ReadSfrReset(std::istream& in) {
    std::string line;
    bool inSection = false;
    bool decided = false;
    bool named = false;
    uint32_t index = 0;
    bool tooLong = false;
    while (ReadLine(in, line, tooLong)) {
        if (!inSection) {
            inSection = !tooLong && line == "[SfrReset]";
            continue;
        }
        if (line.empty() || tooLong || line[0] == ';') continue;
        if (line[0] == '[' || line.compare(0, 5, "Reset") != 0) break;
        const size_t eq = line.find('=');
        // index is wider than the map's key so that it can reach 65536 and stop here; a 16-bit
        // counter would wrap and overwrite row 0.
        if (eq == std::string::npos || index > UINT16_MAX) break;
        const std::vector<std::string> t = Tokens(line.substr(eq + 1));
        if (!decided) {
            decided = true;
            // The first row decides for all of them. "P0 80 8 FF" starts with a name and gives
            // first 0x80, decimal 8 and last 0xFF; "0x80 8 0xFF" gives the same numbers without a
            // name.
            named = !t.empty() && t[0][0] != '0' && t[0][0] != 'x';
        }
        DbuDdfSfrReset reset;
        size_t i = 0;
        if (named && i < t.size()) reset.name = t[i++];
        // Unreadable numbers are kept as 0.
        if (i < t.size() && !ParseU32(t[i++], 16, reset.first)) reset.first = 0;
        if (i < t.size() && !ParseU32(t[i++], 10, reset.decimal)) reset.decimal = 0;
        if (i < t.size() && !ParseU32(t[i++], 16, reset.last)) reset.last = 0;
        resets_[static_cast<uint16_t>(index++)] = reset;
    }
}

bool DbuDdfHandler::GetValue(const std::string& section, const std::string& key, std::string* value) const {
    auto it = values_.find({section, key});
    if (it == values_.end()) return false;
    if (value) *value = it->second;
    return true;
}

bool DbuDdfHandler::GetSfrReset(uint16_t index, DbuDdfSfrReset* out) const {
    if (!includeOk_) return false;
    auto it = resets_.find(index);
    if (it == resets_.end()) return false;
    if (out) *out = it->second;
    return true;
}

// For n = 3 this looks up "Interrupt3" in the current section, so SetInterruptSection takes effect
// without another Load.
bool DbuDdfHandler::GetInterrupt(uint16_t n, std::string* value) const {
    return GetValue(interruptSection_, "Interrupt" + std::to_string(n), value);
}

bool DbuDdfHandler::GetMemory(int n, DbuDdfMemoryLine* out, bool report) const {
    std::string value;
    if (!GetValue(memorySection_, "Memory" + std::to_string(n), &value)) return false;
    // Parsed into a local, so a malformed line leaves the caller's out as it was.
    DbuDdfMemoryLine line;
    if (!ParseMemoryLine(value, line)) {
        if (report)
            DbuWarning("The memory information:   '" + value + "'\ndefined in the selected device description file: " +
                       path_ +
                       "\nis illegal and will be ignored together with the remaining definitions.\nPlease correct "
                       "the syntax, see definition in the file.");
        return false;
    }
    if (out) *out = line;
    return true;
}

// exists_ starts out true, so this passes before the first Load; only a Load that could not open
// its file makes it fail.
bool DbuDdfHandler::CheckExists() const {
    if (exists_) return true;
    DbuWarning((MsgFormat(kDdfMissing) % path_).Str() + " " + LoadStr(kUnableToContinue));
    return false;
}

int16_t DbuDdfLoad(const std::string& path, bool report) {
    return static_cast<int16_t>(DbuDdfHandler::Instance().Load(path, report));
}
bool DbuDdfIsLoaded() { return DbuDdfHandler::Instance().IsLoaded(); }
bool DbuDdfExists() { return DbuDdfHandler::Instance().Exists(); }
std::string DbuDdfGetPath() { return DbuDdfHandler::Instance().GetPath(); }
bool DbuDdfHasSfrInclude() { return DbuDdfHandler::Instance().HasSfrInclude(); }
std::string DbuDdfGetSfrIncludePath() { return DbuDdfHandler::Instance().GetSfrIncludePath(); }
bool DbuDdfGetSfrReset(uint16_t index, DbuDdfSfrReset* out) { return DbuDdfHandler::Instance().GetSfrReset(index, out); }
void DbuDdfSetInterruptSection(const std::string& name) { DbuDdfHandler::Instance().SetInterruptSection(name); }
bool DbuDdfGetInterrupt(uint16_t n, std::string* value) { return DbuDdfHandler::Instance().GetInterrupt(n, value); }
void DbuDdfSetMemorySection(const std::string& name) { DbuDdfHandler::Instance().SetMemorySection(name); }
bool DbuDdfGetMemory(int n, DbuDdfMemoryLine* out, bool report) {
    return DbuDdfHandler::Instance().GetMemory(n, out, report);
}
bool DbuDdfGetValue(const std::string& section, const std::string& key, std::string* value) {
    return DbuDdfHandler::Instance().GetValue(section, key, value);
}
bool DbuDdfCheckExists() { return DbuDdfHandler::Instance().CheckExists(); }

bool DbuDdfParseNumber(const std::string& token, int base, uint64_t limit, uint64_t& out) {
    return DbuParseNumber(token, base, limit, out);
}
