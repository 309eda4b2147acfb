#include "target_memory/dbu_svd_reader.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <stdexcept>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "foundation/ge_string.h"
#include "kernel_client/dk_events.h"
#include "target_memory/dbu_ddf_handler.h"

namespace {

// A description that cannot be resolved; the load is refused.
class BadFile : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

bool IsDigitOf(char c, int base, uint32_t& digit) {
    if (c >= '0' && c <= '9')
        digit = static_cast<uint32_t>(c - '0');
    else if (c >= 'a' && c <= 'f')
        digit = static_cast<uint32_t>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
        digit = static_cast<uint32_t>(c - 'A' + 10);
    else
        return false;
    return digit < static_cast<uint32_t>(base);
}

// Digits of the base from pos on; at least one must be there. Saturates at
// 32 bits, as a 32-bit strtoul does.
bool ReadDigits(const std::string& text, size_t& pos, int base, uint32_t& out) {
    uint64_t value = 0;
    uint32_t digit = 0;
    const size_t start = pos;
    for (; pos < text.size() && IsDigitOf(text[pos], base, digit); ++pos)
        value = std::min<uint64_t>(value * static_cast<uint64_t>(base) + digit, UINT32_MAX + uint64_t{1});
    out = value > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(value);
    return pos > start;
}

void SkipBlanks(const std::string& text, size_t& pos) {
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t' || text[pos] == '\r' || text[pos] == '\n'))
        ++pos;
}

// "first-last", as sscanf reads "%u-%u": blanks before each number, trailing
// text ignored. A number beyond 32 bits does not read.
bool ReadRange(const std::string& text, uint32_t& first, uint32_t& last) {
    size_t pos = 0;
    SkipBlanks(text, pos);
    if (!ReadDigits(text, pos, 10, first) || first == UINT32_MAX) return false;
    if (pos >= text.size() || text[pos] != '-') return false;
    ++pos;
    SkipBlanks(text, pos);
    return ReadDigits(text, pos, 10, last) && last != UINT32_MAX;
}

// "[msb:lsb]".
bool ReadBitRange(std::string text, uint32_t& msb, uint32_t& lsb) {
    GeTrim(text);
    size_t pos = 0;
    if (text.empty() || text[pos++] != '[') return false;
    SkipBlanks(text, pos);
    if (!ReadDigits(text, pos, 10, msb) || pos >= text.size() || text[pos++] != ':') return false;
    SkipBlanks(text, pos);
    return ReadDigits(text, pos, 10, lsb);
}

std::string Quoted(const std::string& s) { return "'" + s + "'"; }

bool IsListCut(char c) { return c == ' ' || c == ',' || c == '\t' || c == '\r' || c == '\n'; }

// Calls each(begin, length) for every piece of a dimIndex list: cut at
// blanks and commas, empty pieces dropped.
template <class Each>
void ForEachPiece(const std::string& text, Each each) {
    size_t start = 0;
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !IsListCut(text[i])) continue;
        if (i > start) each(start, i - start);
        start = i + 1;
    }
}

// How often GeReplaceAll finds "%s" in the text: left to right, never
// overlapping.
uint64_t Placeholders(const std::string& text) {
    uint64_t count = 0;
    for (size_t at = text.find("%s"); at != std::string::npos; at = text.find("%s", at + 2)) ++count;
    return count;
}

// Orders texts by their characters; copies of one shared text compare
// without reading it.
bool TextBefore(const std::string* a, const std::string* b) { return a != b && *a < *b; }

struct TextLess {
    using is_transparent = void;
    bool operator()(const DbuSvdText& a, const DbuSvdText& b) const {
        return &a.str() != &b.str() && a.str() < b.str();
    }
    bool operator()(const DbuSvdText& a, const std::string& b) const { return a.str() < b; }
    bool operator()(const std::string& a, const DbuSvdText& b) const { return a < b.str(); }
};

