// Reader of SDCC programs: the .cdb debug records, the .ihx image and our
// own .rtm run-time model file.
#include "platform/kernel/debug_file.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string_view>
#include <unordered_map>

#include "kernel_abi/dk_abi_data.h"
#include "kernel_abi/dk_abi_text.h"
#include "platform/kernel/substitute_kernel.h"

namespace vkernel {

namespace {
// Compares lines with addresses, both ways, for the sorted lookups.
struct AddressOrder {
    // The standard lower_bound hands its predicate the element first and the address second,
    // upper_bound the other way round, and equal_range needs both. Both overloads order by address
    // alone, so they fit just those ranges that are already sorted by address.
    bool operator()(const vkernel::KLine* l, uint64_t a) const { return l->address < a; }
    bool operator()(uint64_t a, const vkernel::KLine* l) const { return a < l->address; }
};

// The C line records by address, in record order on ties.
std::vector<const KLine*> CodeLinesByAddress(const std::vector<KLine>& lines) {
    std::vector<const KLine*> out;
    // The result points into the given vector, so it goes stale once a line is added to it.
    // FinishSymbols builds its own copy after the link records are read, and Index builds another
    // one for the queries.
    for (const KLine& l : lines)
        if (!l.assembler) out.push_back(&l);
    // The sort must be stable: GroupOwner tells the later record from the earlier one at the same
    // address by their order here.
    std::stable_sort(out.begin(), out.end(), [](const KLine* a, const KLine* b) { return a->address < b->address; });
    return out;
}
}  // namespace

namespace {

using Sv = std::string_view;

// A problem quotes the file's own text, and the host prints it: its control
// characters are shown, not sent to the terminal.
std::string Problem(const std::string& text) { return DkVisibleText(text); }

Sv Trim(Sv s) {
    size_t a = 0, b = s.size();
    while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
    return s.substr(a, b - a);
}

// Views into s: the records are split in place, never copied.
std::vector<Sv> Split(Sv s, char sep) {
    // The result has at least one part, even for an empty text, so callers may use back()
    // unchecked. Two separators in a row give an empty part: "a,,b" splits into "a", "" and "b".
    std::vector<Sv> parts;
    size_t start = 0;
    for (;;) {
        size_t at = s.find(sep, start);
        parts.push_back(s.substr(start, at == Sv::npos ? Sv::npos : at - start));
        if (at == Sv::npos) return parts;
        start = at + 1;
    }
}

// Whole-text numbers only: "12", "0x1F" (or plain hex when base is 16).
bool ParseNumber(Sv text, int base, uint64_t& out) {
    Sv t = Trim(text);
    // Base 0 lets the text choose: "0x1F" is read as hexadecimal 31 and "12" as decimal 12. With
    // base 16 given, a "0x" prefix is refused, because 'x' is not a digit.
    if (base == 0 && t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
        t = t.substr(2);
        base = 16;
    }
    if (base == 0) base = 10;
    // Sixteen digits are the most that fit whatever the base: sixteen hexadecimal digits fill 64
    // bits exactly, so the multiplication below cannot overflow. The output is written on success
    // only.
    if (t.empty() || t.size() > 16) return false;
    uint64_t value = 0;
    for (char c : t) {
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return false;
        if (d >= base) return false;
        value = value * base + d;
    }
    out = value;
    return true;
}

bool ParseInt(Sv text, int& out) {
    uint64_t v;
    // ParseNumber knows no sign, so a negative text fails here. The upper limit keeps the cast to
    // int exact.
    if (!ParseNumber(text, 10, v) || v > 0x7FFFFFFF) return false;
    out = static_cast<int>(v);
    return true;
}

bool ParseSignedInt(Sv text, int& out) {
    // The minus must be the very first character; with a blank before it the text goes to
    // ParseInt, which refuses the sign. Since ParseInt stops at 0x7FFFFFFF, negating its result
    // cannot overflow.
    if (!text.empty() && text[0] == '-') {
        if (!ParseInt(text.substr(1), out)) return false;
        out = -out;
        return true;
    }
    return ParseInt(text, out);
}

// No object of an 8051 program comes near this; larger sizes in a debug
// record are malformed and would overflow the size arithmetic.
constexpr int64_t kLargestType = 0x1000000;

std::string Shorten(Sv line) { return line.size() > 80 ? std::string(line.substr(0, 77)) + "..." : std::string(line); }

// The zone of an SDCC address space; -1 when the space has no memory.
int ZoneOfSpace(char space) {
    // FinishSymbols asks this for variables outside the spaces 'R' and 'J', which it places
    // itself. On -1 it drops the symbol's location, so a letter left out here makes its variables
    // unreadable rather than misplaced.
    switch (space) {
        case 'A':
        case 'F':
        case 'P':
            return kZoneXdata;
        case 'B':
        case 'E':
        case 'G':
        case 'H':
        case 'R':
            return kZoneIdata;
        case 'C':
        case 'D':
            return kZoneCode;
        case 'I':
            return kZoneSfr;
        default:
            return -1;
    }
}

// substr clamps its length, so a text shorter than the prefix compares unequal without a length
// check.
bool StartsWith(Sv s, Sv prefix) { return s.substr(0, prefix.size()) == prefix; }

// "1_0" and "1" name the same level for matching link records.
std::string LevelOnly(const std::string& level) { return level.substr(0, level.find('_')); }

}  // namespace

int KSymbol::StorageSize() const {
    if (!hasLocation) return 0;
    // A function's end is the address of its last byte, hence the plus one: 0x100 to 0x10F gives
    // 16. Without an end, or with one below the start, the function counts as one byte.
    if (kind == kDkFunctionSymbol) return hasEnd && end >= address ? static_cast<int>(end - address + 1) : 1;
    if (bit >= 0) return 1;
    // A variable whose type is missing or has no size still occupies one byte, so a symbol with a
    // location is never reported as empty.
    return type && type->size > 0 ? type->size : 1;
}

// A name part split from "S$name$level$block" or its link-record form.
struct NameParts {
    char scope = 0;
    std::string owner;  // module (F) or function scope (L)
    std::string name;
    std::string level;
    int block = 0;
};

namespace {
bool SplitName(Sv text, NameParts& out, std::string& problem) {
    // "Fmain$count$0_0$0" gives scope 'F', owner "main", name "count", level "0_0" and block 0.
    // The owner is whatever follows the scope letter in the first part, so it is empty for "G". On
    // failure the output may be partly filled and must be dropped.
    std::vector<Sv> parts = Split(text, '$');
    if (parts.size() != 4 || parts[0].empty() || parts[1].empty()) {
        problem = "bad symbol name";
        return false;
    }
    out.scope = parts[0][0];
    out.owner = std::string(parts[0].substr(1));
    out.name = std::string(parts[1]);
    out.level = std::string(parts[2]);
    if (out.scope != 'G' && out.scope != 'F' && out.scope != 'L' && out.scope != 'S') {
        problem = std::string("unknown scope '") + out.scope + "'";
        return false;
    }
    if ((out.scope == 'F' || out.scope == 'L') && out.owner.empty()) {
        problem = "scope without its module or function";
        return false;
    }
    if (out.level.empty() || !ParseInt(parts[3], out.block)) {
        problem = "bad level or block";
        return false;
    }
    return true;
}
}  // namespace

// Clear also enters the built-in types, so type names can be resolved before any program has been
// loaded.
DebugFile::DebugFile() { Clear(); }

// Symbols and types refer to each other by address, and the handle sets hold those addresses too,
// so all of them are emptied together. Pointers that callers kept from an earlier load are invalid
// after this.
void DebugFile::Clear() {
    loaded_ = false;
    path_.clear();
    attributes_.clear();
    symbols_.clear();
    byName_.clear();
    byLocal_.clear();
    symbolHandles_.clear();
    typeHandles_.clear();
    order_.clear();
    types_.clear();
    builtins_.clear();
    structs_.clear();
    lines_.clear();
    // The function and line indexes are not emptied here and still point at the old records.
    // Marking them stale is what protects the lookups: each public query goes through Index,
    // directly or by way of FunctionAt, and that rebuilds them first.
    indexed_ = false;
    image_.clear();
    module_.clear();
    struct B {
        const char* name;
        int kind, size;
        bool isSigned;
        int scalarClass;
    };
    // The columns are name, kind, size in bytes, signedness and scalar class. The sizes are those
    // of the target, not of the host: int has 2 bytes and long has 4. BaseType and ParseTypeName
    // look types up by exactly these spellings.
    static const B kBuiltins[] = {
        {"char", kDkIntegerType, 1, true, 0},          {"signed char", kDkIntegerType, 1, true, 1},
        {"unsigned char", kDkIntegerType, 1, false, 2}, {"short", kDkIntegerType, 2, true, 3},
        {"unsigned short", kDkIntegerType, 2, false, 4}, {"int", kDkIntegerType, 2, true, 5},
        {"unsigned int", kDkIntegerType, 2, false, 6},  {"long", kDkIntegerType, 4, true, 7},
        {"unsigned long", kDkIntegerType, 4, false, 8}, {"long long", kDkIntegerType, 8, true, 9},
        {"unsigned long long", kDkIntegerType, 8, false, 10}, {"float", kDkFloatType, 4, true, 11},
        {"void", kDkVoidType, 0, false, 23},            {"__bit", kDkTargetType, 1, false, 13},
        {"__sbit", kDkTargetType, 1, false, 14},
    };
    for (const B& b : kBuiltins) {
        KType t;
        t.kind = b.kind;
        t.name = t.qualified = b.name;
        t.size = b.size;
        t.isSigned = b.isSigned;
        t.scalarClass = b.scalarClass;
        builtins_[b.name] = Intern(t);
    }
}

// Each call adds a new entry, even when an equal type exists. Types are compared by address
// elsewhere, so a caller that needs one object per type has to search first, as PointerTo does.
const KType* DebugFile::Intern(KType type) { return NewType(std::move(type)); }

// The result stays writable so that a structure known only by its tag can be completed later. Its
// address goes into the handle set and into other types, so the container must not move its
// elements when it grows.
KType* DebugFile::NewType(KType type) {
    types_.push_back(std::move(type));
    typeHandles_.insert(&types_.back());
    return &types_.back();
}

const KType* DebugFile::Builtin(const std::string& name) const {
    auto it = builtins_.find(name);
    return it == builtins_.end() ? nullptr : it->second;
}

// The handle is looked up as an address and not dereferenced, so a pointer of unknown origin may
// be passed. The same holds for IsSymbol.
bool DebugFile::IsType(const void* handle) const {
    return typeHandles_.count(handle) != 0;
}

bool DebugFile::IsSymbol(const void* handle) const {
    return symbolHandles_.count(handle) != 0;
}

const KType* DebugFile::PointerTo(const KType* target, char space) {
    // Each address space gives the pointer's size in bytes and the word that the qualified name
    // carries: a pointer in space 'X' to int has 2 bytes and the qualified name "int __xdata *",
    // while its plain name is "int *". An unknown space is treated as 'G', the 3-byte generic
    // pointer.
    static const std::map<char, std::pair<int, const char*>> kSpaces = {
        {'G', {3, ""}},         {'C', {2, " __code"}}, {'X', {2, " __xdata"}},
        {'D', {1, " __data"}},  {'I', {1, " __idata"}}, {'P', {1, " __pdata"}}};
    auto sp = kSpaces.find(space);
    if (sp == kSpaces.end()) sp = kSpaces.find('G');
    // An existing pointer to the same target object in the same space is returned, so repeated
    // requests give the same address.
    for (const KType& t : types_)
        if (t.kind == kDkPointerType && t.target == target && t.pointerSpace == sp->first) return &t;
    KType p;
    p.kind = kDkPointerType;
    p.target = target;
    p.pointerSpace = sp->first;
    p.size = sp->second.first;
    const std::string base = target ? target->name : "void";
    const std::string qbase = target ? target->qualified : "void";
    p.name = base + " *";
    p.qualified = qbase + sp->second.second + " *";
    // This table must have the same keys as the table of spaces above: at() throws for a space
    // that is listed there but not here.
    static const std::map<char, int> kClass = {{'D', 16}, {'I', 17}, {'P', 18}, {'X', 19}, {'C', 20}, {'G', 21}};
    p.scalarClass = kClass.at(sp->first);
    return Intern(p);
}

const KType* DebugFile::ArrayOf(const KType* element, int count) {
    KType a;
    a.kind = kDkArrayType;
    a.target = element;
    a.count = count;
    // The product is formed in 64 bits and then cut to the largest int, so a large count cannot
    // turn the size negative. Ten elements of 2 bytes give 20; an array without an element type
    // has size 0.
    const int64_t size = element ? int64_t{element->size} * count : 0;
    a.size = static_cast<int>(std::min<int64_t>(size, 0x7FFFFFFF));
    a.name = (element ? element->name : "?") + "[" + std::to_string(count) + "]";
    a.qualified = (element ? element->qualified : "?") + "[" + std::to_string(count) + "]";
    return Intern(a);
}

const KType* DebugFile::BaseType(Sv code, bool isSigned, int size, std::string& problem) {
    // The size outweighs the family where both are known: "SI" with 4 bytes becomes "long", and a
    // size of 1 gives "char" for each family. Size 0 means unknown, as behind a pointer, and then
    // the family decides: "SL" gives "long", while "SI" and "SS" give "int".
    auto integer = [&](const char* family) -> const KType* {
        std::string name;
        const std::string f = family;
        if (f == "char" || size == 1)
            name = "char";
        else if (f == "short" && size == 2)
            name = "short";
        else if (size == 2 || size <= 0)
            name = f == "long" ? "long" : "int";
        else if (size == 4)
            name = "long";
        else if (size == 8)
            name = "long long";
        else
            name = "int";
        if (!isSigned) name = "unsigned " + name;
        return Builtin(name);
    };
    if (code == "SC") return integer("char");
    if (code == "SS") return integer("short");
    if (code == "SI") return integer("int");
    if (code == "SL") return integer("long");
    if (code == "SF" || code == "SD") return Builtin("float");
    if (code == "SV") return Builtin("void");
    if (code == "SX") return Builtin("__sbit");
    if (StartsWith(code, "SB")) {
        // The text after "SB" is the first bit and the width: "SB6$3" starts at bit 6 and has 3
        // bits. When the size is unknown it is taken from the last bit used, here (6 + 3 + 7) / 8
        // = 2 bytes.
        std::vector<Sv> bits = Split(code.substr(2), '$');
        int offset = 0, width = 0;
        // SDCC writes its bit-sized temporaries as a field of no width.
        if (bits.size() == 2 && ParseInt(bits[0], offset) && ParseInt(bits[1], width) && offset == 0 && width == 0 &&
            size <= 1)
            return Builtin("__bit");
        // The single limits come before the sum: both numbers may be as large as an int allows,
        // and adding them unchecked could overflow.
        if (bits.size() != 2 || !ParseInt(bits[0], offset) || !ParseInt(bits[1], width) || width < 1 ||
            offset > 64 || width > 64 || offset + width > 64 || size > 8) {
            problem = "bad bit-field";
            return nullptr;
        }
        KType t;
        t.kind = kDkIntegerType;
        t.isSigned = isSigned;
        t.bitOffset = offset;
        t.bitWidth = width;
        t.size = size > 0 ? size : (offset + width + 7) / 8;
        // One bit at offset 0 in one byte gets the same scalar class as the built-in "__bit";
        // other fields get that of int or unsigned int, according to their sign.
        t.scalarClass = width == 1 && offset == 0 && size == 1 ? 13 : (isSigned ? 5 : 6);
        t.name = t.qualified = std::string(isSigned ? "int" : "unsigned int") + " : " + std::to_string(width);
        return Intern(t);
    }
    if (StartsWith(code, "ST") && code.size() > 2) {
        const std::string tag(code.substr(2));
        auto it = structs_.find(tag);
        if (it != structs_.end()) return it->second;
        // A structure may be named before its own record arrives, or inside it, as in a list node
        // that points to its own type. A type without members stands in for it under its tag, and
        // ParseStructRecord later fills in this same object, so pointers made meanwhile remain
        // good.
        KType s;
        s.kind = kDkStructType;
        s.tag = tag;
        s.name = s.qualified = "struct " + tag;
        s.size = size;
        KType* made = NewType(s);
        structs_[tag] = made;
        return made;
    }
    problem = "unknown type '" + std::string(code) + "'";
    return nullptr;
}

// "{2}DF,SI:U": the declared size, declarators from the outside in, and the
// base type with its sign.
const KType* DebugFile::ParseChain(Sv chain, std::string& problem) {
    if (chain.size() < 4 || chain[0] != '{') {
        problem = "bad type chain";
        return nullptr;
    }
    size_t close = chain.find('}');
    int size = 0;
    if (close == std::string::npos || !ParseInt(chain.substr(1, close - 1), size)) {
        problem = "bad type size";
        return nullptr;
    }
    // Split returns at least one part, and the last one is the base type; everything before it is
    // a declarator. A base without a ':' counts as signed.
    std::vector<Sv> parts = Split(chain.substr(close + 1), ',');
    Sv last = parts.back();
    bool isSigned = true;
    size_t colon = last.rfind(':');
    if (colon != std::string::npos) {
        const Sv sign = last.substr(colon + 1);
        if (sign != "S" && sign != "U") {
            problem = "bad sign";
            return nullptr;
        }
        isSigned = sign == "S";
        last = last.substr(0, colon);
    }
    parts.back() = last;
    // The base's own size: the declared size divided by the array counts,
    // unknown behind a pointer or function.
    int baseSize = size;
    // "{20}DA10d,SI:S" declares 20 bytes in an array of 10, which leaves 2 bytes for the base and
    // so makes it an int. A pointer or function sets the size to 0, and it stays 0 for the
    // declarators after it. The counts are checked here, before the base type is made.
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        const Sv d = parts[i];
        if (StartsWith(d, "DA")) {
            int n = 0;
            Sv digits = d.substr(2);
            if (!digits.empty() && digits.back() == 'd') digits.remove_suffix(1);
            if (!ParseInt(digits, n) || n <= 0) {
                problem = "bad array declarator";
                return nullptr;
            }
            baseSize = baseSize > 0 ? baseSize / n : 0;
        } else {
            baseSize = 0;
        }
    }
    const KType* type = BaseType(last, isSigned, baseSize, problem);
    if (!type) return nullptr;
    // The types are built from the inside out, because each needs its finished target: for
    // "DF,SI:U" first unsigned int, then the function that returns it. The last part is the base
    // and is skipped.
    for (size_t i = parts.size() - 1; i-- > 0;) {
        const Sv d = parts[i];
        if (StartsWith(d, "DA")) {
            Sv digits = d.substr(2);
            if (!digits.empty() && digits.back() == 'd') digits.remove_suffix(1);
            int n = 0;
            // The result can be ignored, since the first pass over the declarators has already
            // refused a count that does not parse or is not positive.
            ParseInt(digits, n);
            if (int64_t{type->size} * n > kLargestType) {
                problem = "array too large";
                return nullptr;
            }
            type = ArrayOf(type, n);
        } else if (d == "DF") {
            KType f;
            f.kind = kDkFunctionType;
            f.target = type;
            f.size = 0;
            f.name = type->name + " ()";
            f.qualified = type->qualified + " ()";
            type = Intern(f);
        } else if (d.size() == 2 && d[0] == 'D' && Sv("GCXDIP").find(d[1]) != Sv::npos) {
            type = PointerTo(type, d[1]);
        } else {
            problem = "unknown declarator '" + std::string(d) + "'";
            return nullptr;
        }
    }
    return type;
}

