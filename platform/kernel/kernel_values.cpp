/*
 * Turns typed bytes of the target into values and back, formats values as text, looks up symbols
 * in a context and keeps the handle tables through which modules see values. A read runs from
 * SymbolValue through LoadValue, ReadBytes and Decode to a KValue that remembers its home, the
 * place it came from; StoreInteger needs that home to write, then loads the object again for its
 * result. ValueText works from the bytes already held in a value and does not read the target.
 * CallMacro wraps its arguments in ValueSpace handles, opens a call id, runs the module and closes
 * the id to collect the result. Expected failures come back as false or null, mostly with the
 * reason in an error string.
 */
#include "platform/kernel/kernel_values.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "kernel_abi/dk_abi_data.h"
#include "platform/kernel/slots_macros.h"
#include "platform/kernel/substitute_kernel.h"

namespace vkernel {

namespace {
TargetModel& Target() { return SubstituteKernel::Instance().Target(); }

// The limit is inclusive: LoadValue reads an aggregate of 4096 bytes and refuses one of 4097.
constexpr size_t kLargestObject = 4096;  // bytes an aggregate value reads at once
// Counts per array, not per value: an array of 100 prints 64 elements and then ", ...", and a
// nested array gets its own 64.
constexpr size_t kElementsShown = 64;

// Sizes outside 1 to 7 give all ones, because shifting a 64-bit value by 64 is undefined. Size 2
// gives 0xFFFF.
uint64_t Mask(int size) { return size > 0 && size < 8 ? (uint64_t{1} << (8 * size)) - 1 : ~uint64_t{0}; }

// Fills out with exactly n bytes of the object. A home with register bytes is read one byte at a
// time from IDATA, since its registers need not be adjacent, and its zone and address are then
// ignored; any other home is read in one block.
bool ReadBytes(const KHome& home, size_t n, std::vector<uint8_t>& out, std::string& error) {
    out.assign(n, 0);
    if (!home.registerBytes.empty()) {
        // Checked before the loop, which would otherwise index past the end of registerBytes.
        if (n > home.registerBytes.size()) {
            error = "The register variable is larger than its registers";
            return false;
        }
        for (size_t i = 0; i < n; ++i)
            if (Target().ReadTarget(kZoneIdata, home.registerBytes[i], 1, &out[i]) != 0) {
                error = "Cannot read " + LocationText(kZoneIdata, home.registerBytes[i]);
                return false;
            }
        return true;
    }
    if (Target().ReadTarget(home.zone, home.address, static_cast<uint32_t>(n), out.data()) != 0) {
        error = "Cannot read " + LocationText(home.zone, home.address);
        return false;
    }
    return true;
}

// The counterpart of ReadBytes, with the same choice between registers and a block. Register bytes
// go out singly, so when one write fails the earlier ones have already reached the target.
bool WriteBytes(const KHome& home, const std::vector<uint8_t>& bytes, std::string& error) {
    if (!home.registerBytes.empty()) {
        for (size_t i = 0; i < bytes.size() && i < home.registerBytes.size(); ++i)
            if (Target().WriteTarget(kZoneIdata, home.registerBytes[i], 1, &bytes[i]) != 0) {
                error = "Cannot write " + LocationText(kZoneIdata, home.registerBytes[i]);
                return false;
            }
        return true;
    }
    if (Target().WriteTarget(home.zone, home.address, static_cast<uint32_t>(bytes.size()), bytes.data()) != 0) {
        error = "Cannot write " + LocationText(home.zone, home.address);
        return false;
    }
    return true;
}

// Starts at the highest byte so that the first byte ends up lowest: 0x34, 0x12 gives 0x1234. The
// caller must make sure that from + n lies within bytes; nothing is checked here.
uint64_t LittleEndian(const std::vector<uint8_t>& bytes, size_t from, size_t n) {
    uint64_t v = 0;
    for (size_t i = n; i-- > 0;) v = (v << 8) | bytes[from + i];
    return v;
}

// A scalar from its bytes: integers, bits and pointers.
bool Decode(const KType* type, const std::vector<uint8_t>& bytes, size_t from, int bit, KValue& out,
            std::string& error) {
    // A bit of -1 means that no position is known and selects bit 0. With byte 0x08, bit 3 gives 1
    // and bit -1 gives 0.
    if (type->kind == kDkTargetType) {
        out = KValue::Integer((bytes[from] >> (bit < 0 ? 0 : bit)) & 1, type);
        return true;
    }
    if (type->kind == kDkPointerType) {
        // A pointer becomes a location, not an integer, so the zone it points into travels with
        // the address. An unlisted pointerSpace keeps the XDATA default and the raw address.
        const uint64_t raw = LittleEndian(bytes, from, static_cast<size_t>(type->size));
        int zone = kZoneXdata;
        uint64_t address = raw;
        switch (type->pointerSpace) {
            case 'D':
            case 'I':
                zone = kZoneIdata;
                break;
            case 'C':
                zone = kZoneCode;
                break;
            case 'G': {
                // SDCC's generic pointers carry the memory class in the top byte.
                const uint8_t tag = static_cast<uint8_t>(raw >> 16);
                // The tag must be removed from the address: raw 0x801234 becomes address 0x1234 in
                // CODE, 0x400030 becomes 0x30 in IDATA, and tags other than 0x80 and 0x40 select
                // XDATA.
                address = raw & 0xFFFF;
                zone = tag == 0x80 ? kZoneCode : tag == 0x40 ? kZoneIdata : kZoneXdata;
                break;
            }
            default:
                break;
        }
        out = KValue::Location(zone, address, type);
        return true;
    }
    if (type->kind == kDkFloatType) {
        error = "Floating-point values are not supported";
        return false;
    }
    if (type->kind != kDkIntegerType && type->kind != kDkEnumType) {
        error = "'" + type->name + "' has no scalar value";
        return false;
    }
    uint64_t raw = LittleEndian(bytes, from, static_cast<size_t>(type->size));
    int bits = 8 * type->size;
    // Only the shift happens here; Extend drops the bits above the field and applies the sign.
    // Byte 0xB4 with offset 2 and width 3 shifts to 0x2D, whose low three bits are 5: the result
    // is 5 unsigned or -3 signed.
    if (type->bitWidth > 0) {
        raw >>= type->bitOffset;
        bits = type->bitWidth;
    }
    out = KValue::Integer(Extend(raw, bits, type->isSigned), type);
    return true;
}

std::string Hex(uint64_t v) {
    char b[24];
    std::snprintf(b, sizeof b, "0x%" PRIX64, v);
    return b;
}

// The unsigned forms work on u, cut to the width of the type, so -1 in a 2-byte type prints as
// 0xFFFF and not as sixteen digits. The decimal forms (default and 7) print the signed n. Without
// a type all 64 bits count.
std::string IntegerText(int64_t n, const KType* type, int format) {
    const uint64_t u = static_cast<uint64_t>(n) & Mask(type ? type->size : 8);
    char b[96];
    switch (format) {
        case 1:
            return Hex(u);
        case 3:
            std::snprintf(b, sizeof b, "%" PRIu64, u);
            return b;
        case 4:
            std::snprintf(b, sizeof b, "0%" PRIo64, u);
            return b;
        case 5: {
            std::string bits;
            // Digits are inserted at the front because the loop meets the lowest bit first; 5
            // gives 0b101. Zero never enters the loop, hence the separate "0" below.
            for (uint64_t v = u; v; v >>= 1) bits.insert(bits.begin(), static_cast<char>('0' + (v & 1)));
            return "0b" + (bits.empty() ? std::string("0") : bits);
        }
        case 6: {
            // Only the low byte is shown: 0x41 gives 'A', and a byte outside printable ASCII, such
            // as 10, gives '\x0A'.
            const unsigned c = static_cast<unsigned>(u & 0xFF);
            if (c >= 0x20 && c < 0x7F) return std::string("'") + static_cast<char>(c) + "'";
            std::snprintf(b, sizeof b, "'\\x%02X'", c);
            return b;
        }
        case 7:
            std::snprintf(b, sizeof b, "%" PRId64 " (%s)", n, Hex(u).c_str());
            return b;
        default:
            std::snprintf(b, sizeof b, "%" PRId64, n);
            return b;
    }
}

bool ObjectText(const KType* type, const std::vector<uint8_t>& bytes, size_t from, int format, int elementFormat,
                bool quote, std::string& out, int depth);

bool ElementText(const KType* type, const std::vector<uint8_t>& bytes, size_t from, int elementFormat,
                 std::string& out, int depth) {
    if (!type) return false;
    // Nested aggregates restart with format 0, so a character array inside a structure or another
    // array is listed element by element even when the outer format is 8. The depth grows only
    // here, which is what makes the limit in ObjectText work.
    if (type->kind == kDkArrayType || type->kind == kDkStructType || type->kind == kDkUnionType)
        return ObjectText(type, bytes, from, 0, elementFormat, true, out, depth + 1);
    KValue v;
    std::string ignored;
    // The size test must come first, since Decode indexes bytes without checking. An element that
    // is cut off or cannot be decoded, such as a float, shows as "?" and the rest of the object
    // still prints.
    if (from + static_cast<size_t>(type->size) > bytes.size() || !Decode(type, bytes, from, -1, v, ignored)) {
        out = "?";
        return true;
    }
    if (v.kind == KValue::Kind::kLocation)
        out = elementFormat == 0 ? LocationText(v.location.zone, v.location.address)
                                 : IntegerText(static_cast<int64_t>(v.location.address), nullptr, elementFormat);
    else
        out = IntegerText(v.integer, type, elementFormat);
    return true;
}

bool ObjectText(const KType* type, const std::vector<uint8_t>& bytes, size_t from, int format, int elementFormat,
                bool quote, std::string& out, int depth) {
    // ValueText starts at depth 0, so nine levels are written out and the tenth becomes "{...}".
    if (depth > 8) {
        out = "{...}";
        return true;
    }
    if (type->kind == kDkArrayType) {
        const KType* e = type->target;
        // Format 8 shows an array of one-byte integers as text up to the first zero byte, or up to
        // the end of the array when there is none. Other arrays fall through to the element list.
        if (format == 8 && e && e->kind == kDkIntegerType && e->size == 1) {
            std::string s;
            for (size_t i = from; i < from + static_cast<size_t>(type->size) && i < bytes.size() && bytes[i]; ++i)
                s += static_cast<char>(bytes[i]);
            out = quote ? "\"" + s + "\"" : s;
            return true;
        }
        out = "{";
        const size_t n = static_cast<size_t>(type->count);
        for (size_t i = 0; i < n && i < kElementsShown; ++i) {
            std::string t;
            ElementText(e, bytes, from + i * static_cast<size_t>(e ? e->size : 1), elementFormat, t, depth);
            out += (i ? ", " : "") + t;
        }
        if (n > kElementsShown) out += ", ...";
        out += "}";
        return true;
    }
    out = "{";
    for (size_t i = 0; i < type->members.size(); ++i) {
        const KMember& m = type->members[i];
        std::string t;
        // The offset counts whole bytes. A bit-field takes its bit position from its own type when
        // Decode reaches it, so neighbours may share one offset.
        ElementText(m.type, bytes, from + static_cast<size_t>(m.offset), elementFormat, t, depth);
        out += (i ? ", " : "") + m.name + "=" + t;
    }
    out += "}";
    return true;
}
}  // namespace

// Keeps the low bits of raw and, for a signed type, copies the top kept bit upwards: 0xFF with 8
// bits is -1 signed and 255 unsigned. Widths of 64 and more return early because the shifts below
// would be undefined; smaller widths must be at least 1.
int64_t Extend(uint64_t raw, int bits, bool isSigned) {
    if (bits >= 64) return static_cast<int64_t>(raw);
    raw &= (uint64_t{1} << bits) - 1;
    if (isSigned && (raw >> (bits - 1)) & 1) raw |= ~((uint64_t{1} << bits) - 1);
    return static_cast<int64_t>(raw);
}

KValue KValue::Integer(int64_t n, const KType* type) {
    KValue v;
    v.kind = Kind::kInteger;
    v.integer = n;
    v.type = type;
    return v;
}

KValue KValue::String(const std::string& text) {
    KValue v;
    v.kind = Kind::kString;
    v.text = text;
    return v;
}

KValue KValue::Location(int zone, uint64_t address, const KType* type) {
    KValue v;
    v.kind = Kind::kLocation;
    v.location = DkLocationRecord{zone, 0, address};
    v.type = type;
    return v;
}

// Without a home the value cannot be assigned to: StoreInteger refuses it. Stores, call results
// and macro arguments hold values in this form.
KValue KValue::Rvalue() const {
    KValue v = *this;
    v.hasHome = false;
    v.home = KHome();
    return v;
}

std::string LocationText(int zone, uint64_t address) { return Target().Text(DkLocationRecord{zone, 0, address}); }

// Builds the value in a local and copies it to out only on success, so a failed load leaves out as
// it was.
bool LoadValue(const KType* type, const KHome& home, KValue& out, std::string& error) {
    if (!type) {
        error = "The object has no type";
        return false;
    }
    KValue v;
    // A function stands for its address, so the target is not read.
    if (type->kind == kDkFunctionType) {
        v = KValue::Location(home.zone, home.address, type);
    } else if (type->kind == kDkArrayType || type->kind == kDkStructType || type->kind == kDkUnionType) {
        // The test for zero or less comes before the cast, which would turn a negative size into a
        // huge one.
        if (type->size <= 0 || static_cast<size_t>(type->size) > kLargestObject) {
            error = "'" + type->name + "' is too large to read";
            return false;
        }
        v.kind = KValue::Kind::kObject;
        v.type = type;
        if (!ReadBytes(home, static_cast<size_t>(type->size), v.bytes, error)) return false;
    } else if (type->kind == kDkVoidType) {
        error = "A void object has no value";
        return false;
    } else {
        std::vector<uint8_t> bytes;
        // A bit is read through the one byte that holds it, whatever size its type gives; home.bit
        // then picks the bit in Decode.
        const size_t n = type->kind == kDkTargetType ? 1 : static_cast<size_t>(type->size);
        if (n == 0 || !ReadBytes(home, n, bytes, error)) {
            if (n == 0) error = "'" + type->name + "' has no size";
            return false;
        }
        if (!Decode(type, bytes, 0, home.bit, v, error)) return false;
    }
    // Functions and aggregates get a home as well as scalars. StoreInteger tells them apart by
    // type, not by a missing home.
    v.hasHome = true;
    v.home = home;
    out = v;
    return true;
}

// Writes an integer to the place the left operand was loaded from. Each refusal comes before the
// first write, so a rejected assignment leaves the target unchanged.
bool StoreInteger(const KValue& lvalue, int64_t value, KValue& result, std::string& error) {
    if (!lvalue.hasHome) {
        error = "The left operand is not an object in the target";
        return false;
    }
    const KType* type = lvalue.type;
    if (!type || (type->kind != kDkIntegerType && type->kind != kDkEnumType && type->kind != kDkTargetType &&
                  type->kind != kDkPointerType)) {
        error = "Only integers, bits and pointers can be assigned";
        return false;
    }
    if (type->kind == kDkPointerType && type->pointerSpace == 'G') {
        error = "Generic pointers cannot be assigned";
        return false;
    }
    const size_t n = type->kind == kDkTargetType ? 1 : static_cast<size_t>(type->size);
    std::vector<uint8_t> bytes;
    if (type->kind == kDkTargetType || type->bitWidth > 0) {
        // Bits share their bytes: read, change, write back.
        if (!ReadBytes(lvalue.home, n, bytes, error)) return false;
        uint64_t raw = LittleEndian(bytes, 0, n);
        const int offset = type->kind == kDkTargetType ? (lvalue.home.bit < 0 ? 0 : lvalue.home.bit) : type->bitOffset;
        const int width = type->kind == kDkTargetType ? 1 : type->bitWidth;
        // Covers exactly the bits being replaced. Width 3 at offset 2 gives 0x1C; storing 5 over
        // 0xFF clears those bits to 0xE3 and adds 0x14, giving 0xF7. A value too wide for the
        // field loses its high bits, so 9 is stored as 1.
        const uint64_t mask = (width >= 64 ? ~uint64_t{0} : (uint64_t{1} << width) - 1) << offset;
        raw = (raw & ~mask) | ((static_cast<uint64_t>(value) << offset) & mask);
        for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(raw >> (8 * i));
    } else {
        bytes.resize(n);
        for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * i));
    }
    if (!WriteBytes(lvalue.home, bytes, error)) return false;
    // The result is read back rather than taken from value, so it shows the truncation and sign of
    // the type: 300 stored in an unsigned byte yields 44 if the target holds what was written.
    return LoadValue(type, lvalue.home, result, error);
}