// Resolves start's base chain from its far end: a chain is walked once, and
// a chain that comes back to itself is a bad file, not an endless descent.
template <class T, class Resolve>
void ResolveChain(T* start, std::unordered_map<const T*, int>& state, const char* kind, Resolve resolve) {
    enum { kBusy = 1, kDone = 2 };
    std::vector<T*> chain;
    for (T* t = start; t && state[t] != kDone; t = t->base) {
        if (state[t] == kBusy)
            throw BadFile(std::string("derivedFrom of ") + kind + " " + Quoted(start->name) + " leads back to " +
                          Quoted(t->name) + ".");
        state[t] = kBusy;
        chain.push_back(t);
    }
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        resolve(**it);
        state[*it] = kDone;
    }
}

}  // namespace

const std::shared_ptr<const std::string>& DbuSvdText::Empty() {
    static const auto empty = std::make_shared<const std::string>();
    return empty;
}

bool DbuSvdReadNumber(const PxXmlNode& node, const std::string& element, uint32_t& out) {
    std::string text;
    if (!node.GetValue(element, text) || text.empty()) return false;
    GeTrim(text);
    size_t pos = 0;
    int base = 10;
    if (!text.empty() && text[0] == '#') {
        base = 2;
        pos = 1;
    } else if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        pos = 2;
    }
    uint32_t value = 0;
    ReadDigits(text, pos, base, value);
    out = value;
    return true;
}

class DbuSvdReader::Impl {
public:
    Impl() { Clear(); }

    void Clear() {
        loadedFile.clear();
        device = std::make_unique<DbuSvdDevice>();
        peripherals.clear();
        interrupts.clear();
        registers.clear();
        fields.clear();
        flatRegisters.clear();
        flatFields.clear();
        items = 0;
        madeNameBytes = 0;
    }

    bool Load(const std::string& path);

    std::string loadedFile;
    bool fileFlag = false;
    std::string fileName;
    std::unique_ptr<DbuSvdDevice> device;
    std::map<std::string, DbuSvdPeripheral*> peripherals;
    std::vector<DbuSvdInterrupt> interrupts;
    std::multimap<DbuSvdText, DbuSvdRegister*, TextLess> registers;
    std::multimap<std::string, DbuSvdField*> fields;
    std::vector<const DbuSvdRegister*> flatRegisters;
    // A field with the register it belongs to: copies share their fields.
    std::vector<std::pair<const DbuSvdRegister*, const DbuSvdField*>> flatFields;

private:
    void ParseDevice(const PxXmlNode& node);
    void ParsePeripheral(const PxXmlNode& node, DbuSvdPeripheral& p);
    void ParseRegister(const PxXmlNode& node, const std::string& peripheral, DbuSvdRegister& r);
    void ParseField(const PxXmlNode& node, const std::string& where, DbuSvdField& f);
    void AddArray(DbuSvdPeripheral& p, const DbuSvdRegister& array);
    DbuSvdRegister& AddRegister(DbuSvdPeripheral& p, const DbuSvdRegister& from);
    void CheckItems(uint64_t more) const;
    void CheckMadeNames(uint64_t more) const;
    void Link();
    void Inherit();
    void RenameDuplicates();
    void Flatten();

    uint32_t items = 0;
    // Bytes of the names the reader made: array elements' and renamed
    // duplicates'.
    uint64_t madeNameBytes = 0;
};

bool DbuSvdReader::Impl::Load(const std::string& path) {
    if (path == loadedFile) return true;
    // The old model goes first, and with it the name: a failed load must
    // not leave an empty model that a later load of that name would keep.
    Clear();
    PxXmlFileLoader loader;
    if (!loader.Load(path)) {
        DkPrintWarning("The register description " + Quoted(path) + " cannot be used: " + loader.ErrorText() + ".");
        return false;
    }
    const PxXmlNode root = loader.RootElement();
    if (GeCompareNoCase(root.Name(), "device") == 0) {
        try {
            ParseDevice(root);
            Link();
            Inherit();
            RenameDuplicates();
            Flatten();
        } catch (const BadFile& e) {
            DkPrintWarning("The register description " + Quoted(path) + " cannot be used: " + e.what());
            Clear();
            return false;
        }
    }
    loadedFile = path;
    return true;
}

