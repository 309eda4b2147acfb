#include "target_memory/dbu_memory_filter.h"

#include <algorithm>
#include <limits>
#include <sstream>
#include <string>

#include "driver/core/dbu_messages.h"
#include "driver/core/dbu_number_text.h"
#include "foundation/string_resources.h"
#include "kernel_client/dk_zones.h"
#include "target_memory/dbu_ddf_handler.h"

namespace {
enum : int {
    kFoundInFile = 25884,
    kIllegalDefinition = 25885,
    kIllegalSpace = 25886,
};

int DigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 99;
}

// The number a token begins with, as the description's authors write
// them: what follows the digits is not looked at, and a value too large
// for 64 bits stays at the largest. False when no digit begins it.
bool LeadingNumber(const std::string& token, int base, uint64_t& out) {
    size_t i = 0;
    if (base == 16 && token.size() > 2 && token[0] == '0' && (token[1] == 'x' || token[1] == 'X') &&
        DigitValue(token[2]) < 16)
        i = 2;
    if (i >= token.size() || DigitValue(token[i]) >= base) return false;
    const uint64_t top = std::numeric_limits<uint64_t>::max();
    out = 0;
    for (; i < token.size() && DigitValue(token[i]) < base; ++i) {
        const uint64_t d = static_cast<uint64_t>(DigitValue(token[i]));
        out = out > (top - d) / static_cast<uint64_t>(base) ? top : out * static_cast<uint64_t>(base) + d;
    }
    return true;
}

// "<space> <start hex> <count decimal>" with nothing after the count.
bool ParseProtection(const std::string& value, std::string& space, uint64_t& start, uint32_t& count) {
    std::istringstream in(value);
    std::string startText, countText, rest;
    uint64_t n = 0;
    if (!(in >> space >> startText >> countText) || in >> rest) return false;
    if (!LeadingNumber(startText, 16, start) || !LeadingNumber(countText, 10, n)) return false;
    // Every address a 32-bit count can reach is as far as a protection goes.
    count = static_cast<uint32_t>(std::min<uint64_t>(n, std::numeric_limits<uint32_t>::max()));
    return true;
}

}  // namespace

DbuMemoryFilter::DbuMemoryFilter(DbuRealMemory* memory) : memory_(memory) {}

const DbuMemoryFilter::Ranges* DbuMemoryFilter::SetOf(int zone) const {
    return zone >= 0 && zone < kZoneSets ? &sets_[zone] : nullptr;
}

int DbuMemoryFilter::IsFiltered(const DkLocation& location, uint32_t length, uint8_t* status) {
    const Ranges* set = SetOf(location.GetZoneId());
    if (!set || set->empty() || length == 0) return 0;
    const uint64_t first = location.GetAddress();
    const uint64_t last = first + (length - 1);
    int count = 0;
    // The range that could hold the first byte, then every later one up to the last byte.
    auto it = set->upper_bound(first);
    if (it != set->begin()) --it;
    for (; it != set->end() && it->first <= last; ++it) {
        const uint64_t lo = std::max(first, it->first), hi = std::min(last, it->second);
        if (lo > hi) continue;
        count += static_cast<int>(hi - lo + 1);
        if (status)
            for (uint64_t a = lo; a <= hi; ++a) status[a - first] = kDbuByteProtected;
    }
    return count;
}

template <class Transfer>
int DbuMemoryFilter::Filtered(const DkLocation& location, uint32_t length, uint8_t* status, Transfer transfer) {
    const int n = IsFiltered(location, length, status);
    if (n == 0) return transfer(location, 0, length);
    if (!status) return -1;
    if (static_cast<uint32_t>(n) == length) return 0;
    // Each run of unprotected bytes goes on its own; protected bytes keep
    // status 4 and their data.
    const int zone = location.GetZoneId();
    for (uint32_t i = 0; i < length;) {
        uint32_t j = i;
        while (j < length && !Contains(zone, location.GetAddress() + j)) ++j;
        if (j > i) {
            const int r = transfer(DkLocation(zone, location.GetAddress() + i), i, j - i);
            if (r & 0xFFFF) return r;
        }
        i = j + 1;
    }
    return 0;
}

int DbuMemoryFilter::Read(const DkLocation& location, uint32_t length, uint8_t* data, uint8_t* status) {
    return Filtered(location, length, status, [&](const DkLocation& at, uint32_t offset, uint32_t n) {
        return memory_->Read(at, n, data + offset, status ? status + offset : nullptr);
    });
}

int DbuMemoryFilter::Write(const DkLocation& location, uint32_t length, const uint8_t* data, uint8_t* status) {
    return Filtered(location, length, status, [&](const DkLocation& at, uint32_t offset, uint32_t n) {
        return memory_->Write(at, n, data + offset, status ? status + offset : nullptr);
    });
}

bool DbuMemoryFilter::Contains(int zone, uint64_t address) const {
    const Ranges* set = SetOf(zone);
    if (!set || set->empty()) return false;
    auto it = set->upper_bound(address);
    if (it == set->begin()) return false;
    --it;
    return address <= it->second;
}

void DbuMemoryFilter::AddAddresses(const DkLocation& start, uint32_t count) {
    if (count == 0 || start.GetZoneId() < 0 || start.GetZoneId() >= kZoneSets) return;
    Ranges& set = sets_[start.GetZoneId()];
    uint64_t first = start.GetAddress();
    const uint64_t room = std::numeric_limits<uint64_t>::max() - first;
    uint64_t last = first + std::min<uint64_t>(count - 1, room);
    // Merge with every range that overlaps or touches the new one.
    auto it = set.upper_bound(first);
    if (it != set.begin() && std::prev(it)->second >= first - (first > 0 ? 1 : 0)) --it;
    while (it != set.end() && (last == std::numeric_limits<uint64_t>::max() || it->first <= last + 1)) {
        first = std::min(first, it->first);
        last = std::max(last, it->second);
        it = set.erase(it);
    }
    set.emplace(first, last);
}

void DbuMemoryFilter::ClearAll() {
    for (Ranges& set : sets_) set.clear();
}

void DbuMemoryFilter::LoadProtections() {
    if (!DbuDdfIsLoaded()) return;
    for (uint32_t n = 0;; ++n) {
        const std::string key = "Protect" + DbuUnsignedToString(n);
        std::string value;
        if (!DbuDdfGetValue("Memory", key, &value)) break;
        const std::string line = key + " = " + value;
        const std::string where = (MsgFormat(kFoundInFile) % DbuDdfGetPath()).Str();
        std::string space;
        uint64_t start = 0;
        uint32_t count = 0;
        if (!ParseProtection(value, space, start, count)) {
            DbuWarning((MsgFormat(kIllegalDefinition) % line).Str() + where);
            continue;
        }
        int zone = 0;
        // A zone without a set of its own is as unusable as an unknown one.
        if (!DkFindZoneByName(space, zone) || zone < 0 || zone >= kZoneSets) {
            DbuWarning((MsgFormat(kIllegalSpace) % space % line).Str() + where);
            continue;
        }
        AddAddresses(DkLocation(zone, start), count);
    }
}