// "G$fib$0_0$0({2}DF,SI:U),C,0,0[,...]"
bool DebugFile::ParseSymbolRecord(Sv body, bool function, const std::string& module, KSymbol& out,
                                  std::string& problem) {
    size_t open = body.find('(');
    // The first ')' after the '(' ends the chain, as a type chain has no parentheses of its own.
    size_t close = open == std::string::npos ? std::string::npos : body.find(')', open);
    if (close == std::string::npos) {
        problem = "no type chain";
        return false;
    }
    NameParts n;
    if (!SplitName(body.substr(0, open), n, problem)) return false;
    if (n.scope == 'S') {
        problem = "member record outside a structure";
        return false;
    }
    const KType* type = ParseChain(body.substr(open + 1, close - open - 1), problem);
    if (!type) return false;
    Sv rest = body.substr(close + 1);
    Sv regs;
    // The register list is cut off before the fields are split, because it contains commas itself:
    // ",R,0,0,[r7,r6]" leaves ",R,0,0," for the fields. The empty part at its end does no harm, as
    // the fields are only required to be at least as many as wanted.
    size_t bracket = rest.find('[');
    if (bracket != std::string::npos) {
        size_t end = rest.find(']', bracket);
        if (end == std::string::npos) {
            problem = "unterminated register list";
            return false;
        }
        regs = rest.substr(bracket + 1, end - bracket - 1);
        rest = rest.substr(0, bracket);
    }
    std::vector<Sv> f = Split(rest, ',');
    // f[0] is empty (the text starts with a comma); then space, on stack,
    // stack offset, and for functions interrupt, its number, register bank.
    const size_t wanted = function ? 7 : 4;
    if (f.size() < wanted || !f[0].empty() || f[1].size() != 1 || !std::isupper(static_cast<unsigned char>(f[1][0]))) {
        problem = "bad fields after the type";
        return false;
    }
    int onStack = 0, offset = 0;
    if (!ParseInt(f[2], onStack) || !ParseSignedInt(f[3], offset)) {
        problem = "bad stack fields";
        return false;
    }
    // The output is reset first, so nothing of an earlier symbol remains in it. The checks further
    // down can still fail after it has been filled; ReadCdb merges the symbol only when the whole
    // record was accepted.
    out = KSymbol();
    out.scope = n.scope;
    out.name = n.name;
    out.level = n.level;
    out.block = n.block;
    out.type = type;
    out.space = f[1][0];
    out.onStack = onStack != 0;
    out.stackOffset = offset;
    // The kind follows from the type chain and not from the record letter, so a function described
    // by a plain 'S' record becomes a function symbol too. A later 'F' record for it then adds the
    // interrupt and register bank through Merge.
    out.kind = type->kind == kDkFunctionType ? kDkFunctionSymbol : kDkCVariableSymbol;
    out.module = module;
    if (n.scope == 'F') out.module = n.owner;
    if (n.scope == 'L') {
        // "module.function" (newer SDCC) or "function".
        size_t dot = n.owner.find('.');
        // "Lmain.fib" gives module "main" and function "fib"; "Lfib" gives function "fib" in the
        // module of the latest 'M' record.
        out.module = dot == std::string::npos ? module : n.owner.substr(0, dot);
        out.function = dot == std::string::npos ? n.owner : n.owner.substr(dot + 1);
    }
    if (function) {
        int isr = 0, number = 0, bank = 0;
        if (!ParseInt(f[4], isr) || !ParseInt(f[5], number) || !ParseInt(f[6], bank) || bank > 3) {
            problem = "bad function fields";
            return false;
        }
        out.interrupt = isr != 0;
        out.interruptNumber = number;
        out.registerBank = bank;
    }
    if (!regs.empty()) {
        for (Sv r : Split(regs, ',')) {
            int number = 0;
            // Only r0 to r7 exist in a bank. The order of the list is kept, because FinishSymbols
            // takes the address of the variable from the first entry.
            if (r.size() != 2 || (r[0] != 'r' && r[0] != 'R') || !ParseInt(r.substr(1), number) || number > 7) {
                problem = "bad register '" + std::string(r) + "'";
                return false;
            }
            out.registers.push_back(number);
        }
    }
    return true;
}

