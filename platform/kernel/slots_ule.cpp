// Slots 230 to 247: user locations (see kernel_ule.h for the text syntax).
#include <algorithm>
#include <cctype>
#include <set>

#include "kernel_abi/dk_abi_data.h"
#include "platform/kernel/expression.h"
#include "platform/kernel/kernel_source.h"
#include "platform/kernel/kernel_ule.h"
#include "platform/kernel/kernel_values.h"
#include "platform/kernel/substitute_kernel.h"

namespace vkernel {

namespace {
// Turns location texts, source positions and plain addresses into handles, and works out on
// request which addresses they stand for. Each handle refers to a record of one of three kinds:
// source position, absolute address or expression. Copied handles share a record until one of them
// is edited. An expression is kept as text and compiled again whenever it is resolved, so its
// answer follows the current context and state of the target. Location arrays given to callers are
// remembered in one shared set until they are freed, and installing the slots clears both handles
// and arrays.
TargetModel& Target() { return SubstituteKernel::Instance().Target(); }

// Holds the arrays handed out and not yet freed. Membership is what lets FreeLocations tell its
// own arrays from foreign pointers.
std::set<DkLocationRecord*>& LocationArrays() {
    static std::set<DkLocationRecord*> arrays;
    return arrays;
}

std::string Trim(const std::string& text) {
    const size_t b = text.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return std::string();
    const size_t e = text.find_last_not_of(" \t\r\n");
    return text.substr(b, e - b + 1);
}

// Empty text is not a number. The lambda takes unsigned char because isdigit is undefined for
// negative values.
bool AllDigits(const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

// A whole decimal or 0x-hexadecimal number.
bool ParseAddress(const std::string& text, uint64_t& out) {
    if (text.empty()) return false;
    // The length test leaves a bare \"0x\" to be read as decimal, where the x makes it fail.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const std::string digits = hex ? text.substr(2) : text;
    // Sixteen hexadecimal digits fill exactly 64 bits and sixteen decimal digits stay below that,
    // so the sum cannot overflow.
    if (digits.empty() || digits.size() > 16) return false;
    uint64_t v = 0;
    for (unsigned char c : digits) {
        int d;
        if (std::isdigit(c))
            d = c - '0';
        else if (hex && std::isxdigit(c))
            d = std::tolower(c) - 'a' + 10;
        else
            return false;
        // For \"0x1F\" this gives 1, then 1 * 16 + 15 = 31. The output is written only after the
        // whole text has passed.
        v = v * (hex ? 16 : 10) + static_cast<uint64_t>(d);
    }
    out = v;
    return true;
}

bool ParseCount(const std::string& text, int& out) {
    // Nine digits give at most 999999999, which fits an int, so stoi cannot throw for range.
    if (!AllDigits(text) || text.size() > 9) return false;
    out = std::stoi(text);
    return true;
}

const ZoneInfo* ZoneNamed(const std::string& name) {
    for (const ZoneInfo& z : Target().Zones())
        if (z.name == name) return &z;
    return nullptr;
}

// Accepts names joined by \"::\", such as \"a::b\". A single colon fails, and so does a trailing
// \"::\", because a further name must follow it.
bool IsIdentifierPath(const std::string& text) {
    if (text.empty()) return false;
    size_t i = 0;
    while (i < text.size()) {
        if (!(std::isalpha(static_cast<unsigned char>(text[i])) || text[i] == '_')) return false;
        while (i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '_')) ++i;
        if (i == text.size()) return true;
        if (text.compare(i, 2, "::") != 0) return false;
        i += 2;
    }
    return false;
}

// A prefix that can be a file name rather than part of an expression.
bool LooksLikeFile(const std::string& text) {
    return !text.empty() && text.find_first_of("?()[]{}*+=<>!&|^~,;\"'%") == std::string::npos;
}

bool CheckAddress(int zone, uint64_t address, std::string& error) {
    if (Target().IsValid(DkLocationRecord{zone, 0, address})) return true;
    error = "Address " + Target().Text(DkLocationRecord{zone, 0, address}) + " is outside its zone";
    return false;
}

// A missing type or one without a size counts as one byte, which is also how bits and code come
// out.
int TypeSize(const KType* type) { return type && type->size > 0 ? type->size : 1; }

// Where an expression ULE stands now, and the type of what is there.
bool ExpressionLocation(const KUle& u, DkLocationRecord& out, const KType*& type, std::string& error) {
    // A null type is a valid result next to a location: it means that nothing is known about the
    // size of what is there.
    type = nullptr;
    const DkHandle context = TargetModel::CurrentHandle();
    // A name, or its address, is placed from the debug file alone: the
    // target need not be read for it.
    const bool addressOf = !u.text.empty() && u.text[0] == '&';
    const std::string name = addressOf ? Trim(u.text.substr(1)) : u.text;
    if (addressOf && IsIdentifierPath(name)) {
        const KSymbol* s = LookupSymbol(name, 0, context);
        // Only a symbol with a plain memory address is settled here. One kept in registers or in a
        // bit falls through to the evaluator, which decides what its address means.
        if (s && s->hasLocation && s->registers.empty() && s->bit < 0) {
            out = DkLocationRecord{s->zone, 0, s->address};
            const bool code = s->kind == kDkFunctionSymbol || s->kind == kDkAsmLabelSymbol;
            type = code ? nullptr : s->type;
            return true;
        }
    }
    if (!addressOf && IsIdentifierPath(name)) {
        if (const KSymbol* s = LookupSymbol(name, 0, context)) {
            const bool code = s->kind == kDkFunctionSymbol || s->kind == kDkAsmLabelSymbol;
            // Functions and labels stand for their own address, whether or not a code location was
            // asked for.
            if (code && s->hasLocation) {
                out = DkLocationRecord{s->zone, 0, s->address};
                return true;
            }
            // With the code flag set, a data name is not placed at its own address. It goes on to
            // the evaluator, so an integer variable holding 0x120 leads to code address 0x120.
            if (!u.code && s->hasLocation && s->registers.empty()) {
                out = DkLocationRecord{s->zone, 0, s->address};
                // A bit has no byte-sized type of its own to report, so the type stays null and
                // the size becomes 1.
                type = s->bit >= 0 ? nullptr : s->type;
                return true;
            }
        }
    }
    std::unique_ptr<Expression> e;
    if (CompileExpression(u.text, context, true, e, error) != 0) return false;
    KValue v;
    if (EvaluateExpression(*e, context, v, error) != 0) return false;
    // A value that lives somewhere gives its home, not its contents. A code location skips this,
    // since there the contents are the address.
    if (!u.code && v.hasHome) {
        if (!v.home.registerBytes.empty()) {
            error = "'" + u.text + "' is kept in registers and has no address";
            return false;
        }
        out = DkLocationRecord{v.home.zone, 0, v.home.address};
        type = v.home.bit >= 0 ? nullptr : v.type;
        return true;
    }
    if (v.kind == KValue::Kind::kLocation) {
        out = v.location;
        // The location is what the pointer points at, so the size must come from the target type
        // and not from the pointer.
        if (v.type && v.type->kind == kDkPointerType) type = v.type->target;
        return true;
    }
    if (v.kind == KValue::Kind::kInteger) {
        // A zone given by the caller wins. Without one, a bare number means code for a code
        // location and idata otherwise, so 0x30 alone becomes idata 0x30.
        const int zone = u.hasZone ? u.zone : u.code ? kZoneCode : kZoneIdata;
        out = DkLocationRecord{zone, 0, static_cast<uint64_t>(v.integer)};
        return true;
    }
    error = "The expression does not give a location";
    return false;
}
}  // namespace

DkLocationRecord* NewLocationArray(const std::vector<DkLocationRecord>& locations) {
    // An empty result has no array, so callers get null together with a count of 0 and have
    // nothing to free.
    if (locations.empty()) return nullptr;
    auto* array = new DkLocationRecord[locations.size()];
    std::copy(locations.begin(), locations.end(), array);
    // The array must be recorded here, or FreeLocations would refuse it later.
    LocationArrays().insert(array);
    return array;
}

int OutstandingLocationArrays() { return static_cast<int>(LocationArrays().size()); }

UleSpace& UleSpace::Instance() {
    static UleSpace space;
    return space;
}

void UleSpace::Reset() {
    handles_.clear();
    badUses_ = releases_ = 0;
    // Arrays still held by callers are deleted too, so no such pointer may be used or freed after
    // a reset.
    for (DkLocationRecord* a : LocationArrays()) delete[] a;
    LocationArrays().clear();
}

// The record is copied, so the caller's own KUle may change or go away afterwards.
DkHandle UleSpace::New(const KUle& ule) {
    auto h = std::make_unique<Handle>(Handle{std::make_shared<KUle>(ule)});
    DkHandle handle = h.get();
    handles_[reinterpret_cast<uintptr_t>(handle)] = std::move(h);
    return handle;
}

DkHandle UleSpace::Copy(DkHandle handle) {
    if (!handle) return nullptr;
    auto it = handles_.find(reinterpret_cast<uintptr_t>(handle));
    if (it == handles_.end()) {
        ++badUses_;
        return nullptr;
    }
    // The new handle shares the record, and Edit separates the two when one of them is changed.
    // Each handle still needs its own release.
    auto h = std::make_unique<Handle>(Handle{it->second->record});
    DkHandle copy = h.get();
    handles_[reinterpret_cast<uintptr_t>(copy)] = std::move(h);
    return copy;
}

// Null is ignored without counting, while an unknown or already released handle counts as a bad
// use.
void UleSpace::Release(DkHandle handle) {
    if (!handle) return;
    if (handles_.erase(reinterpret_cast<uintptr_t>(handle)))
        ++releases_;
    else
        ++badUses_;
}

// The pointer is borrowed from the handle's record and must not be kept beyond the handle's
// release.
const KUle* UleSpace::Get(DkHandle handle) {
    if (!handle) return nullptr;
    auto it = handles_.find(reinterpret_cast<uintptr_t>(handle));
    if (it == handles_.end()) {
        ++badUses_;
        return nullptr;
    }
    return it->second->record.get();
}

KUle* UleSpace::Edit(DkHandle handle) {
    if (!handle) return nullptr;
    auto it = handles_.find(reinterpret_cast<uintptr_t>(handle));
    if (it == handles_.end()) {
        ++badUses_;
        return nullptr;
    }
    std::shared_ptr<KUle>& record = it->second->record;
    // A record that other handles share is copied before it is changed, so setting a size on one
    // copy leaves the others as they were. With a single owner it is changed in place.
    if (record.use_count() > 1) record = std::make_shared<KUle>(*record);
    return record.get();
}

DkHandle UleSpace::Parse(const std::string& raw, bool hasZone, int zone, bool code, std::string& error) {
    std::string text = Trim(raw);
    if (text.empty()) {
        error = "No location given";
        return nullptr;
    }
    KUle u;
    // The full text's suffixes come back from stored breakpoints: ", size N"
    // and " in SCOPE" (a function for a source position, a zone for an
    // expression).
    if (const size_t at = text.rfind(", size "); at != std::string::npos) {
        // The 7 is the length of \", size \". The last occurrence is used, and the suffix must
        // come off before the scope, because it stands behind it in the full text.
        const std::string digits = Trim(text.substr(at + 7));
        int size = 0;
        if (!ParseCount(digits, size) || size <= 0) {
            error = "Bad size in '" + text + "'";
            return nullptr;
        }
        u.size = static_cast<uint32_t>(size);
        text = Trim(text.substr(0, at));
    }
    std::string scope;
    if (const size_t at = text.rfind(" in "); at != std::string::npos) {
        // Whether this names a function or a zone is not known yet, so it is only split off here
        // and checked once the kind of location is clear.
        scope = Trim(text.substr(at + 4));
        text = Trim(text.substr(0, at));
        if (scope.empty() || text.empty()) {
            error = "Bad scope in '" + Trim(raw) + "'";
            return nullptr;
        }
    }
    uint64_t address = 0;
    if (hasZone) {
        if (!Target().FindZone(zone)) {
            error = "Unknown zone " + std::to_string(zone);
            return nullptr;
        }
        // With a zone given, only a bare number becomes an absolute address. Other text goes
        // straight on to the expression branch and is not tried as a file and line.
        if (ParseAddress(text, address) && scope.empty()) {
            if (!CheckAddress(zone, address, error)) return nullptr;
            u.kind = kDkKernelAbsoluteUle;
            u.location = DkLocationRecord{zone, 0, address};
            return New(u);
        }
    } else if (const size_t colon = text.rfind(':'); colon != std::string::npos && colon > 0) {
        const std::string head = text.substr(0, colon), tail = text.substr(colon + 1);
        // Zone names are tried before file names, so a head equal to a zone's name is an address
        // when no scope was given, and a bad number after it is an error.
        if (const ZoneInfo* z = ZoneNamed(head); z && scope.empty()) {
            if (!ParseAddress(tail, address)) {
                error = "Bad address '" + tail + "' in " + head;
                return nullptr;
            }
            if (!CheckAddress(z->id, address, error)) return nullptr;
            u.kind = kDkKernelAbsoluteUle;
            u.location = DkLocationRecord{z->id, 0, address};
            return New(u);
        }
        const size_t dot = tail.find('.');
        const std::string lineText = tail.substr(0, dot);
        // A missing column reads as 0, which Text leaves out again. A dot with nothing behind it
        // gives empty text and is refused by ParseCount.
        const std::string columnText = dot == std::string::npos ? std::string("0") : tail.substr(dot + 1);
        // A head containing \"::\" is a qualified name and not a file, so such text is left to the
        // expression compiler.
        if (AllDigits(lineText) && LooksLikeFile(head) && head.find("::") == std::string::npos) {
            if (!ParseCount(lineText, u.line) || !ParseCount(columnText, u.column)) {
                error = "Bad line or column in '" + text + "'";
                return nullptr;
            }
            if (u.line < 1) {
                error = "Line numbers start at 1";
                return nullptr;
            }
            if (!scope.empty() && !FunctionNamed(scope)) {
                error = "Unknown function '" + scope + "'";
                return nullptr;
            }
            u.kind = kDkKernelSourceUle;
            u.file = Trim(head);
            // The qualified name is stored even if the plain one was typed, because Locations
            // compares against the qualified name.
            if (!scope.empty()) u.function = FunctionNamed(scope)->qualified;
            return New(u);
        }
    }
    // A scope that is left here belongs to an expression and must name a zone. It replaces a zone
    // passed in by the caller.
    if (!scope.empty()) {
        const ZoneInfo* z = ZoneNamed(scope);
        if (!z) {
            error = "Unknown zone '" + scope + "'";
            return nullptr;
        }
        hasZone = true;
        zone = z->id;
    }
    // Compiling here only checks the text; the result is dropped and the text itself is kept for
    // later evaluation.
    std::unique_ptr<Expression> e;
    if (CompileExpression(text, TargetModel::CurrentHandle(), true, e, error) != 0) {
        if (error.empty()) error = "Bad expression '" + text + "'";
        return nullptr;
    }
    u.kind = kDkKernelExpressionUle;
    u.text = text;
    u.hasZone = hasZone;
    u.zone = zone;
    u.code = code;
    return New(u);
}

// The loop runs on after a plain match because an exact qualified match further along takes
// precedence. Without one, the first function with that plain name is used.
const KSymbol* UleSpace::FunctionNamed(const std::string& name) {
    const KSymbol* plain = nullptr;
    for (const KSymbol* s : Program().Symbols()) {
        if (s->kind != kDkFunctionSymbol) continue;
        if (s->qualified == name) return s;
        if (!plain && s->name == name) plain = s;
    }
    return plain;
}

std::vector<DkLocationRecord> UleSpace::Locations(const KUle& u) {
    std::vector<DkLocationRecord> out;
    switch (u.kind) {
        case kDkKernelSourceUle: {
            std::vector<uint64_t> addresses = Program().AddressesOf(u.file, u.line);
            // The addresses must be sorted before unique, which removes only neighbouring
            // duplicates. This also puts the lowest address first, the one Evaluate uses.
            std::sort(addresses.begin(), addresses.end());
            addresses.erase(std::unique(addresses.begin(), addresses.end()), addresses.end());
            for (uint64_t a : addresses) {
                const KSymbol* f = Program().FunctionAt(a);
                // With a function scope, addresses outside that function are left out, including
                // those that belong to no function.
                if (!u.function.empty() && (!f || f->qualified != u.function)) continue;
                out.push_back(DkLocationRecord{kZoneCode, 0, a});
            }
            break;
        }
        case kDkKernelAbsoluteUle:
            out.push_back(u.location);
            break;
        default: {
            DkLocationRecord r{};
            const KType* type = nullptr;
            std::string error;
            // An expression that cannot be placed now gives an empty list; its error text is not
            // passed on.
            if (ExpressionLocation(u, r, type, error)) out.push_back(r);
            break;
        }
    }
    return out;
}

// The size used when none was set: that of the object an expression refers to, and 1 for source
// positions, absolute addresses, code, and expressions that cannot be placed.
uint32_t UleSpace::AutoSize(const KUle& u) {
    if (u.kind != kDkKernelExpressionUle || u.code) return 1;
    DkLocationRecord r{};
    const KType* type = nullptr;
    std::string error;
    if (!ExpressionLocation(u, r, type, error)) return 1;
    return static_cast<uint32_t>(TypeSize(type));
}

// The full form puts the scope first and the size last, in the order Parse takes them off, while
// the short form has neither. Column 0 and size 0 mean not set and are left out.
std::string UleSpace::Text(const KUle& u, bool full) {
    std::string text;
    switch (u.kind) {
        case kDkKernelSourceUle:
            text = u.file + ":" + std::to_string(u.line) + (u.column ? "." + std::to_string(u.column) : "");
            if (full && !u.function.empty()) text += " in " + u.function;
            break;
        case kDkKernelAbsoluteUle:
            text = Target().Text(u.location);
            break;
        default:
            text = u.text;
            if (full && u.hasZone) text += " in " + Target().ZoneName(u.zone);
            break;
    }
    if (full && u.size) text += ", size " + std::to_string(u.size);
    return text;
}

namespace {
using U = DkUserSlots;
UleSpace& Ules() { return UleSpace::Instance(); }

DkHandle CopyUle(DkHandle ule) { return Ules().Copy(ule); }
void ReleaseUle(DkHandle ule) { Ules().Release(ule); }

DkHandle ParseUle(const char* text, DkHandle, uint8_t hasZone, int zone, uint8_t code, uint8_t, char* error,
                  int size) {
    std::string why;
    // Null text is parsed as empty, so it fails with the usual message for a missing location.
    DkHandle h = Ules().Parse(text ? text : "", hasZone != 0, zone, code != 0, why);
    // The error buffer is written only on failure; on success it keeps what it held.
    if (!h) CopyText(why, error, size);
    return h;
}

int GetKind(DkHandle ule) {
    const KUle* u = Ules().Get(ule);
    // Null and unknown handles report the source kind, so this answer alone does not show that a
    // handle is valid.
    return u ? u->kind : kDkKernelSourceUle;
}

void GetText(DkHandle ule, char* buffer, int full) {
    const KUle* u = Ules().Get(ule);
    // The buffer must have room for kUleTextSize bytes, as no size is passed in. An unknown handle
    // gives an empty string.
    CopyText(u ? Ules().Text(*u, full != 0) : std::string(), buffer, U::kUleTextSize);
}

// The array comes from NewLocationArray and must go back through the slot that FreeLocations
// serves.
int GetLocations(DkHandle ule, DkLocationRecord** array, uint8_t) {
    if (!array) return 0;
    *array = nullptr;
    const KUle* u = Ules().Get(ule);
    if (!u) return 0;
    const std::vector<DkLocationRecord> found = Ules().Locations(*u);
    *array = NewLocationArray(found);
    return static_cast<int>(found.size());
}

DkHandle MakeSource(const DkSourcePositionRecord* position) {
    if (!position) return nullptr;
    KUle u;
    u.kind = kDkKernelSourceUle;
    u.file = position->file ? position->file : "";
    u.line = position->line;
    u.column = position->column;
    return Ules().New(u);
}

DkHandle MakeAbsolute(const DkLocationRecord* location) {
    if (!location) return nullptr;
    KUle u;
    u.kind = kDkKernelAbsoluteUle;
    // Only the zone and address are taken over; the middle field is set to 0 whatever the caller
    // had there.
    u.location = DkLocationRecord{location->zone, 0, location->address};
    return Ules().New(u);
}

void GetPosition(DkHandle ule, DkSourcePositionRecord* out) {
    if (!out) return;
    const KUle* u = Ules().Get(ule);
    if (u && u->kind == kDkKernelSourceUle)
        *out = DkSourcePositionRecord{u->line, u->column, u->file.c_str()};
    else
        *out = DkSourcePositionRecord{0, 0, ""};
}

int GetCodeRanges(DkHandle ule, DkHandle** array) {
    if (!array) return 0;
    *array = nullptr;
    const KUle* u = Ules().Get(ule);
    if (!u) return 0;
    SourceSpace& s = SourceSpace::Instance();
    std::vector<DkHandle> ranges;
    if (u->kind == kDkKernelSourceUle) {
        for (DkHandle h : s.RangesAtPosition(u->file, u->line)) {
            const KCodeRange* r = s.Range(h);
            if (u->function.empty() || (r->function && r->function->qualified == u->function))
                ranges.push_back(h);
            else
                s.ReleaseRange(h);
        }
    } else {
        // Other kinds are resolved to addresses first. Only code addresses that have a source line
        // give a range, so the result can be shorter than the list of locations.
        for (const DkLocationRecord& l : Ules().Locations(*u))
            if (const KLine* line = l.zone == kZoneCode ? Program().LineAt(l.address) : nullptr)
                if (DkHandle h = s.NewLineRange(*line)) ranges.push_back(h);
    }
    *array = s.NewHandleArray(ranges);
    return static_cast<int>(ranges.size());
}

// The output is left untouched when the handle is not an expression or cannot be placed, so the
// caller should set it beforehand to notice this.
void GetExpressionLocation(DkHandle ule, DkLocationRecord* out) {
    const KUle* u = Ules().Get(ule);
    if (!out || !u || u->kind != kDkKernelExpressionUle) return;
    DkLocationRecord r{};
    const KType* type = nullptr;
    std::string error;
    if (ExpressionLocation(*u, r, type, error)) {
        out->zone = r.zone;
        out->address = r.address;
    }
}

int Evaluate(DkHandle ule, DkHandle value) {
    const KUle* u = Ules().Get(ule);
    ValueSpace& values = ValueSpace::Instance();
    // Both handles are checked before the work starts, so a bad one leaves the value as it was.
    if (!u || !values.Get(value)) return -1;
    // An expression gives its value, while the other kinds give a location. For a source position
    // with several addresses that is the lowest one.
    if (u->kind == kDkKernelExpressionUle) {
        std::unique_ptr<Expression> e;
        std::string error;
        KValue result;
        if (CompileExpression(u->text, TargetModel::CurrentHandle(), true, e, error) != 0 ||
            EvaluateExpression(*e, TargetModel::CurrentHandle(), result, error) != 0)
            return -1;
        return values.Set(value, result) ? 0 : -1;
    }
    const std::vector<DkLocationRecord> found = Ules().Locations(*u);
    if (found.empty()) return -1;
    return values.Set(value, KValue::Location(found[0].zone, found[0].address)) ? 0 : -1;
}

void FreeLocations(DkLocationRecord* array) {
    if (!array) return;
    // The pointer is taken out of the set before it is deleted, so a second call with it is logged
    // and not deleted again.
    if (LocationArrays().erase(array))
        delete[] array;
    else
        SubstituteKernel::Instance().Log(3, "substitute kernel: slot 242 freed an unknown array");
}

void SetSize(DkHandle ule, uint32_t size) {
    // Size 0 returns the handle to the automatic size. Going through Edit keeps copies of the
    // handle unaffected.
    if (KUle* u = Ules().Edit(ule)) u->size = size;
}

uint32_t GetSize(DkHandle ule, uint8_t effective) {
    const KUle* u = Ules().Get(ule);
    if (!u) return 0;
    // A size that was set wins. Without one, the caller gets 0, or the automatic size if it asked
    // for the effective one.
    if (u->size || !effective) return u->size;
    return Ules().AutoSize(*u);
}

uint32_t GetAutoSize(DkHandle ule) {
    const KUle* u = Ules().Get(ule);
    return u ? Ules().AutoSize(*u) : 0;
}

// Limits a source position to one function, and null or blank text lifts the limit. It returns 0
// for another kind of handle or an unknown function, and 1 once the scope is set.
int SetScope(DkHandle ule, const char* function) {
    const KUle* u = Ules().Get(ule);
    if (!u || u->kind != kDkKernelSourceUle) return 0;
    const std::string name = function ? Trim(function) : std::string();
    const KSymbol* f = name.empty() ? nullptr : UleSpace::FunctionNamed(name);
    if (!name.empty() && !f) return 0;
    // Edit comes after all the checks, so a refused call does not split a shared record. The
    // handle was found by Get above, so Edit finds it too.
    Ules().Edit(ule)->function = f ? f->qualified : std::string();
    return 1;
}

DkHandle GetScope(DkHandle ule, char* buffer) {
    const KUle* u = Ules().Get(ule);
    const std::string name = u && u->kind == kDkKernelSourceUle ? u->function : std::string();
    if (buffer) CopyText(name, buffer, U::kUleTextSize);
    // The function is looked up again by its stored name, so the handle returned belongs to the
    // program and is not released by the caller.
    return name.empty() ? nullptr : const_cast<KSymbol*>(UleSpace::FunctionNamed(name));
}
}  // namespace

void InstallUleSlots(SubstituteKernel& k) {
    // The reset frees handles and arrays from before, so the counters and both tables start empty
    // for the new installation.
    Ules().Reset();
    k.SetSlot(U::kCopyUle, As(&CopyUle));
    k.SetSlot(U::kReleaseUle, As(&ReleaseUle));
    k.SetSlot(U::kParseUle, As(&ParseUle));
    k.SetSlot(U::kGetUleKind, As(&GetKind));
    k.SetSlot(U::kGetUleText, As(&GetText));
    k.SetSlot(U::kGetUleLocations, As(&GetLocations));
    k.SetSlot(U::kMakeSourceUle, As(&MakeSource));
    k.SetSlot(U::kMakeAbsoluteUle, As(&MakeAbsolute));
    k.SetSlot(U::kGetUleSourcePosition, As(&GetPosition));
    k.SetSlot(U::kGetUleCodeRanges, As(&GetCodeRanges));
    k.SetSlot(U::kGetUleExpressionLocation, As(&GetExpressionLocation));
    k.SetSlot(U::kEvaluateUle, As(&Evaluate));
    k.SetSlot(U::kFreeLocationArray, As(&FreeLocations));
    k.SetSlot(U::kSetUleSize, As(&SetSize));
    k.SetSlot(U::kGetUleSize, As(&GetSize));
    k.SetSlot(U::kGetUleAutoSize, As(&GetAutoSize));
    k.SetSlot(U::kSetUleFunctionScope, As(&SetScope));
    k.SetSlot(U::kGetUleFunctionScope, As(&GetScope));
}

}  // namespace vkernel