void DbuSvdReader::Impl::ParseDevice(const PxXmlNode& node) {
    DbuSvdDevice& d = *device;
    node.GetValue("name", d.name);
    if (!DbuSvdReadNumber(node, "addressUnitBits", d.addressUnitBits) || d.addressUnitBits == 0)
        d.addressUnitBits = 8;
    d.sizeGiven = DbuSvdReadNumber(node, "size", d.size);
    d.resetValueGiven = DbuSvdReadNumber(node, "resetValue", d.resetValue);
    for (PxXmlNode n = node.GetChild("peripherals").FirstChild("peripheral"); n; n = n.NextSibling("peripheral")) {
        DbuSvdPeripheral& p = d.peripherals.emplace_back();
        p.device = &d;
        ParsePeripheral(n, p);
        peripherals.emplace(p.name, &p);
    }
}

void DbuSvdReader::Impl::ParsePeripheral(const PxXmlNode& node, DbuSvdPeripheral& p) {
    node.GetAttribute("derivedFrom", p.derivedFrom);
    node.GetValue("name", p.name);
    DbuSvdReadNumber(node, "baseAddress", p.baseAddress);
    if (node.GetValue("prependToName", p.prependToName)) p.flags |= DbuSvdPeripheral::kPrependToNameGiven;
    if (node.GetValue("appendToName", p.appendToName)) p.flags |= DbuSvdPeripheral::kAppendToNameGiven;
    if (DbuSvdReadNumber(node, "size", p.size)) p.flags |= DbuSvdPeripheral::kSizeGiven;
    if (DbuSvdReadNumber(node, "resetValue", p.resetValue)) p.flags |= DbuSvdPeripheral::kResetValueGiven;
    for (PxXmlNode n = node.FirstChild("interrupt"); n; n = n.NextSibling("interrupt")) {
        DbuSvdInterrupt i;
        n.GetValue("name", i.name);
        DbuSvdReadNumber(n, "value", i.value);
        p.interrupts.push_back(i);
        interrupts.push_back(i);
    }
    for (PxXmlNode n = node.GetChild("registers").FirstChild("register"); n; n = n.NextSibling("register")) {
        DbuSvdRegister r;
        ParseRegister(n, p.name, r);
        if (!p.prependToName.empty() || !p.appendToName.empty())
            r.name = DbuSvdText(p.prependToName + r.name.str() + p.appendToName);
        if (r.displayName.empty()) r.displayName = r.name;
        if (r.dimGiven)
            AddArray(p, r);
        else
            AddRegister(p, r);
    }
    // The elements of an array share one list of fields: it is entered once.
    const DbuSvdFields* last = nullptr;
    for (DbuSvdRegister& r : p.registers) {
        if (r.fields.get() == last) continue;
        last = r.fields.get();
        for (DbuSvdField& f : *r.fields) fields.emplace(f.name, &f);
    }
}

void DbuSvdReader::Impl::ParseRegister(const PxXmlNode& node, const std::string& peripheral, DbuSvdRegister& r) {
    std::string text;
    if (node.GetAttribute("derivedFrom", text)) r.derivedFrom = DbuSvdText(text);
    if (node.GetValue("name", text)) r.name = DbuSvdText(text);
    if (node.GetValue("displayName", text)) r.displayName = DbuSvdText(text);
    DbuSvdReadNumber(node, "addressOffset", r.addressOffset);
    r.sizeGiven = DbuSvdReadNumber(node, "size", r.size);
    r.resetValueGiven = DbuSvdReadNumber(node, "resetValue", r.resetValue);
    r.dimGiven = DbuSvdReadNumber(node, "dim", r.dim);
    DbuSvdReadNumber(node, "dimIncrement", r.dimIncrement);
    if (node.GetValue("dimIndex", text)) r.dimIndex = DbuSvdText(text);
    const std::string where = "register " + Quoted(r.name) + " of peripheral " + Quoted(peripheral);
    for (PxXmlNode n = node.GetChild("fields").FirstChild("field"); n; n = n.NextSibling("field"))
        ParseField(n, where, r.fields->emplace_back());
}