// "Fmodule$tag[({0}S:S$x$0_0$0({2}SI:S),Z,0,0)...]"
bool DebugFile::ParseStructRecord(Sv body, std::string& problem) {
    size_t open = body.find('[');
    if (open == std::string::npos || body.back() != ']') {
        problem = "bad structure record";
        return false;
    }
    std::vector<Sv> head = Split(body.substr(0, open), '$');
    if (head.size() != 2 || head[1].empty()) {
        problem = "bad structure name";
        return false;
    }
    // The members are collected apart from the type, so a record that fails halfway leaves an
    // existing structure as it was.
    std::vector<KMember> members;
    size_t pos = open + 1;
    while (pos < body.size() - 1) {
        if (body[pos] != '(' || pos + 1 >= body.size() || body[pos + 1] != '{') {
            problem = "bad structure member";
            return false;
        }
        size_t brace = body.find('}', pos);
        int offset = 0;
        if (brace == Sv::npos || !ParseInt(body.substr(pos + 2, brace - pos - 2), offset) ||
            offset > kLargestType) {
            problem = "bad member offset";
            return false;
        }
        // The member record ends at the ')' after its own type chain.
        size_t chainOpen = body.find('(', brace);
        // In "({0}S:S$x$0_0$0({2}SI:S),Z,0,0)" the first ')' closes the type chain and the next
        // one the member. A failed search passes npos on to the last position, so the single test
        // below covers all three and comes before the text is cut up.
        size_t chainClose = chainOpen == std::string::npos ? std::string::npos : body.find(')', chainOpen);
        size_t end = chainClose == std::string::npos ? std::string::npos : body.find(')', chainClose + 1);
        if (end == std::string::npos || body.compare(brace + 1, 2, "S:") != 0) {
            problem = "bad structure member";
            return false;
        }
        NameParts n;
        if (!SplitName(body.substr(brace + 3, chainOpen - brace - 3), n, problem)) return false;
        const KType* type = ParseChain(body.substr(chainOpen + 1, chainClose - chainOpen - 1), problem);
        if (!type) return false;
        members.push_back({n.name, offset, type});
        pos = end + 1;
    }
    const std::string tag(head[1]);
    KType* s;
    auto it = structs_.find(tag);
    // The existing object is filled in place and not replaced, because pointer, array and member
    // types may already hold its address. Structures are found by tag alone, so a later record
    // with the same tag overwrites the members.
    if (it != structs_.end()) {
        s = it->second;
    } else {
        KType t;
        t.kind = kDkStructType;
        t.tag = tag;
        s = NewType(t);
        structs_[tag] = s;
    }
    s->members = members;
    int64_t size = 0;
    // The record does not say whether it is a union. It is taken for one when there are at least
    // two members, all at offset 0 and none a bit-field, since bit-fields of an ordinary structure
    // share a byte offset as well.
    bool allAtZero = members.size() > 1;
    for (const KMember& m : members) {
        // The size is where the furthest member ends: 2 bytes at offset 0 and 1 byte at offset 2
        // give 3. For a union this is the largest member.
        size = std::max<int64_t>(size, int64_t{m.offset} + (m.type ? m.type->size : 0));
        if (m.offset != 0 || (m.type && m.type->bitWidth > 0)) allAtZero = false;
    }
    s->size = static_cast<int>(std::min<int64_t>(size, 0x7FFFFFFF));
    s->kind = allAtZero ? kDkUnionType : kDkStructType;
    s->name = s->qualified = std::string(allAtZero ? "union " : "struct ") + tag;
    return true;
}