bool SymbolValue(const KSymbol& s, KValue& out, std::string& error) {
    // A constant with a value needs no location, so this comes before the location test. Without a
    // value it is treated like any other symbol.
    if (s.kind == kDkAsmConstantSymbol && s.hasValue) {
        out = KValue::Integer(s.value, Program().Builtin("long"));
        return true;
    }
    if (!s.hasLocation) {
        error = "'" + s.name + "' has no location";
        return false;
    }
    // Labels and functions yield their own address, even though the target could be read there.
    if (s.kind == kDkAsmLabelSymbol || s.kind == kDkFunctionSymbol) {
        out = KValue::Location(s.zone, s.address, s.type);
        return true;
    }
    KHome home;
    home.zone = s.zone;
    home.address = s.address;
    home.bit = s.bit;
    // Registers are bytes of IDATA, eight to a bank: register 7 in bank 1 is address 15. The order
    // of s.registers is kept, so the first one holds the lowest byte of the value.
    for (int r : s.registers) home.registerBytes.push_back(static_cast<uint64_t>(s.registerBank * 8 + r));
    // A symbol without a type is read as a single unsigned byte.
    const KType* type = s.type ? s.type : Program().Builtin("unsigned char");
    if (!LoadValue(type, home, out, error)) {
        error = "'" + s.name + "': " + error;
        return false;
    }
    return true;
}