void DbuSvdReader::Impl::ParseField(const PxXmlNode& node, const std::string& where, DbuSvdField& f) {
    node.GetAttribute("derivedFrom", f.derivedFrom);
    node.GetValue("name", f.name);
    uint32_t a = 0, b = 0;
    uint64_t lsb = 0, msb = 0;
    std::string range;
    if (DbuSvdReadNumber(node, "bitOffset", a) && DbuSvdReadNumber(node, "bitWidth", b)) {
        if (b == 0) {
            DkPrintWarning("Field " + Quoted(f.name) + " of " + where + " has no mask: its bitWidth is 0.");
            return;
        }
        lsb = a;
        msb = uint64_t{a} + b - 1;
    } else if (DbuSvdReadNumber(node, "lsb", a) && DbuSvdReadNumber(node, "msb", b)) {
        lsb = a;
        msb = b;
    } else if (node.GetValue("bitRange", range)) {
        if (!ReadBitRange(range, b, a)) {
            DkPrintWarning("Field " + Quoted(f.name) + " of " + where + " has no mask: its bitRange " +
                           Quoted(range) + " cannot be read.");
            return;
        }
        lsb = a;
        msb = b;
    } else {
        return;
    }
    // Bits run from lsb up to msb, all within a 32-bit register.
    if (msb < lsb || msb > 31) {
        DkPrintWarning("Field " + Quoted(f.name) + " of " + where + " has no mask: its bits " +
                       std::to_string(msb) + " to " + std::to_string(lsb) + " are not within 31 to 0.");
        return;
    }
    f.maskGiven = true;
    f.mask = static_cast<uint32_t>(((uint64_t{1} << (msb + 1)) - 1) & ~((uint64_t{1} << lsb) - 1));
}

void DbuSvdReader::Impl::CheckItems(uint64_t more) const {
    if (items + more > kMaxItems)
        throw BadFile("it describes more than " + std::to_string(kMaxItems) + " registers and fields.");
}

void DbuSvdReader::Impl::CheckMadeNames(uint64_t more) const {
    if (madeNameBytes + more > kMaxArrayNameBytes)
        throw BadFile("its register arrays and renamed registers make more than " + std::to_string(kMaxArrayNameBytes) +
                      " bytes of names.");
}

// A copy shares the texts and the fields of the register it copies.
DbuSvdRegister& DbuSvdReader::Impl::AddRegister(DbuSvdPeripheral& p, const DbuSvdRegister& from) {
    const uint64_t count = 1 + uint64_t{from.fields->size()};
    CheckItems(count);
    items += static_cast<uint32_t>(count);
    DbuSvdRegister& r = p.registers.emplace_back(from);
    r.peripheral = &p;
    registers.emplace(r.name, &r);
    return r;
}