KSymbol* DebugFile::Merge(const KSymbol& symbol, bool definition) {
    // Locals are looked up by function and name, which keeps common names such as "i" from being
    // searched through the whole program. The index by name holds locals too, hence the scope
    // check in the loop.
    const auto& index = symbol.scope == 'L' ? byLocal_ : byName_;
    auto named = index.find(symbol.scope == 'L' ? LocalKey(symbol.function, symbol.name) : symbol.name);
    if (named == index.end()) return AddSymbol(symbol);
    for (KSymbol* each : named->second) {
        KSymbol& s = *each;
        // Two records mean the same symbol only within one scope. A static must also agree in
        // module, and a local in module, function, level and block, since one function may declare
        // a name again in an inner block.
        if (s.scope != symbol.scope) continue;
        if (symbol.scope == 'F' && s.module != symbol.module) continue;
        if (symbol.scope == 'L' && (s.module != symbol.module || s.function != symbol.function ||
                                    s.level != symbol.level || s.block != symbol.block))
            continue;
        // Externals repeat a global in every module that names it; the
        // function record carries what the plain record lacks.
        if (definition) {
            s.module = symbol.module;
            s.interrupt = symbol.interrupt;
            s.interruptNumber = symbol.interruptNumber;
            s.registerBank = symbol.registerBank;
        }
        // The symbol entered first stays, with its type and space, and the new record is dropped
        // apart from the fields copied above. Its address thus stays the same for everything that
        // already refers to it.
        return &s;
    }
    return AddSymbol(symbol);
}

// The order list, both indexes and the handle set keep the address of the new element, so the
// symbol container must not move its elements. A local is entered in both indexes.
KSymbol* DebugFile::AddSymbol(const KSymbol& symbol) {
    symbols_.push_back(symbol);
    order_.push_back(&symbols_.back());
    byName_[symbols_.back().name].push_back(&symbols_.back());
    if (symbol.scope == 'L') byLocal_[LocalKey(symbol.function, symbol.name)].push_back(&symbols_.back());
    symbolHandles_.insert(&symbols_.back());
    indexed_ = false;
    return &symbols_.back();
}

KSymbol* DebugFile::AddExtraSymbol(const std::string& name, int zone, uint64_t value) {
    KSymbol s;
    s.name = s.qualified = name;
    s.scope = 'G';
    s.generated = false;
    s.hasLocation = true;
    s.address = value;
    // A negative zone means a plain constant, which keeps its number both as value and as address.
    // Otherwise the symbol is a label in code memory, or elsewhere a variable of one unsigned
    // byte. Load reads the model file after FinishSymbols has run, so name, zone and type have to
    // be complete here.
    if (zone < 0) {
        s.kind = kDkAsmConstantSymbol;
        s.zone = kZoneCode;
        s.hasValue = true;
        s.value = static_cast<int64_t>(value);
    } else {
        s.kind = zone == kZoneCode ? kDkAsmLabelSymbol : kDkAsmVariableSymbol;
        s.zone = zone;
        s.type = zone == kZoneCode ? nullptr : Builtin("unsigned char");
    }
    return AddSymbol(s);
}