bool ValueTruth(const KValue& v) {
    switch (v.kind) {
        case KValue::Kind::kInteger:
            return v.integer != 0;
        case KValue::Kind::kString:
            return !v.text.empty();
        case KValue::Kind::kLocation:
            // Address 0 counts as false like a null pointer, except for a function, which may
            // really start at 0.
            return v.location.address != 0 || (v.type && v.type->kind == kDkFunctionType);
        case KValue::Kind::kObject:
            return true;
        default:
            return false;
    }
}

bool ValuesEqual(const KValue& a, const KValue& b) {
    using K = KValue::Kind;
    if (a.kind == K::kInteger && b.kind == K::kInteger) return a.integer == b.integer;
    if (a.kind == K::kString && b.kind == K::kString) return a.text == b.text;
    // Two locations must agree in zone as well, so address 0x10 in CODE differs from 0x10 in
    // XDATA. Against a plain integer, which has no zone, only the address is compared.
    if (a.kind == K::kLocation && b.kind == K::kLocation)
        return a.location.zone == b.location.zone && a.location.address == b.location.address;
    if (a.kind == K::kLocation && b.kind == K::kInteger) return a.location.address == static_cast<uint64_t>(b.integer);
    if (a.kind == K::kInteger && b.kind == K::kLocation) return b.location.address == static_cast<uint64_t>(a.integer);
    // Types are compared by pointer, so equal bytes of two separately described types are not
    // equal.
    if (a.kind == K::kObject && b.kind == K::kObject) return a.type == b.type && a.bytes == b.bytes;
    return a.kind == K::kEmpty && b.kind == K::kEmpty;
}

