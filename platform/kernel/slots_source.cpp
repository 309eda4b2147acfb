// Slots 15, 16 and 201 to 219: code ranges, blocks, function ranges and
// source texts over the loaded program's line table.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "kernel_abi/dk_abi_data.h"
#include "kernel_abi/dk_abi_user.h"
#include "platform/kernel/kernel_source.h"
#include "platform/kernel/substitute_kernel.h"
#include "platform/kernel/target_model.h"

namespace vkernel {

namespace {
using U = DkUserSlots;

// Answers queries about code ranges, blocks and source text from the loaded program's line table
// and symbols. SourceSpace owns the ranges, blocks, arrays and lists it hands out, in maps keyed
// by their address, and that address is the handle. Looking up an unknown handle gives null, and
// releasing one only adds to badReleases_. Queries by location or position work in two steps: the
// first returns a count and a list handle, the second copies the items out and destroys the list.
// Function and type handles point straight into the program's data and are not released here.
template <class P>
DkHandle HandleOf(const P& p) {
    return reinterpret_cast<DkHandle>(p.get());
}

int LastLineOf(const KSymbol* f) {
    const uint64_t last = f->hasEnd ? f->end : f->address;
    int line = f->line;
    for (const KLine& l : Program().Lines())
        if (!l.assembler && l.address >= f->address && l.address <= last) line = std::max(line, l.line);
    return line;
}

// Functions of the program that have code, in address order.
std::vector<const KSymbol*> FunctionsWithCode() {
    std::vector<const KSymbol*> out;
    for (const KSymbol* s : Program().Symbols())
        if (s->kind == kDkFunctionSymbol && s->hasLocation) out.push_back(s);
    // The stable sort keeps functions that share an address in program order, so a position in
    // this list means the same function on each call while the program is unchanged.
    std::stable_sort(out.begin(), out.end(),
                     [](const KSymbol* a, const KSymbol* b) { return a->address < b->address; });
    return out;
}
}  // namespace

SourceSpace& SourceSpace::Instance() {
    static SourceSpace space;
    return space;
}

// Handles given out before a reset become unknown: looking them up gives null, and releasing them
// counts as a bad release.
void SourceSpace::Reset() {
    ranges_.clear();
    blocks_.clear();
    arrays_.clear();
    lists_.clear();
    scripted_.clear();
    badReleases_ = 0;
}

// Makes a range of kind 2, a single line, or returns null if the program has no addresses for it.
// Each call creates a new object, so asking twice about one line gives two handles, each to be
// released.
DkHandle SourceSpace::NewLineRange(const KLine& line) {
    auto r = std::make_unique<KCodeRange>();
    if (!Program().LineRange(line, r->first, r->last)) return nullptr;
    r->kind = 2;
    r->function = Program().FunctionAt(line.address);
    r->file = line.file;
    r->startLine = r->endLine = line.line;
    // The handle is taken before the move, after which r would be empty. Moving the pointer does
    // not move the object, so the address stays valid.
    DkHandle h = HandleOf(r);
    ranges_[reinterpret_cast<uintptr_t>(h)] = std::move(r);
    return h;
}

// Makes a range of kind 1, a whole function. The last address is inclusive; a function without a
// known end gets a range of one address. A null function is accepted and gives a null handle,
// which callers rely on when no function was found.
DkHandle SourceSpace::NewFunctionRange(const KSymbol* f) {
    if (!f || !f->hasLocation) return nullptr;
    auto r = std::make_unique<KCodeRange>();
    r->kind = 1;
    r->function = f;
    r->first = f->address;
    r->last = f->hasEnd ? f->end : f->address;
    r->file = f->file;
    r->startLine = f->line;
    r->endLine = LastLineOf(f);
    DkHandle h = HandleOf(r);
    ranges_[reinterpret_cast<uintptr_t>(h)] = std::move(r);
    return h;
}

// The pointer is borrowed and stays valid until this range is released or the space is reset;
// adding other ranges does not disturb it.
const KCodeRange* SourceSpace::Range(DkHandle handle) const {
    auto it = ranges_.find(reinterpret_cast<uintptr_t>(handle));
    return it == ranges_.end() ? nullptr : it->second.get();
}

void SourceSpace::ReleaseRange(DkHandle handle) {
    if (!ranges_.erase(reinterpret_cast<uintptr_t>(handle))) ++badReleases_;
}

// One line can have code in several places, as a loop header does, and each place gets its own
// range. The addresses are sorted and made unique first, so 0x120, 0x100, 0x120 yields ranges at
// 0x100 and 0x120 in that order.
std::vector<DkHandle> SourceSpace::RangesAtPosition(const std::string& file, int line) {
    std::vector<uint64_t> addresses = Program().AddressesOf(file, line);
    std::sort(addresses.begin(), addresses.end());
    addresses.erase(std::unique(addresses.begin(), addresses.end()), addresses.end());
    std::vector<DkHandle> out;
    for (uint64_t a : addresses) {
        const std::vector<const KLine*> at = Program().LinesAt(a);
        // Several lines can share an address, so the record carrying the requested line number is
        // picked from them.
        auto record = std::find_if(at.begin(), at.end(), [&](const KLine* l) { return l->line == line; });
        if (record == at.end()) continue;
        if (DkHandle h = NewLineRange(**record)) out.push_back(h);
    }
    return out;
}

// Gives up to two handles, with the narrower line range ahead of the function range.
std::vector<DkHandle> SourceSpace::RangesAtAddress(uint64_t address) {
    std::vector<DkHandle> out;
    if (const KLine* line = Program().LineAt(address))
        if (DkHandle h = NewLineRange(*line)) out.push_back(h);
    if (DkHandle h = NewFunctionRange(Program().FunctionAt(address))) out.push_back(h);
    return out;
}

// A block stands for a whole function. The pointer is put in a heap cell of its own so that each
// block has a unique address: two blocks of one function have different handles and are released
// separately.
DkHandle SourceSpace::NewBlock(const KSymbol* function) {
    if (!function) return nullptr;
    auto cell = std::make_unique<const KSymbol*>(function);
    DkHandle h = HandleOf(cell);
    blocks_[reinterpret_cast<uintptr_t>(h)] = std::move(cell);
    return h;
}

const KSymbol* SourceSpace::Block(DkHandle handle) const {
    auto it = blocks_.find(reinterpret_cast<uintptr_t>(handle));
    return it == blocks_.end() ? nullptr : *it->second;
}

void SourceSpace::ReleaseBlock(DkHandle handle) {
    if (!blocks_.erase(reinterpret_cast<uintptr_t>(handle))) ++badReleases_;
}

// No array is made for an empty result, so the caller gets null and has nothing to free.
DkHandle* SourceSpace::NewHandleArray(const std::vector<DkHandle>& handles) {
    if (handles.empty()) return nullptr;
    std::unique_ptr<DkHandle[]> a(new DkHandle[handles.size()]);
    std::copy(handles.begin(), handles.end(), a.get());
    DkHandle* raw = a.get();
    arrays_[reinterpret_cast<uintptr_t>(raw)] = std::move(a);
    return raw;
}

// Frees the array alone; the ranges named in it keep living until each is released. A null pointer
// is not in the map and counts as a bad release.
bool SourceSpace::FreeHandleArray(DkHandle* array) {
    if (arrays_.erase(reinterpret_cast<uintptr_t>(array))) return true;
    ++badReleases_;
    return false;
}

// Unlike an array, an empty list still gets a handle, which has to be taken to free it.
DkHandle SourceSpace::NewList(const std::vector<DkHandle>& handles) {
    auto list = std::make_unique<std::vector<DkHandle>>(handles);
    DkHandle h = HandleOf(list);
    lists_[reinterpret_cast<uintptr_t>(h)] = std::move(list);
    return h;
}

// Ends the list's life even when array is null, so that is how to discard one. The array must have
// room for the count reported with the list. Taking a list twice fails and counts as a bad
// release.
bool SourceSpace::TakeList(DkHandle list, DkHandle* array) {
    auto it = lists_.find(reinterpret_cast<uintptr_t>(list));
    if (it == lists_.end()) {
        ++badReleases_;
        return false;
    }
    if (array) std::copy(it->second->begin(), it->second->end(), array);
    lists_.erase(it);
    return true;
}

// Tries the path as given, then the bare file name beside the loaded program. For a program at
// build/app.x and the file src/main.c these are src/main.c and build/main.c. When neither is a
// regular file, path is left unchanged.
bool SourceSpace::FindSource(const std::string& file, std::string& path) const {
    namespace fs = std::filesystem;
    // Passing an error code keeps is_regular_file from throwing on a path it cannot examine.
    std::error_code ec;
    std::vector<fs::path> candidates{fs::path(file)};
    const fs::path name = fs::path(file).filename();
    if (!Program().Path().empty()) candidates.push_back(fs::path(Program().Path()).parent_path() / name);
    for (const fs::path& p : candidates)
        if (fs::is_regular_file(p, ec)) {
            path = p.string();
            return true;
        }
    return false;
}

bool SourceSpace::ReadSource(const std::string& file, std::string& text) const {
    // Scripted text wins over the disk and is found only under exactly the same name, without any
    // path search.
    auto it = scripted_.find(file);
    if (it != scripted_.end()) {
        text = it->second;
        return true;
    }
    std::string path;
    if (!FindSource(file, path)) return false;
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    text = all.str();
    // Reading through rdbuf leaves the state of the input stream alone, so this tells whether the
    // file could be opened. An empty file succeeds with empty text.
    return static_cast<bool>(in);
}

namespace {
SourceSpace& Sources() { return SourceSpace::Instance(); }
SubstituteKernel& K() { return SubstituteKernel::Instance(); }

// The slots carry no buffer length, so the caller's buffer must hold U::kPathBufferSize
// characters.
void CopyPath(const std::string& text, char* buffer) { CopyText(text, buffer, U::kPathBufferSize); }

uint8_t ReadPath(const char* path, char* buffer) {
    std::string found;
    const bool ok = path && Sources().FindSource(path, found);
    CopyPath(found, buffer);
    return ok ? 1 : 0;
}

// The joined path is written whether or not it exists; only the answer tells. Normalising works on
// the text alone: src and ../inc/a.h give inc/a.h. An absolute second path replaces the first.
uint8_t ReadPathPair(const char* path, const char* second, char* buffer) {
    namespace fs = std::filesystem;
    if (!path || !second) {
        CopyPath("", buffer);
        return 0;
    }
    const fs::path joined = (fs::path(path) / second).lexically_normal();
    std::error_code ec;
    CopyPath(joined.string(), buffer);
    return fs::exists(joined, ec) ? 1 : 0;
}

// The record is cleared before the handle is judged, so an unknown handle leaves zeros rather than
// old contents. Only the first address is reported; the end is given as a line.
void RangeInfo(DkHandle handle, DkCodeRangeInfoRecord* out) {
    const KCodeRange* r = Sources().Range(handle);
    if (!out) return;
    *out = DkCodeRangeInfoRecord{};
    if (!r) return;
    out->kind = r->kind;
    out->location = DkLocationRecord{kZoneCode, 0, r->first};
    const bool hasFile = !r->file.empty();
    out->start = {static_cast<uint32_t>(r->startLine), 0, hasFile ? K().AllocText(r->file) : nullptr};
    out->end = {static_cast<uint32_t>(r->endLine), 0, hasFile ? K().AllocText(r->file) : nullptr};
}

void ReleaseRange(DkHandle handle) { Sources().ReleaseRange(handle); }
void FreeRangeArray(DkHandle* array) { Sources().FreeHandleArray(array); }

// The function range a line range belongs to.
DkHandle ParentRange(DkHandle handle) {
    const KCodeRange* r = Sources().Range(handle);
    return r && r->kind == 2 ? Sources().NewFunctionRange(r->function) : nullptr;
}

// A range outside any function has a null function, and NewBlock turns that into a null handle.
DkHandle RangeBlock(DkHandle handle) {
    const KCodeRange* r = Sources().Range(handle);
    return r ? Sources().NewBlock(r->function) : nullptr;
}

DkHandle RangeFunction(DkHandle handle) {
    const KCodeRange* r = Sources().Range(handle);
    return r ? const_cast<KSymbol*>(r->function) : nullptr;
}

// The line ranges of a function range.
int SubRanges(DkHandle handle, DkHandle** array) {
    if (array) *array = nullptr;
    const KCodeRange* r = Sources().Range(handle);
    if (!r || r->kind != 1 || !array) return 0;
    // One line per start: the one whose code it is.
    std::vector<const KLine*> lines;
    // Lines sharing an address are reduced to one, so the ranges do not overlap at their start.
    // Assembler lines are passed over, but the record stored is the program's own choice for that
    // address, not necessarily the one met first.
    for (const KLine& l : Program().Lines())
        if (!l.assembler && l.address >= r->first && l.address <= r->last &&
            std::none_of(lines.begin(), lines.end(), [&](const KLine* o) { return o->address == l.address; }))
            lines.push_back(Program().LineStartingAt(l.address));
    std::stable_sort(lines.begin(), lines.end(), [](const KLine* a, const KLine* b) { return a->address < b->address; });
    std::vector<DkHandle> handles;
    for (const KLine* l : lines)
        if (DkHandle h = Sources().NewLineRange(*l)) handles.push_back(h);
    *array = Sources().NewHandleArray(handles);
    // Counts handles rather than lines, since a line for which no range can be made is left out.
    // With none left, the array is null and the count 0.
    return static_cast<int>(handles.size());
}

// The line range right after this one, and where it starts.
DkHandle NextRange(DkHandle handle, DkLocationRecord* out) {
    const KCodeRange* r = Sources().Range(handle);
    if (!r) return nullptr;
    const KLine* at = Program().LineStartingAt(r->last + 1);
    if (!at) return nullptr;
    DkHandle next = Sources().NewLineRange(*at);
    if (next && out) {
        out->zone = kZoneCode;
        out->address = r->last + 1;
    }
    return next;
}

DkHandle RangeType(DkHandle handle) {
    const KCodeRange* r = Sources().Range(handle);
    return r && r->function ? const_cast<KType*>(r->function->type) : nullptr;
}

// Iterators are 1-based positions in the address-ordered function list.
DkHandle NextFunctionRange(DkHandle it, DkLocationRecord* start, DkLocationRecord* end, DkHandle* functions,
                           int* count, int capacity) {
    const std::vector<const KSymbol*> all = FunctionsWithCode();
    const uintptr_t index = reinterpret_cast<uintptr_t>(it);
    // The first call only hands out the iterator and fills in nothing. With two functions, 0
    // returns 1, then 1 fills in the first and returns 2, and 2 fills in the second and returns
    // null. The outputs of a call that returns null must therefore still be used.
    if (index == 0) return all.empty() ? nullptr : reinterpret_cast<DkHandle>(uintptr_t{1});
    if (index > all.size()) return nullptr;
    const KSymbol* f = all[index - 1];
    if (start) *start = DkLocationRecord{kZoneCode, 0, f->address};
    // The end is the first address after the function: its users take
    // function ranges as half-open, so its last byte (the RET) stays its own.
    if (end) *end = DkLocationRecord{kZoneCode, 0, (f->hasEnd && f->end >= f->address ? f->end : f->address) + 1};
    // A step delivers at most one function, however large the capacity, and count becomes 0 when
    // there is no room for it.
    int n = 0;
    if (functions && capacity > 0) functions[n++] = const_cast<KSymbol*>(f);
    if (count) *count = n;
    return index < all.size() ? reinterpret_cast<DkHandle>(index + 1) : nullptr;
}

// Finding nothing is not an error: the answer is 0 with a count of 0 and an empty list. Only
// missing arguments or a location outside code give -1. Ranges copied out of the list later must
// be released one by one.
int RangesAtLocation(const DkLocationRecord* location, int* count, DkHandle* list) {
    if (!location || !count || !list || !IsCodeZone(location->zone)) return -1;
    const std::vector<DkHandle> found = Sources().RangesAtAddress(location->address);
    *count = static_cast<int>(found.size());
    *list = Sources().NewList(found);
    return 0;
}

int RangesAtPosition(const DkSourcePositionRecord* position, int* count, DkHandle* list) {
    if (!position || !position->file || !count || !list) return -1;
    const std::vector<DkHandle> found = Sources().RangesAtPosition(position->file, position->line);
    *count = static_cast<int>(found.size());
    *list = Sources().NewList(found);
    return 0;
}

void TakeList(DkHandle list, DkHandle* array) { Sources().TakeList(list, array); }
void ReleaseBlock(DkHandle block) { Sources().ReleaseBlock(block); }

int BlocksAtLocation(const DkLocationRecord* location, int* count, DkHandle* list) {
    if (!location || !count || !list || !IsCodeZone(location->zone)) return -1;
    std::vector<DkHandle> found;
    if (DkHandle b = Sources().NewBlock(Program().FunctionAt(location->address))) found.push_back(b);
    *count = static_cast<int>(found.size());
    *list = Sources().NewList(found);
    return 0;
}

// An unknown block yields a null function and so a null range.
void BlockRange(DkHandle block, DkHandle* range) {
    if (range) *range = Sources().NewFunctionRange(Sources().Block(block));
}

// Files are read in binary, so the carriage return of a CRLF ending is removed here. A final
// newline adds no empty line: "a\r\nb\n" gives a and b.
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    std::istringstream in(text);
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// Lines and columns count from 0; a column of -1 takes the line whole; the
// last column is included.
char* SourceText(const char* file, int firstLine, int firstColumn, int lastLine, int lastColumn) {
    std::string text;
    if (!file || !Sources().ReadSource(file, text)) return nullptr;
    const std::vector<std::string> lines = SplitLines(text);
    if (firstLine < 0 || lastLine < firstLine || firstLine >= static_cast<int>(lines.size())) return nullptr;
    // A last line past the end is pulled back to the final one; a first line past the end has
    // already been refused.
    lastLine = std::min(lastLine, static_cast<int>(lines.size()) - 1);
    std::string out;
    for (int i = firstLine; i <= lastLine; ++i) {
        std::string line = lines[static_cast<size_t>(i)];
        // The end is cut before the start, because both columns count from the beginning of the
        // untouched line. For "abcdef" with columns 2 to 4 this leaves "abcde" and then "cde"; the
        // other order would shift the last column.
        if (i == lastLine && lastColumn >= 0 && static_cast<size_t>(lastColumn) + 1 < line.size())
            line.resize(static_cast<size_t>(lastColumn) + 1);
        if (i == firstLine && firstColumn >= 0) line = static_cast<size_t>(firstColumn) < line.size()
                                                           ? line.substr(static_cast<size_t>(firstColumn))
                                                           : std::string();
        out += line;
        if (i < lastLine) out += '\n';
    }
    return K().AllocText(out);
}
}  // namespace

// Resetting first means that handles from an earlier installation are no longer known.
void InstallSourceSlots(SubstituteKernel& k) {
    Sources().Reset();
    k.SetSlot(U::kReadPath, As(&ReadPath));
    k.SetSlot(U::kReadPathPair, As(&ReadPathPair));
    k.SetSlot(U::kGetCodeRangeInfo, As(&RangeInfo));
    k.SetSlot(U::kReleaseCodeRange, As(&ReleaseRange));
    k.SetSlot(U::kFreeCodeRangeArray, As(&FreeRangeArray));
    k.SetSlot(U::kCodeRangeQuery204, As(&ParentRange));
    k.SetSlot(U::kCodeRangeQuery205, As(&RangeBlock));
    k.SetSlot(U::kGetCodeRangeFunction, As(&RangeFunction));
    k.SetSlot(U::kCodeRangeQuery207, As(&SubRanges));
    k.SetSlot(U::kCodeRangeQuery208, As(&NextRange));
    // The symbol of a range is its function, so this slot shares the answer of
    // kGetCodeRangeFunction.
    k.SetSlot(U::kGetCodeRangeSymbol, As(&RangeFunction));
    k.SetSlot(U::kCodeRangeType, As(&RangeType));
    k.SetSlot(U::kNextFunctionRange, As(&NextFunctionRange));
    k.SetSlot(U::kGetCodeRangesAtLocation, As(&RangesAtLocation));
    k.SetSlot(U::kGetCodeRangesAtPosition, As(&RangesAtPosition));
    k.SetSlot(U::kGetCodeRangeListItems, As(&TakeList));
    k.SetSlot(U::kReleaseBlock, As(&ReleaseBlock));
    k.SetSlot(U::kGetBlocksAtLocation, As(&BlocksAtLocation));
    // Block lists and range lists are both made by NewList, so one function empties either.
    k.SetSlot(U::kGetBlockListItems, As(&TakeList));
    k.SetSlot(U::kGetBlockCodeRange, As(&BlockRange));
    k.SetSlot(U::kGetSourceText, As(&SourceText));
}

}  // namespace vkernel