// A link record's symbol. A local matches by level (its sub-level aside)
// and block, or as the only local of that name in its function.
KSymbol* DebugFile::FindByKey(char scope, const std::string& owner, const std::string& name,
                              const std::string& level, int block) {
    std::string module, function;
    if (scope == 'F') module = owner;
    if (scope == 'L') {
        size_t dot = owner.find('.');
        function = dot == std::string::npos ? owner : owner.substr(dot + 1);
        if (dot != std::string::npos) module = owner.substr(0, dot);
    }
    // Candidates from the right function that miss on level or block are counted. If just one was
    // seen it is taken; with two or more the link record would be ambiguous, and the answer is
    // null.
    KSymbol* only = nullptr;
    int matches = 0;
    const auto& index = scope == 'L' ? byLocal_ : byName_;
    auto named = index.find(scope == 'L' ? LocalKey(function, name) : name);
    if (named == index.end()) return nullptr;
    for (KSymbol* each : named->second) {
        KSymbol& s = *each;
        if (s.scope != scope) continue;
        if (scope == 'F' && s.module != module) continue;
        // A local key without a module matches the function in whichever module it is.
        if (scope == 'L' && (s.function != function || (!module.empty() && s.module != module))) continue;
        // Globals and statics are decided by scope, name and module; level and block count for
        // locals only.
        if (scope != 'L') return &s;
        if (s.level == level && s.block == block) return &s;
        if (LevelOnly(s.level) == LevelOnly(level) && s.block == block) return &s;
        only = &s;
        ++matches;
    }
    return matches == 1 ? only : nullptr;
}

// Link records: symbol addresses, function ends, C and assembler lines.
bool DebugFile::ParseLinkRecord(Sv body, std::string& problem) {
    // The address follows the last colon and is hexadecimal without a prefix.
    size_t colon = body.rfind(':');
    uint64_t address = 0;
    if (colon == std::string::npos || !ParseNumber(body.substr(colon + 1), 16, address)) {
        problem = "bad address";
        return false;
    }
    const Sv key = body.substr(0, colon);
    if (key.size() > 2 && (key[0] == 'A' || key[0] == 'C') && key[1] == '$') {
        std::vector<Sv> p = Split(key, '$');
        KLine line;
        line.assembler = key[0] == 'A';
        if (line.assembler ? p.size() != 3 : p.size() != 5) {
            problem = "bad line record";
            return false;
        }
        line.file = std::string(p[1]);
        if (line.file.empty() || !ParseInt(p[2], line.line) ||
            (!line.assembler && (p[3].empty() || !ParseInt(p[4], line.block)))) {
            problem = "bad line record";
            return false;
        }
        if (!line.assembler) line.level = std::string(p[3]);
        line.address = address;
        lines_.push_back(line);
        indexed_ = false;
        return true;
    }
    // An 'X' in front marks the end of a symbol. The rest is the same key as in the record of its
    // start, so both find the same symbol, in either order.
    const bool end = !key.empty() && key[0] == 'X';
    NameParts n;
    if (!SplitName(end ? key.substr(1) : key, n, problem)) return false;
    if (n.scope == 'S') {
        problem = "member in a link record";
        return false;
    }
    KSymbol* s = FindByKey(n.scope, n.owner, n.name, n.level, n.block);
    if (!s) return true;  // SDCC links some locals it never describes
    if (end) {
        s->hasEnd = true;
        s->end = address;
        return true;
    }
    s->hasLocation = true;
    s->address = address;
    return true;
}

void DebugFile::FinishSymbols() {
    // Finds the function that owns a local. A global function of that name is taken at once, a
    // static one only from the local's own module; null when neither exists.
    auto functionNamed = [&](const KSymbol& local) -> const KSymbol* {
        const KSymbol* statik = nullptr;
        auto named = byName_.find(local.function);
        if (named == byName_.end()) return statik;
        for (const KSymbol* each : named->second) {
            const KSymbol& s = *each;
            if (s.kind != kDkFunctionSymbol) continue;
            if (s.scope == 'G') return &s;
            if (s.scope == 'F' && s.module == local.module) statik = &s;
        }
        return statik;
    };
    // A function's line is its opening line: the lowest of the C lines at
    // its address (the linker may write them in any order), leaving out the
    // last lines of a function without an epilogue that ends there (a naked
    // one): those carry the blocks of that function's own code.
    const std::vector<const KLine*> byAddress = CodeLinesByAddress(lines_);
    // Records at first..last; none when last is below first (a bad end).
    auto within = [&](uint64_t first, uint64_t last) {
        // Both ends are inclusive: lower_bound finds the first record at or after the start,
        // upper_bound the first one beyond the end.
        auto from = std::lower_bound(byAddress.begin(), byAddress.end(), first, AddressOrder());
        auto to = last < first ? from : std::upper_bound(from, byAddress.end(), last, AddressOrder());
        return std::make_pair(from, to);
    };
    // Functions by their end address, for those whose end coincides with the start of the next
    // one. A function that ends where it starts is left out, as it has no earlier bytes from which
    // to collect blocks.
    std::unordered_map<uint64_t, std::vector<const KSymbol*>> endingAt;
    for (const KSymbol& s : symbols_)
        if (s.kind == kDkFunctionSymbol && s.hasLocation && s.hasEnd && s.end > s.address)
            endingAt[s.end].push_back(&s);
    auto lowest = [](auto first, auto last, const std::set<std::pair<std::string, int>>& leaveOut) {
        // The comparison is strict, so of equal lines the first in record order is kept. Null when
        // the range is empty or all of it is left out.
        const KLine* opening = nullptr;
        for (; first != last; ++first)
            if (!leaveOut.count({(*first)->file, (*first)->block}) && (!opening || (*first)->line < opening->line))
                opening = *first;
        return opening;
    };
    auto openingLine = [&](const KSymbol& f) -> const KLine* {
        const auto [first, last] = within(f.address, f.address);
        std::set<std::pair<std::string, int>> earlier;  // file and block of the function ending here
        if (auto ending = endingAt.find(f.address); ending != endingAt.end())
            for (const KSymbol* p : ending->second) {
                // The entry listed here ends at this function's start and began before it, so the
                // start is at least 1 and subtracting one cannot wrap around.
                auto [from, to] = within(p->address, f.address - 1);
                for (; from != to; ++from) earlier.emplace((*from)->file, (*from)->block);
            }
        // If leaving out the earlier function's blocks leaves nothing, the lowest line at the
        // entry is used after all: a doubtful line serves better than none.
        if (const KLine* own = lowest(first, last, earlier)) return own;
        if (const KLine* any = lowest(first, last, {})) return any;
        // No record at the entry: a one-line function's record is held only
        // where its code ends, the linker keeping each record name once.
        const auto [from, to] = within(f.address, f.hasEnd ? f.end : f.address);
        return lowest(from, to, {});
    };
    // Functions get their qualified names and register banks settled before the second loop, which
    // copies them to the locals. One loop would not do, since a local may stand before its
    // function in the list.
    for (KSymbol& s : symbols_) {
        if (s.kind == kDkAsmLabelSymbol || s.kind == kDkAsmVariableSymbol || s.kind == kDkAsmConstantSymbol) continue;
        s.qualified = s.scope == 'F' ? s.module + "::" + s.name : s.name;
        s.generated = StartsWith(s.name, "__xinit_") || StartsWith(s.name, "sloc");
        if (s.kind == kDkFunctionSymbol) {
            s.zone = kZoneCode;
            if (const KLine* opening = s.hasLocation ? openingLine(s) : nullptr) {
                s.line = opening->line;
                s.file = opening->file;
            }
        } else if (s.space == 'R') {
            // A variable held in registers has no link address of its own. Its place depends on
            // the bank of its function, so a local gets it in the second loop.
            s.hasLocation = false;
            s.zone = kZoneIdata;
        } else if (s.space == 'J') {
            if (s.hasLocation) {
                // Here the address counts bits. Below 0x80 they lie in internal memory from byte
                // 0x20 on: bit 0x0A is bit 2 of byte 0x21. From 0x80 on they belong to the special
                // function register at the address with the low three bits cleared: 0x97 is bit 7
                // of 0x90.
                const uint64_t bit = s.address;
                s.bit = static_cast<int>(bit & 7);
                s.zone = bit >= 0x80 ? kZoneSfr : kZoneIdata;
                s.address = bit >= 0x80 ? (bit & 0xF8) : 0x20 + bit / 8;
            }
        } else {
            const int zone = ZoneOfSpace(s.space);
            if (zone < 0) s.hasLocation = false;
            s.zone = zone < 0 ? kZoneCode : zone;
        }
    }
    for (KSymbol& s : symbols_) {
        if (s.scope != 'L') continue;
        const KSymbol* f = functionNamed(s);
        // Without a known function the plain name from the record is used, so a local always has a
        // qualified name in the form "fib::n".
        const std::string owner = f ? f->qualified : s.function;
        s.qualified = owner + "::" + s.name;
        if (f) s.registerBank = f->registerBank;
        if (s.space == 'R' && !s.registers.empty()) {
            s.hasLocation = true;
            s.zone = kZoneIdata;
            // Each bank has eight bytes from address 0 on: r7 in bank 1 is at 1 * 8 + 7 = 15. For
            // a variable in several registers this is the address of the first one listed.
            s.address = static_cast<uint64_t>(s.registerBank * 8 + s.registers[0]);
        }
    }
}