// Answers false for an empty value and leaves out untouched. Format 8 asks for strings and has no
// meaning for a single integer or location, so those fall back to their default form.
bool ValueText(const KValue& v, int format, int elementFormat, bool quote, std::string& out) {
    switch (v.kind) {
        case KValue::Kind::kInteger:
            out = IntegerText(v.integer, v.type, format == 8 ? 0 : format);
            return true;
        case KValue::Kind::kString:
            out = quote ? "\"" + v.text + "\"" : v.text;
            return true;
        case KValue::Kind::kLocation:
            out = format == 0 || format == 8 ? LocationText(v.location.zone, v.location.address)
                                             : IntegerText(static_cast<int64_t>(v.location.address), nullptr, format);
            return true;
        case KValue::Kind::kObject:
            return ObjectText(v.type, v.bytes, 0, format, elementFormat, quote, out, 0);
        default:
            return false;
    }
}

// --- symbols in a context

bool SymbolIsKind(const KSymbol& s, int kind) {
    // Kind 0 accepts every symbol. The two kinds below are groups that also accept their more
    // specific kinds; labels count as variables and functions as constants.
    if (kind == 0 || s.kind == kind) return true;
    if (kind == kDkVariableSymbol)
        return s.kind == kDkAsmVariableSymbol || s.kind == kDkCVariableSymbol || s.kind == kDkAsmLabelSymbol;
    if (kind == kDkConstantSymbol)
        return s.kind == kDkEnumSymbol || s.kind == kDkFunctionSymbol || s.kind == kDkAsmConstantSymbol;
    return false;
}