void DbuSvdReader::Impl::AddArray(DbuSvdPeripheral& p, const DbuSvdRegister& array) {
    const std::string what = "Register array " + Quoted(array.name) + " of peripheral " + Quoted(p.name);
    const std::string& list = array.dimIndex;
    // The elements are counted, and their names measured, before one is
    // made: a file is refused before it has grown, not after.
    enum { kRange, kList, kCount } kind = kCount;
    uint32_t first = 0, last = 0;
    uint64_t count = 0, indexBytes = 0;
    if (list.find('-') != std::string::npos) {
        kind = kRange;
        if (!ReadRange(list, first, last) || last < first || last - first >= kMaxDimElements) {
            DkPrintWarning(what + " is left out: its dimIndex " + Quoted(list) + " is not a range of at most " +
                           std::to_string(kMaxDimElements) + " numbers.");
            return;
        }
        count = uint64_t{last} - first + 1;
        for (uint64_t i = first; i <= last; ++i) indexBytes += std::to_string(i).size();
    } else if (!list.empty()) {
        kind = kList;
        ForEachPiece(list, [&](size_t, size_t length) {
            ++count;
            indexBytes += length;
        });
        if (count > kMaxDimElements) {
            DkPrintWarning(what + " is left out: its dimIndex lists " + std::to_string(count) + " names, more than " +
                           std::to_string(kMaxDimElements) + ".");
            return;
        }
    } else {
        if (array.dim > kMaxDimElements) {
            DkPrintWarning(what + " is left out: its dim " + std::to_string(array.dim) + " is above " +
                           std::to_string(kMaxDimElements) + ".");
            return;
        }
        first = 0;
        count = array.dim;
        for (uint64_t i = 0; i < count; ++i) indexBytes += std::to_string(i).size();
    }
    CheckItems(count * (1 + uint64_t{array.fields->size()}));
    // A name without "%s" is the template's own for every element; one with
    // it is made anew for each, at most this long.
    auto madeBytes = [&](const std::string& text, uint64_t placeholders) -> uint64_t {
        return placeholders ? count * text.size() + placeholders * indexBytes : 0;
    };
    const uint64_t nameHoles = Placeholders(array.name), displayHoles = Placeholders(array.displayName);
    const uint64_t made = madeBytes(array.name, nameHoles) + madeBytes(array.displayName, displayHoles);
    CheckMadeNames(made);
    madeNameBytes += made;

    uint32_t offset = array.addressOffset;
    auto add = [&](const std::string& index) {
        DbuSvdRegister element = array;
        // An element is no array: it keeps no list of its own.
        element.dimIndex = DbuSvdText();
        if (nameHoles) {
            std::string name = array.name;
            GeReplaceAll("%s", index, name);
            element.name = DbuSvdText(std::move(name));
        }
        if (displayHoles) {
            std::string displayName = array.displayName;
            GeReplaceAll("%s", index, displayName);
            element.displayName = DbuSvdText(std::move(displayName));
        }
        element.addressOffset = offset;
        AddRegister(p, element);
        offset += array.dimIncrement;
    };
    if (kind == kList)
        ForEachPiece(list, [&](size_t at, size_t length) { add(list.substr(at, length)); });
    else
        for (uint64_t i = first; i < first + count; ++i) add(std::to_string(i));
}

void DbuSvdReader::Impl::Link() {
    for (DbuSvdPeripheral& p : device->peripherals) {
        if (!p.derivedFrom.empty()) {
            auto it = peripherals.find(p.derivedFrom);
            if (it != peripherals.end()) p.base = it->second;
        }
        const DbuSvdFields* last = nullptr;
        for (DbuSvdRegister& r : p.registers) {
            if (!r.derivedFrom.empty()) {
                auto it = registers.find(r.derivedFrom.str());
                if (it != registers.end()) r.base = it->second;
            }
            // The elements of an array share their fields.
            if (r.fields.get() == last) continue;
            last = r.fields.get();
            for (DbuSvdField& f : *r.fields) {
                if (f.derivedFrom.empty()) continue;
                auto it = fields.find(f.derivedFrom);
                if (it != fields.end()) f.base = it->second;
            }
        }
    }
}