void DebugFile::ReadCdb(const std::string& text, const std::string& name, LoadReport& report) {
    int number = 0;
    // The stored lines are views into the text, so they are valid only while this call runs. The
    // line number is kept with each for the problem messages.
    std::vector<std::pair<int, Sv>> links;
    auto bad = [&](int at, const std::string& what, Sv l) {
        report.problems.push_back(Problem(name + ":" + std::to_string(at) + ": " + what + ": " + Shorten(l)));
    };
    const Sv all(text);
    for (size_t at = 0; at < all.size();) {
        size_t eol = all.find('\n', at);
        if (eol == Sv::npos) eol = all.size();
        Sv line = all.substr(at, eol - at);
        at = eol + 1;
        ++number;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (Trim(line).empty()) continue;
        // The shortest record is a letter, a colon and one character, so the body is not empty in
        // the parsers below.
        if (line.size() < 3 || line[1] != ':') {
            bad(number, "not a debug record", line);
            continue;
        }
        const Sv body = line.substr(2);
        std::string problem;
        bool ok = true;
        switch (line[0]) {
            case 'M':
                // The name applies to the symbol records that follow, up to the next 'M' record,
                // so the order of the records in the file matters.
                module_ = std::string(Trim(body));
                ok = !module_.empty();
                if (!ok) problem = "module without a name";
                break;
            case 'F':
            case 'S': {
                KSymbol s;
                ok = ParseSymbolRecord(body, line[0] == 'F', module_, s, problem);
                if (ok) Merge(s, line[0] == 'F');
                break;
            }
            case 'T':
                ok = ParseStructRecord(body, problem);
                break;
            case 'L':
                // Addresses are matched, and counted, once every symbol is known.
                links.emplace_back(number, line);
                continue;
            default:
                ok = false;
                problem = std::string("unknown record type '") + line[0] + "'";
        }
        if (ok)
            ++report.records;
        else
            bad(number, problem, line);
    }
    for (const auto& l : links) {
        std::string problem;
        if (ParseLinkRecord(l.second.substr(2), problem))
            ++report.records;
        else
            bad(l.first, problem, l.second);
    }
    // This must come last: opening lines, bit addresses and register locations are worked out from
    // the addresses that the link records have just set.
    FinishSymbols();
}

void DebugFile::ReadHex(const std::string& text, const std::string& name, LoadReport& report) {
    std::istringstream in(text);
    std::string line;
    int number = 0;
    uint32_t base = 0;
    bool ended = false;
    // Chunks are gathered here and handed to the image at the very end, so a file that fails at
    // its last record leaves no partial program behind.
    std::vector<KImageChunk> image;
    // The first damage refuses the whole image.
    auto bad = [&](const std::string& what, const std::string& l) {
        const std::string problem = Problem(name + ":" + std::to_string(number) + ": " + what + ": " + Shorten(l));
        report.problems.push_back(problem);
        report.imageProblems.push_back(problem);
    };
    while (std::getline(in, line)) {
        ++number;
        line = std::string(Trim(line));
        if (line.empty()) continue;
        if (ended) return bad("data after the end record", line);
        // A record is a colon and pairs of digits, so its length is odd. The shortest has five
        // bytes, namely count, two of address, type and checksum, which makes 11 characters.
        if (line[0] != ':' || line.size() < 11 || line.size() % 2 == 0) return bad("not a HEX record", line);
        std::vector<uint8_t> bytes;
        for (size_t i = 1; i + 1 < line.size(); i += 2) {
            if (!std::isxdigit(static_cast<unsigned char>(line[i])) ||
                !std::isxdigit(static_cast<unsigned char>(line[i + 1])))
                return bad("bad HEX digits", line);
            uint64_t v = 0;
            ParseNumber(line.substr(i, 2), 16, v);
            bytes.push_back(static_cast<uint8_t>(v));
        }
        // The first byte counts only the data; the other five bytes are the count itself, the
        // address, the type and the checksum.
        if (bytes.size() != static_cast<size_t>(bytes[0]) + 5) return bad("bad HEX record length", line);
        // The checksum byte is chosen so that all bytes add up to 0 modulo 256. For
        // ":03000000020006F5" the bytes before it add up to 0x0B, and 0x0B + 0xF5 = 0x100.
        uint8_t sum = 0;
        for (uint8_t b : bytes) sum = static_cast<uint8_t>(sum + b);
        if (sum != 0) return bad("bad HEX checksum", line);
        const uint8_t count = bytes[0];
        const uint32_t offset = (bytes[1] << 8) | bytes[2];
        // The two bytes are read only when the count promises them: with less data the second one
        // would lie beyond the record.
        const uint32_t field = count >= 2 ? (bytes[4] << 8) | bytes[5] : 0;
        switch (bytes[3]) {
            case 0:
                // A record without data is valid and loads nothing.
                if (count == 0) break;
                // The sum is widened to 64 bits because it can exceed 32. A record whose last byte
                // is at 0xFFFFFFFF is still accepted.
                if (uint64_t{base} + offset + count > 0x100000000) return bad("data beyond 4 GB", line);
                image.push_back({base + offset, std::vector<uint8_t>(bytes.begin() + 4, bytes.end() - 1), number});
                break;
            case 1:
                if (count != 0) return bad("bad end record", line);
                ended = true;
                break;
            case 2:
            case 4:
                if (count != 2) return bad("bad extended address record", line);
                // Type 2 gives a segment, counted in 16 bytes, and type 4 the upper half of the
                // address: 0x1000 in the first and 0x0001 in the second both set the base to
                // 0x10000. The base holds until the next such record.
                base = bytes[3] == 2 ? field << 4 : field << 16;
                break;
            case 3:
            case 5:
                // Start addresses are checked for their length and otherwise ignored.
                if (count != 4) return bad("bad start address record", line);
                break;
            default:
                return bad("unknown HEX record type", line);
        }
    }
    if (!ended) {
        // The problem is reported for the line after the last one, where the end record was
        // expected.
        number += 1;
        return bad("no end record", "the file is cut short");
    }
    for (KImageChunk& chunk : image) image_.push_back(std::move(chunk));
}