// One registration for the whole process; Choose consults it whenever a name is ambiguous.
ResolverRegistration& SymbolResolver() {
    static ResolverRegistration registration;
    return registration;
}

// Null means that no function scope applies: there is no context, its location cannot be read, it
// lies outside a code zone, or no function covers the address. LookupSymbol then skips the local
// and file tiers.
const KSymbol* FunctionOfContext(DkHandle context) {
    if (!context) return nullptr;
    DkLocationRecord pc{};
    if (Target().GetLocation(context, pc) != 0) return nullptr;
    if (!IsCodeZone(pc.zone)) return nullptr;
    return Program().FunctionAt(pc.address);
}

namespace {
// Settles a lookup with several matches. The registered resolver is asked only when there are at
// least two, and the first match in symbol table order is used when there is no resolver or its
// answer is out of range.
const KSymbol* Choose(const std::string& name, const std::vector<const KSymbol*>& found) {
    if (found.empty()) return nullptr;
    if (found.size() == 1) return found[0];
    const ResolverRegistration& r = SymbolResolver();
    const DkModuleCallbacks* cb = r.resolver ? SubstituteKernel::Instance().CallbacksOf(r.plugin) : nullptr;
    if (cb && cb->ResolveSymbol) {
        std::vector<DkHandle> handles;
        // The handles are the symbols' own addresses in the order of found, so the index the
        // module returns applies to both lists.
        for (const KSymbol* s : found) handles.push_back(const_cast<KSymbol*>(s));
        const int pick = cb->ResolveSymbol(r.resolver, name.c_str(), static_cast<int>(handles.size()), handles.data());
        if (pick >= 0 && pick < static_cast<int>(found.size())) return found[static_cast<size_t>(pick)];
    }
    return found[0];
}
}  // namespace