void DbuSvdReader::Impl::Inherit() {
    const DbuSvdDevice& d = *device;
    std::unordered_map<const DbuSvdPeripheral*, int> peripheralState;
    for (DbuSvdPeripheral& start : device->peripherals) {
        ResolveChain(&start, peripheralState, "peripheral", [&](DbuSvdPeripheral& p) {
            bool sizeGiven = d.sizeGiven, resetGiven = d.resetValueGiven;
            uint32_t size = d.size, reset = d.resetValue;
            if (p.base) {
                sizeGiven = p.base->flags & DbuSvdPeripheral::kSizeGiven;
                resetGiven = p.base->flags & DbuSvdPeripheral::kResetValueGiven;
                size = p.base->size;
                reset = p.base->resetValue;
            }
            if (!(p.flags & DbuSvdPeripheral::kSizeGiven) && sizeGiven) {
                p.size = size;
                p.flags |= DbuSvdPeripheral::kSizeGiven;
            }
            if (!(p.flags & DbuSvdPeripheral::kResetValueGiven) && resetGiven) {
                p.resetValue = reset;
                p.flags |= DbuSvdPeripheral::kResetValueGiven;
            }
            if (p.base) {
                uint64_t count = 0;
                for (const DbuSvdRegister& r : p.base->registers) count += 1 + uint64_t{r.fields->size()};
                CheckItems(count);
                for (const DbuSvdRegister& r : p.base->registers) AddRegister(p, r);
            }
        });
    }

    std::unordered_map<const DbuSvdRegister*, int> registerState;
    std::unordered_map<const DbuSvdField*, int> fieldState;
    for (DbuSvdPeripheral& p : device->peripherals) {
        for (DbuSvdRegister& start : p.registers) {
            ResolveChain(&start, registerState, "register", [](DbuSvdRegister& r) {
                if (r.base) {
                    if (!r.sizeGiven && r.base->sizeGiven) r.size = r.base->size, r.sizeGiven = true;
                    if (!r.resetValueGiven && r.base->resetValueGiven)
                        r.resetValue = r.base->resetValue, r.resetValueGiven = true;
                }
                const DbuSvdPeripheral& owner = *r.peripheral;
                if (!r.sizeGiven && (owner.flags & DbuSvdPeripheral::kSizeGiven))
                    r.size = owner.size, r.sizeGiven = true;
                if (!r.resetValueGiven && (owner.flags & DbuSvdPeripheral::kResetValueGiven))
                    r.resetValue = owner.resetValue, r.resetValueGiven = true;
            });
            for (DbuSvdField& f : *start.fields)
                ResolveChain(&f, fieldState, "field", [](DbuSvdField& field) {
                    if (!field.maskGiven && field.base && field.base->maskGiven)
                        field.mask = field.base->mask, field.maskGiven = true;
                });
        }
    }

    // Sorted by name, the registers of one name stand together.
    std::vector<std::pair<const std::string*, DbuSvdPeripheral*>> names;
    for (DbuSvdPeripheral& p : device->peripherals)
        for (const DbuSvdRegister& r : p.registers) names.emplace_back(&r.name.str(), &p);
    std::sort(names.begin(), names.end(), [](const auto& a, const auto& b) { return TextBefore(a.first, b.first); });
    for (size_t i = 0; i < names.size();) {
        size_t end = i + 1;
        while (end < names.size() && !TextBefore(names[i].first, names[end].first)) ++end;
        if (end - i > 1)
            for (size_t k = i; k < end; ++k) names[k].second->hasDuplicateRegisterNames = true;
        i = end;
    }
}

namespace {
// Whether two registers of the peripheral share a name.
bool HasDuplicateNames(const DbuSvdPeripheral& p) {
    std::vector<const std::string*> names;
    for (const DbuSvdRegister& r : p.registers) names.push_back(&r.name.str());
    std::sort(names.begin(), names.end(), TextBefore);
    for (size_t i = 1; i < names.size(); ++i)
        if (!TextBefore(names[i - 1], names[i])) return true;
    return false;
}
}  // namespace

void DbuSvdReader::Impl::RenameDuplicates() {
    for (DbuSvdPeripheral& p : device->peripherals) {
        if (!HasDuplicateNames(p)) continue;
        // Each register renames the later ones that share its name; the
        // names are indexed so that a large array costs no quadratic scan.
        std::vector<DbuSvdRegister*> order;
        std::map<DbuSvdText, std::set<size_t>, TextLess> byName;
        for (DbuSvdRegister& r : p.registers) {
            byName[r.name].insert(order.size());
            order.push_back(&r);
        }
        for (size_t i = 0; i < order.size(); ++i) {
            const DbuSvdText name = order[i]->name;
            std::set<size_t>& same = byName[name];
            std::vector<size_t> later(same.upper_bound(i), same.end());
            same.erase(same.upper_bound(i), same.end());
            int counter = 0;
            for (size_t j : later) {
                DbuSvdRegister& r = *order[j];
                DkPrintInfo("Register '" + r.name.str() + "' is not unique within peripheral '" + p.name + "'.");
                if (r.displayName.empty()) r.displayName = r.name;
                std::string renamed = r.name.str() + "_conflict" + std::to_string(++counter);
                // The copies of one name are as many as the file allows
                // items; their new names are not shared.
                CheckMadeNames(renamed.size());
                madeNameBytes += renamed.size();
                r.name = DbuSvdText(std::move(renamed));
                byName[r.name].insert(j);
            }
        }
    }
}