void DebugFile::ReadModel(const std::string& text, const std::string& name, LoadReport& report) {
    std::istringstream in(text);
    std::string line, section;
    int number = 0;
    auto bad = [&](const std::string& what, const std::string& l) {
        report.problems.push_back(Problem(name + ":" + std::to_string(number) + ": " + what + ": " + Shorten(l)));
    };
    static const std::map<std::string, int> kZones = {
        {"IDATA", kZoneIdata}, {"XDATA", kZoneXdata}, {"SFR", kZoneSfr}, {"CODE", kZoneCode}};
    while (std::getline(in, line)) {
        ++number;
        // A '#' starts a comment anywhere in the line, so neither keys nor values can contain one.
        std::string t(Trim(Sv(line).substr(0, line.find('#'))));
        if (t.empty()) continue;
        if (t.front() == '[' && t.back() == ']') {
            section = std::string(Trim(Sv(t).substr(1, t.size() - 2)));
            // The unknown name becomes the current section all the same, so each entry below it is
            // reported as well instead of landing in the section before.
            if (section != "attributes" && section != "symbols") bad("unknown section", line);
            continue;
        }
        size_t eq = t.find('=');
        const std::string key(eq == std::string::npos ? Sv() : Trim(Sv(t).substr(0, eq)));
        const std::string value(eq == std::string::npos ? Sv() : Trim(Sv(t).substr(eq + 1)));
        if (key.empty()) {
            bad("not a key = value line", line);
            continue;
        }
        if (section == "attributes") {
            // A key given twice keeps its last value.
            attributes_[key] = value;
        } else if (section == "symbols") {
            // "buffer = XDATA:0x10" places a symbol in a zone, while "LIMIT = 0x20" has no colon
            // and becomes a constant. Numbers are decimal unless they begin with 0x. A bad line is
            // reported and skipped, and reading goes on, unlike in the HEX file.
            size_t colon = value.find(':');
            uint64_t address = 0;
            int zone = -1;
            if (colon != std::string::npos) {
                auto z = kZones.find(std::string(Trim(Sv(value).substr(0, colon))));
                if (z == kZones.end() || !ParseNumber(value.substr(colon + 1), 0, address)) {
                    bad("bad symbol location", line);
                    continue;
                }
                zone = z->second;
            } else if (!ParseNumber(value, 0, address)) {
                bad("bad symbol value", line);
                continue;
            }
            AddExtraSymbol(key, zone, address);
        } else {
            bad("line outside a section", line);
        }
    }
}

namespace {
bool ReadWhole(const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return false;
    // One read into a buffer of the file's size, not a growing stream.
    const std::streamoff size = in.tellg();
    if (size < 0) return false;
    text.resize(static_cast<size_t>(size));
    in.seekg(0);
    in.read(text.data(), size);
    // Fewer bytes may arrive than the size promised. The text is cut to what was read, so no zero
    // bytes are left at its end.
    text.resize(static_cast<size_t>(in.gcount()));
    return !in.bad();
}
}  // namespace

LoadReport DebugFile::Load(const std::string& path) {
    Clear();
    LoadReport report;
    std::string stem = path;
    size_t slash = stem.find_last_of('/');
    size_t dot = stem.find_last_of('.');
    // Only a dot after the last slash starts an extension: "build/app.ihx" becomes "build/app",
    // while "out.d/app" stays whole.
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) stem = stem.substr(0, dot);
    report.hexPath = stem + ".ihx";
    report.cdbPath = stem + ".cdb";
    report.modelPath = stem + ".rtm";
    std::string text;
    // The debug records come first, since the extra symbols of the model file are added to a
    // finished symbol list. The text buffer is used again for each file, which works because the
    // readers copy what they keep.
    if (ReadWhole(report.cdbPath, text))
        ReadCdb(text, report.cdbPath, report);
    else
        report.problems.push_back(Problem(report.cdbPath + ": cannot be read"));
    if (ReadWhole(report.hexPath, text)) {
        ReadHex(text, report.hexPath, report);
    } else {
        report.problems.push_back(Problem(report.hexPath + ": cannot be read"));
        // The message goes into both lists, because LoadProgram tells image problems from the rest
        // by comparing the texts.
        report.imageProblems.push_back(report.problems.back());
    }
    // The model file is optional: if it cannot be read, nothing is reported.
    if (ReadWhole(report.modelPath, text)) ReadModel(text, report.modelPath, report);
    // This is set even when files were missing or damaged; whether the load was good is seen from
    // the report.
    loaded_ = true;
    path_ = path;
    return report;
}

const std::string* DebugFile::Attribute(const std::string& name) const {
    auto it = attributes_.find(name);
    return it == attributes_.end() ? nullptr : &it->second;
}

void DebugFile::Index() const {
    // The first query after a change does the work, and the ones after it return here. Adding a
    // symbol or a line clears the mark.
    if (indexed_) return;
    functions_.clear();
    for (const KSymbol* s : order_)
        if (s->kind == kDkFunctionSymbol && s->hasLocation) functions_.push_back(s);
    std::stable_sort(functions_.begin(), functions_.end(),
                     [](const KSymbol* a, const KSymbol* b) { return a->address < b->address; });
    reach_.clear();
    // For each function in start order, the highest end seen so far. With functions at 0x100 to
    // 0x1FF and 0x120 to 0x12F both entries are 0x1FF, which tells a search that starts at the
    // second one to go on to the first.
    uint64_t reach = 0;
    for (const KSymbol* f : functions_) {
        reach = std::max(reach, f->hasEnd ? f->end : f->address);
        reach_.push_back(reach);
    }
    codeLines_ = CodeLinesByAddress(lines_);
    owners_.assign(codeLines_.size(), nullptr);
    FunctionLines lines;
    // Each turn takes one run of records with the same address and gives the whole run one owner,
    // so a lookup may land on any of them. The sorted functions, their reach and the sorted lines
    // must be complete by now, because GroupOwner uses them.
    for (size_t first = 0, last = 0; first < codeLines_.size(); first = last) {
        for (last = first + 1; last < codeLines_.size() && codeLines_[last]->address == codeLines_[first]->address;)
            ++last;
        const KLine* owner = last - first == 1 ? codeLines_[first] : GroupOwner(first, last, lines);
        std::fill(owners_.begin() + first, owners_.begin() + last, owner);
    }
    indexed_ = true;
}

const KSymbol* DebugFile::FunctionAt(uint64_t address) const {
    // Only this outer form brings the index up to date. GroupOwner calls FunctionHolding directly,
    // because it runs while the index is being built and would otherwise start building it again
    // without end.
    Index();
    return FunctionHolding(address);
}

const KSymbol* DebugFile::FunctionHolding(uint64_t address) const {
    // The function that holds the address and starts last; on a tie the
    // earlier record. Walking down from the nearest start, no function
    // further down can hold the address once none of them reaches it.
    auto it = std::upper_bound(functions_.begin(), functions_.end(), address,
                               [](uint64_t a, const KSymbol* s) { return a < s->address; });
    const KSymbol* best = nullptr;
    for (size_t i = static_cast<size_t>(it - functions_.begin()); i-- > 0;) {
        if (reach_[i] < address) break;
        const KSymbol* s = functions_[i];
        // Once a holder is found, only functions with the same start are still looked at. They
        // stand earlier in the stable order, so the last one accepted is the earliest record.
        if (best && s->address < best->address) break;
        if (address <= (s->hasEnd ? s->end : s->address)) best = s;
    }
    return best;
}

std::vector<const KLine*> DebugFile::LinesAt(uint64_t address) const {
    Index();
    // All C records at exactly this address are returned in record order, including those without
    // code of their own; LineStartingAt picks the one that has the code.
    auto range = std::equal_range(codeLines_.begin(), codeLines_.end(), address, AddressOrder());
    return std::vector<const KLine*>(range.first, range.second);
}

namespace {
// The block level of a C line record ("3" of "3_0"); what does not read as
// one counts as 0.
long Nesting(const KLine& l) { return std::strtol(l.level.c_str(), nullptr, 10); }
}  // namespace