const KSymbol* LookupSymbol(const std::string& name, int kind, DkHandle context) {
    const auto& symbols = Program().Symbols();
    std::vector<const KSymbol*> found;
    // A qualified name states its scope, so the context is not consulted and all exact matches
    // compete together.
    if (name.find("::") != std::string::npos) {
        for (const KSymbol* s : symbols)
            if (s->qualified == name && SymbolIsKind(*s, kind)) found.push_back(s);
        return Choose(name, found);
    }
    const KSymbol* function = FunctionOfContext(context);
    // Each call starts from an empty list, so Choose sees candidates of one scope only and an
    // inner symbol hides an outer one without the resolver being asked.
    auto tier = [&](auto&& accept) {
        found.clear();
        for (const KSymbol* s : symbols)
            if (s->name == name && SymbolIsKind(*s, kind) && accept(*s)) found.push_back(s);
        return !found.empty();
    };
    if (function) {
        const std::string prefix = function->qualified + "::";
        // The full qualified name is compared, so a local of another function with the same plain
        // name does not match. For x inside a function m::f it must be m::f::x.
        if (tier([&](const KSymbol& s) { return s.scope == 'L' && s.qualified == prefix + name; }))
            return Choose(name, found);
        if (tier([&](const KSymbol& s) { return s.scope == 'F' && s.module == function->module; }))
            return Choose(name, found);
    }
    if (tier([](const KSymbol& s) { return s.scope == 'G'; })) return Choose(name, found);
    // The last resort accepts any scope, including locals of other functions and statics of other
    // modules. If this finds nothing either, Choose returns null.
    tier([](const KSymbol&) { return true; });
    return Choose(name, found);
}