void DbuSvdReader::Impl::Flatten() {
    for (const DbuSvdPeripheral& p : device->peripherals)
        for (const DbuSvdRegister& r : p.registers) {
            flatRegisters.push_back(&r);
            for (const DbuSvdField& f : *r.fields) flatFields.emplace_back(&r, &f);
        }
}

DbuSvdReader& DbuSvdReader::Instance() {
    static DbuSvdReader reader;
    return reader;
}

DbuSvdReader::DbuSvdReader() : impl_(std::make_unique<Impl>()) {}
DbuSvdReader::~DbuSvdReader() = default;

void DbuSvdReader::SetFileName(const std::string& name) {
    impl_->fileFlag = true;
    impl_->fileName = name;
}

bool DbuSvdReader::IsEnabled() const { return impl_->fileFlag; }
std::string DbuSvdReader::GetLoadedFile() const { return impl_->loadedFile; }

bool DbuSvdReader::IsSvdFile() const {
    const std::string path = DbuDdfGetSfrIncludePath();
    if (path.empty()) return false;
    const std::string tail = path.substr(path.size() < 4 ? 0 : path.size() - 4);
    return GeCompareNoCase(tail, ".ddf") != 0 && GeCompareNoCase(tail, ".sfr") != 0;
}

bool DbuSvdReader::Load() { return impl_->Load(DbuDdfGetSfrIncludePath()); }

uint32_t DbuSvdReader::GetItemCount(bool withFields) const {
    return static_cast<uint32_t>(impl_->flatRegisters.size() + (withFields ? impl_->flatFields.size() : 0));
}

bool DbuSvdReader::GetItem(uint32_t index, DbuSvdItem& item, bool withFields) const {
    const auto& regs = impl_->flatRegisters;
    const DbuSvdRegister* r = nullptr;
    const DbuSvdField* f = nullptr;
    if (index < regs.size())
        r = regs[index];
    else if (withFields && index - regs.size() < impl_->flatFields.size())
        std::tie(r, f) = impl_->flatFields[index - regs.size()];
    else
        return false;
    const DbuSvdPeripheral& p = *r->peripheral;
    const std::string prefix = p.hasDuplicateRegisterNames ? p.name + "_" : std::string();
    item = DbuSvdItem();
    item.peripheralName = p.name;
    item.address = p.baseAddress + r->addressOffset;
    item.size = r->size / impl_->device->addressUnitBits;
    if (f) {
        item.fullName = prefix + r->name.str() + "." + f->name;
        item.displayName = f->name;
        item.maskGiven = f->maskGiven;
        item.mask = f->mask;
    } else {
        item.fullName = prefix + r->name.str();
        item.displayName = r->displayName;
        item.resetValueGiven = r->resetValueGiven;
        item.resetValue = r->resetValue;
    }
    return true;
}

uint32_t DbuSvdReader::GetInterruptCount() const { return static_cast<uint32_t>(impl_->interrupts.size()); }

std::string DbuSvdReader::GetInterruptText(uint32_t index) const {
    if (index >= impl_->interrupts.size()) return std::string();
    const DbuSvdInterrupt& i = impl_->interrupts[index];
    char value[16];
    std::snprintf(value, sizeof value, " 0x%02X", i.value);
    return i.name + value;
}

const DbuSvdDevice& DbuSvdReader::Device() const { return *impl_->device; }