// Of the C lines that start at one address only one has code there: SDCC
// writes a line's record before its code also when that code came out empty
// (a function's opening line, a declaration, a statement optimised away), so
// the code is the last record's, and in source order that is the highest
// line. A for loop is the exception: the labels SDCC puts around the loop
// carry the line after the loop, so where one of them goes before the loop's
// own code (its condition or its step, at the loop's end or at its top), the
// code is a lower line's. A lower line takes the code from a higher one only
// as a loop's head takes it from such a label: some line between the two has
// code in the same function (the loop's body), and the label is nested at
// least as deep as the loop's record. At a function's entry the function's
// own line has no code while another line starts there.
const KLine* DebugFile::GroupOwner(size_t first, size_t last, FunctionLines& lines) const {
    // Lowest line first; of equal lines the later record first.
    std::vector<const KLine*> group(codeLines_.begin() + first, codeLines_.begin() + last);
    // Reversing before a stable sort puts the later record first among equal lines, and the loop
    // below returns the first that qualifies.
    std::reverse(group.begin(), group.end());
    std::stable_sort(group.begin(), group.end(), [](const KLine* a, const KLine* b) { return a->line < b->line; });
    const uint64_t address = group.front()->address;
    const KSymbol* f = FunctionHolding(address);
    // The function's lines are kept between calls: groups come in ascending address order, so
    // neighbours mostly share a function and the list need not be built for each. It is sorted by
    // file and line for the search below.
    if (f && lines.function != f) {
        lines.function = f;
        lines.lines.clear();
        const uint64_t end = f->hasEnd ? f->end : f->address;
        for (auto l = std::lower_bound(codeLines_.begin(), codeLines_.end(), f->address, AddressOrder());
             l != codeLines_.end() && (*l)->address <= end; ++l)
            lines.lines.emplace_back((*l)->file, (*l)->line);
        std::sort(lines.lines.begin(), lines.lines.end());
    }
    auto codeBetween = [&](const KLine& low, const KLine& high) {
        if (!f) return false;
        auto next = std::lower_bound(lines.lines.begin(), lines.lines.end(), std::make_pair(low.file, low.line + 1));
        return next != lines.lines.end() && next->first == low.file && next->second < high.line;
    };
    const bool entry = f && f->address == address;
    for (const KLine* low : group) {
        bool higher = false, takes = true;
        for (const KLine* high : group) {
            if (high->line <= low->line) continue;
            higher = true;
            takes = takes && high->file == low->file && codeBetween(*low, *high) && Nesting(*high) >= Nesting(*low);
        }
        // The highest line has the code unless a lower one takes it.
        if (!higher || (takes && !(entry && low->line == f->line))) return low;
    }
    return group.back();  // not reached: the highest line has no higher one
}

const KLine* DebugFile::LineStartingAt(uint64_t address) const {
    Index();
    // Landing on the first record of the group is enough, as the whole group shares one owner.
    // Null means that no C line starts exactly here, though the address may lie inside one.
    auto at = std::lower_bound(codeLines_.begin(), codeLines_.end(), address, AddressOrder());
    if (at == codeLines_.end() || (*at)->address != address) return nullptr;
    return owners_[static_cast<size_t>(at - codeLines_.begin())];
}

const KLine* DebugFile::LineAt(uint64_t address) const {
    const KSymbol* f = FunctionAt(address);
    if (!f) return nullptr;
    // The nearest start at or below the address.
    auto it = std::upper_bound(codeLines_.begin(), codeLines_.end(), address, AddressOrder());
    if (it == codeLines_.begin()) return nullptr;
    // The nearest line may belong to the function before. It is not carried over, so addresses
    // ahead of the first record of a function have no line.
    if ((*std::prev(it))->address < f->address) return nullptr;
    return owners_[static_cast<size_t>(it - codeLines_.begin()) - 1];
}

bool DebugFile::LineRange(const KLine& line, uint64_t& first, uint64_t& last) const {
    const KSymbol* f = FunctionAt(line.address);
    if (line.assembler || !f) return false;
    // Both ends are inclusive, and the outputs are left alone when the answer is false. For a line
    // at 0x110 with the next start at 0x118 the range is 0x110 to 0x117; the last line of a
    // function runs to the function's end.
    first = line.address;
    last = f->hasEnd ? f->end : f->address;
    auto next = std::upper_bound(codeLines_.begin(), codeLines_.end(), line.address, AddressOrder());
    // The next start is above the line's own address, so subtracting one cannot wrap. The
    // function's end still limits the range when the next line belongs to a later function.
    if (next != codeLines_.end() && (*next)->address - 1 < last) last = (*next)->address - 1;
    return true;
}

std::vector<uint64_t> DebugFile::AddressesOf(const std::string& file, int line) const {
    auto sameFile = [&](const std::string& recorded) {
        if (file == recorded) return true;
        // The record may hold just the tail of the path asked for. It must begin right after a
        // separator: "/src/fib.c" matches "fib.c", "/src/myfib.c" does not.
        if (file.size() <= recorded.size() || file.compare(file.size() - recorded.size(), recorded.size(), recorded))
            return false;
        const char before = file[file.size() - recorded.size() - 1];
        return before == '/' || before == '\\';
    };
    // The addresses come in record order, not sorted, and one line may have several. They include
    // records that share their address with the line that owns the code there.
    std::vector<uint64_t> found;
    for (const KLine& l : lines_)
        if (!l.assembler && l.line == line && sameFile(l.file)) found.push_back(l.address);
    return found;
}

const KType* DebugFile::ParseTypeName(const std::string& text) {
    std::vector<std::string> words;
    std::string w;
    int stars = 0;
    std::string spaced;
    // Blanks are put around each star, so "char**" splits into words like "char * *". Stars may
    // stand only at the end.
    for (char c : text) {
        if (c == '*')
            spaced += " * ";
        else
            spaced += c;
    }
    std::istringstream words_in(spaced);
    while (words_in >> w) {
        if (w == "*")
            ++stars;
        else if (stars > 0)
            return nullptr;  // words after a '*'
        else
            words.push_back(w);
    }
    if (words.empty()) return nullptr;
    const KType* base = nullptr;
    // Either keyword finds the tag, because whether a type counts as a union is only inferred from
    // its members. A structure must be known from the debug records; none is created here.
    if ((words[0] == "struct" || words[0] == "union") && words.size() == 2) {
        auto it = structs_.find(words[1]);
        if (it == structs_.end()) return nullptr;
        base = it->second;
    } else {
        // The sign words may stand anywhere: "long unsigned int" leaves "long int", shortened to
        // "long", and gives "unsigned long". A sign alone means int, and "signed" makes a
        // difference only for char.
        bool isUnsigned = false, isSigned = false;
        std::string rest;
        for (const std::string& word : words) {
            if (word == "unsigned")
                isUnsigned = true;
            else if (word == "signed")
                isSigned = true;
            else
                rest += (rest.empty() ? "" : " ") + word;
        }
        if (rest.empty()) rest = "int";
        if (rest == "short int") rest = "short";
        if (rest == "long int") rest = "long";
        if (isUnsigned && isSigned) return nullptr;
        std::string name = rest;
        if (isUnsigned) name = "unsigned " + rest;
        if (isSigned && rest == "char") name = "signed char";
        base = Builtin(name);
        if (!base || (isUnsigned && base->kind != kDkIntegerType)) return nullptr;
    }
    while (stars-- > 0) base = PointerTo(base, 'G');
    // Each star adds a generic pointer of 3 bytes, as a typed name has no way here to state an
    // address space. Types made for this join the program's types and live until the next Clear.
    return base;
}

DebugFile& Program() {
    // There is one program for the whole process, created at the first call. Loading another one
    // replaces its contents, not the object, so the reference stays good.
    static DebugFile program;
    return program;
}

LoadReport LoadProgram(const std::string& path) {
    LoadReport report = Program().Load(path);
    // Image problems are left to the caller, who gets them in the report; only the others are
    // logged here.
    for (const std::string& p : report.problems)
        if (std::find(report.imageProblems.begin(), report.imageProblems.end(), p) == report.imageProblems.end())
            SubstituteKernel::Instance().Log(2, ("debug file: " + p).c_str());
    return report;
}

}  // namespace vkernel