// --- value handles

ValueSpace& ValueSpace::Instance() {
    static ValueSpace space;
    return space;
}

void ValueSpace::Reset() {
    // Handles given out earlier become unknown: releasing one afterwards counts as a bad release.
    cells_.clear();
    stores_.clear();
    calls_.clear();
    nextCall_ = 1;
    badReleases_ = 0;
}

DkHandle ValueSpace::NewValue(const KValue& value) {
    auto cell = std::make_unique<Cell>();
    cell->value = value;
    DkHandle handle = cell.get();
    // The handle is the cell's address. The map owns cells through pointers, so it stays the same
    // while other handles come and go.
    cells_[reinterpret_cast<uintptr_t>(handle)] = std::move(cell);
    return handle;
}

// The pointer belongs to the cell and ends with its release. An unknown handle gives null and is
// not counted as a bad release.
const KValue* ValueSpace::Get(DkHandle handle) {
    auto it = cells_.find(reinterpret_cast<uintptr_t>(handle));
    if (it == cells_.end()) return nullptr;
    Cell& c = *it->second;
    // Refreshed on each call, so a handle made from a store sees what another handle has written
    // there since.
    if (c.store) c.value = *c.store;
    return &c.value;
}

bool ValueSpace::Set(DkHandle handle, const KValue& value) {
    auto it = cells_.find(reinterpret_cast<uintptr_t>(handle));
    if (it == cells_.end()) return false;
    Cell& c = *it->second;
    // Writing through a store-backed handle changes the shared content for all handles of that
    // store. The home is dropped first, so a store keeps a value and not a tie to the target.
    if (c.store) {
        *c.store = value.Rvalue();
        c.value = *c.store;
    } else {
        c.value = value;
    }
    return true;
}

void ValueSpace::Release(DkHandle handle) {
    // Erasing the cell destroys its value; a handle released twice or never given out finds
    // nothing to erase and is counted.
    if (!cells_.erase(reinterpret_cast<uintptr_t>(handle))) ++badReleases_;
}

DkHandle ValueSpace::NewStore() {
    auto store = std::make_shared<KValue>();
    DkHandle handle = store.get();
    stores_[reinterpret_cast<uintptr_t>(handle)] = store;
    return handle;
}

// Drops only the table's share of the content. Values already taken from the store keep working,
// but StoreValue no longer finds it.
void ValueSpace::FreeStore(DkHandle store) {
    if (!stores_.erase(reinterpret_cast<uintptr_t>(store))) ++badReleases_;
}

DkHandle ValueSpace::StoreValue(DkHandle store) {
    auto it = stores_.find(reinterpret_cast<uintptr_t>(store));
    // An unknown store still yields a valid handle, holding a default value tied to no store,
    // which the receiver has to release like any other.
    DkHandle handle = NewValue(it == stores_.end() ? KValue() : *it->second);
    // The value keeps the store's content alive even if the store goes first.
    if (it != stores_.end()) cells_[reinterpret_cast<uintptr_t>(handle)]->store = it->second;
    return handle;
}

int ValueSpace::BeginCall() {
    const int id = nextCall_++;
    // The false flag records that nothing has been handed over yet, which lets EndCall tell a
    // missing result from a handed empty one.
    calls_[id] = {false, KValue()};
    return id;
}

bool ValueSpace::HandResult(int callId, const KValue& value) {
    auto it = calls_.find(callId);
    if (it == calls_.end()) return false;
    // A second result for the same call replaces the first. Ids that were never opened or are
    // already closed are refused.
    it->second = {true, value.Rvalue()};
    return true;
}

// Closes the call: the entry is erased, so a result that arrives later is refused. If none was
// handed, result is set to a default value and the answer is false.
bool ValueSpace::EndCall(int callId, KValue& result) {
    auto it = calls_.find(callId);
    if (it == calls_.end()) return false;
    const bool handed = it->second.first;
    result = it->second.second;
    calls_.erase(it);
    return handed;
}

// --- macro calls

MacroCallResult CallMacro(const std::string& name, const std::vector<KValue>& args) {
    MacroCallResult r;
    const RegisteredMacro* macro = nullptr;
    // The loop does not stop at a match, so the last macro registered under a name wins.
    for (const RegisteredMacro& m : RegisteredMacros())
        if (m.name == name) macro = &m;
    if (!macro) {
        r.error = "Unknown macro '" + name + "'";
        return r;
    }
    // Checked before any handle is made, because on this path no module would take over and
    // release them.
    if (macro->argumentCount != static_cast<int>(args.size())) {
        r.error = "'" + name + "' takes " + std::to_string(macro->argumentCount) + " argument" +
                  (macro->argumentCount == 1 ? "" : "s") + ", not " + std::to_string(args.size());
        return r;
    }
    const DkModuleCallbacks* cb = SubstituteKernel::Instance().CallbacksOf(macro->pluginHandle);
    if (!cb || !cb->CallMacroFunction) {
        r.error = "The module of '" + name + "' is gone";
        return r;
    }
    const void* row = macro->row;
    ValueSpace& space = ValueSpace::Instance();
    // The module owns the argument handles from here and releases them.
    std::vector<DkHandle> handles;
    // Arguments are passed without their homes, so the module gets values and not objects of the
    // target it could assign to.
    for (const KValue& a : args) handles.push_back(space.NewValue(a.Rvalue()));
    // The id links the module's result to this call. Each call has its own, so a macro that calls
    // another one does not mix up the results.
    const int id = space.BeginCall();
    r.status = cb->CallMacroFunction(static_cast<int>(handles.size()), handles.empty() ? nullptr : handles.data(),
                                     row, id);
    // Runs whatever the status is, so no call entry is left behind. A call that succeeds without
    // handing a result leaves handed false and error unset; the caller has to look at both.
    r.handed = space.EndCall(id, r.result);
    if (r.status != 0) r.error = "'" + name + "' failed with status " + std::to_string(r.status);
    return r;
}

void RegisterModuleMacros() {
    const auto modules = SubstituteKernel::Instance().Modules();
    std::vector<const DkModuleCallbacks*> done;
    for (auto it = modules.rbegin(); it != modules.rend(); ++it) {
        // Modules that share one callback table are asked once. The walk goes backwards, so the
        // table is called at the position of its last module in the list.
        if (std::find(done.begin(), done.end(), it->callbacks) != done.end()) continue;
        done.push_back(it->callbacks);
        if (it->callbacks->RegisterMacroFunctions) it->callbacks->RegisterMacroFunctions();
    }
}

}  // namespace vkernel
