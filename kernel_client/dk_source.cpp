/*
 * Provides shared values for source positions, source ranges, code ranges and blocks, and the
 * queries that build them from kernel answers. Copies point to one counted box, and the last owner
 * deletes it; for code ranges and blocks it also hands the kernel handle back. Wrapping a handle
 * therefore takes ownership, and wrapping the same one twice would release it twice. Kernel arrays
 * and texts are copied out before they are given back.
 */
#include "kernel_client/dk_source.h"

#include "kernel_client/dk_kernel.h"
#include "kernel_client/dk_kernel_text.h"

namespace {
using U = DkUserSlots;

// A null file name becomes an empty string, since std::string cannot be built from null.
DkSourcePosition PositionOf(const DkCodeRangeSourceRecord& r) {
    return DkSourcePosition(r.file ? r.file : "", r.line, r.column);
}
}  // namespace

// --- DkSourcePosition

DkSourcePosition::DkSourcePosition() : box_(new Box{1, 0, 0, std::string()}) {}

DkSourcePosition::DkSourcePosition(const std::string& file, uint32_t line, uint32_t column)
    : box_(new Box{1, line, column, file}) {}

DkSourcePosition::DkSourcePosition(const DkSourcePosition& other) : box_(other.box_) { ++box_->count; }

// The other box is counted up before this one is let go. In a self-assignment a count of 1 then
// goes to 2 and back to 1; the reverse order would delete the box still in use.
DkSourcePosition& DkSourcePosition::operator=(const DkSourcePosition& other) {
    ++other.box_->count;
    Unref(box_);
    box_ = other.box_;
    return *this;
}

DkSourcePosition::~DkSourcePosition() { Unref(box_); }

void DkSourcePosition::Unref(Box* box) {
    if (--box->count == 0) delete box;
}

// The file pointer is borrowed from the box, so the record is usable only while a position sharing
// that box lives.
DkSourcePositionRecord DkSourcePosition::Record() const {
    return DkSourcePositionRecord{static_cast<int32_t>(box_->line), static_cast<int32_t>(box_->column),
                                  box_->file.c_str()};
}

bool DkSourcePosition::operator==(const DkSourcePosition& other) const {
    return box_->file == other.box_->file && box_->line == other.box_->line && box_->column == other.box_->column;
}

// Line decides and column breaks ties. The file plays no part, so this order suits positions
// within one file.
bool DkSourcePosition::operator<(const DkSourcePosition& other) const {
    if (box_->line != other.box_->line) return box_->line < other.box_->line;
    return box_->column < other.box_->column;
}

// --- DkSourceRange

DkSourceRange::DkSourceRange() : box_(new Box{1, DkSourcePosition(), DkSourcePosition()}) {}

DkSourceRange::DkSourceRange(const DkSourcePosition& start, const DkSourcePosition& end)
    : box_(new Box{1, start, end}) {}

DkSourceRange::DkSourceRange(const DkSourceRange& other) : box_(other.box_) { ++box_->count; }

DkSourceRange& DkSourceRange::operator=(const DkSourceRange& other) {
    ++other.box_->count;
    Unref(box_);
    box_ = other.box_;
    return *this;
}

DkSourceRange::~DkSourceRange() { Unref(box_); }

void DkSourceRange::Unref(Box* box) {
    if (--box->count == 0) delete box;
}

int DkSourceRange::Read(std::string& out, bool wholeLines) const {
    const DkSourcePosition& s = box_->start;
    const DkSourcePosition& e = box_->end;
    const int firstColumn = wholeLines ? -1 : static_cast<int>(s.GetColumn()) - 1;
    const int lastColumn = wholeLines ? -1 : static_cast<int>(e.GetColumn()) - 1;
    out = DkTakeKernelText(DkKernelSlot<U::GetSourceText>(U::kGetSourceText)(
        s.GetFile().c_str(), static_cast<int>(s.GetLine()) - 1, firstColumn, static_cast<int>(e.GetLine()) - 1,
        lastColumn));
    return static_cast<int>(e.GetLine()) - static_cast<int>(s.GetLine()) + 1;
}

int DkSourceRange::GetText(std::string& out) const { return Read(out, false); }
int DkSourceRange::GetLineText(std::string& out) const { return Read(out, true); }

// --- DkCodeRange

DkCodeRange::DkCodeRange() : rep_(new Rep{1, DkCodeRangeInfoRecord{}, nullptr}) {}

// Takes over the handle. A null one makes no kernel call and leaves the info zeroed, so the range
// has kind 0 and no source range.
DkCodeRange::DkCodeRange(DkHandle handle) : rep_(new Rep{1, DkCodeRangeInfoRecord{}, handle}) {
    if (handle) DkKernelSlot<U::GetCodeRangeInfo>(U::kGetCodeRangeInfo)(handle, &rep_->info);
}

DkCodeRange::DkCodeRange(const DkCodeRange& other) : rep_(other.rep_) { ++rep_->count; }

DkCodeRange& DkCodeRange::operator=(const DkCodeRange& other) {
    ++other.rep_->count;
    Unref(rep_);
    rep_ = other.rep_;
    return *this;
}

DkCodeRange::~DkCodeRange() { Unref(rep_); }

// The file names in the info record are kernel allocations kept for the life of the rep, so they
// go back only with the last owner, after the handle. Pointers taken from the info must not
// outlive that.
void DkCodeRange::Unref(Rep* rep) {
    if (--rep->count != 0) return;
    if (rep->handle) {
        DkKernelSlot<U::ReleaseCodeRange>(U::kReleaseCodeRange)(rep->handle);
        auto free = DkKernelSlot<DkKernelFunctions_1::FreeString>(DkKernelFunctions_1::kFreeString);
        if (rep->info.start.file) free(rep->info.start.file);
        if (rep->info.end.file) free(rep->info.end.file);
    }
    delete rep;
}

// Kinds outside 1 to 12 are reported as 0, so a caller's switch needs no further range check.
int DkCodeRange::GetKind() const {
    const int kind = rep_->info.kind;
    return kind >= 1 && kind <= 12 ? kind : 0;
}

DkLocation DkCodeRange::GetLocation() const { return DkLocation(rep_->info.location); }

DkFunctionSymbol DkCodeRange::GetFunction() const {
    return DkFunctionSymbol(DkKernelSlot<U::GetCodeRangeFunction>(U::kGetCodeRangeFunction)(rep_->handle));
}

// Both ends need a file name; otherwise out is left untouched. The names are copied, so the result
// may outlive this code range.
bool DkCodeRange::GetSourceRange(DkSourceRange& out) const {
    const DkCodeRangeInfoRecord& info = rep_->info;
    if (!info.start.file || !info.end.file) return false;
    out = DkSourceRange(PositionOf(info.start), PositionOf(info.end));
    return true;
}

DkCodeRange DkCodeRange::GetParentRange() const {
    return DkCodeRange(DkKernelSlot<U::HandleToHandle>(U::kCodeRangeQuery204)(rep_->handle));
}

DkBlock DkCodeRange::GetBlock() const {
    return DkBlock(DkKernelSlot<U::HandleToHandle>(U::kCodeRangeQuery205)(rep_->handle));
}

// Appends to out and returns only the number added.
int DkCodeRange::GetSubRanges(std::vector<DkCodeRange>& out) const {
    DkHandle* array = nullptr;
    const int raw = DkKernelSlot<U::CodeRangeArray>(U::kCodeRangeQuery207)(rep_->handle, &array);
    const int count = DkCountOf(raw, array);
    for (int i = 0; i < count; ++i) out.emplace_back(array[i]);
    // This frees just the array, so it must follow the loop that reads it; the handles inside now
    // belong to the new ranges. It also runs when the count was taken as 0 but an array came back.
    if (array) DkKernelSlot<U::FreeCodeRangeArray>(U::kFreeCodeRangeArray)(array);
    return count;
}

// The location goes both ways: the kernel may rewrite the record, and the caller's location is
// replaced from it even when no next range is found.
DkCodeRange DkCodeRange::GetNextRange(DkLocation& location) const {
    DkLocationRecord r = location.Record();
    DkHandle next = DkKernelSlot<U::CodeRangeAndLocation>(U::kCodeRangeQuery208)(rep_->handle, &r);
    location = DkLocation(r);
    return DkCodeRange(next);
}

// Unlike GetFunction, which has a slot of its own, this fetches the range's general symbol and
// narrows it, as GetAsmLabelSymbol does from the same slot.
DkFunctionSymbol DkCodeRange::GetFunctionSymbol() const {
    DkSymbol symbol(DkKernelSlot<U::GetCodeRangeSymbol>(U::kGetCodeRangeSymbol)(rep_->handle));
    return symbol.AsFunctionSymbol();
}

DkAsmLabelSymbol DkCodeRange::GetAsmLabelSymbol() const {
    DkSymbol symbol(DkKernelSlot<U::GetCodeRangeSymbol>(U::kGetCodeRangeSymbol)(rep_->handle));
    return symbol.AsAsmLabelSymbol();
}

DkCType DkCodeRange::GetType() const {
    return DkCType(DkKernelSlot<U::HandleToHandle>(U::kCodeRangeType)(rep_->handle));
}

// --- DkBlock

DkBlock::DkBlock() : box_(new Box{1, nullptr}) {}
DkBlock::DkBlock(DkHandle handle) : box_(new Box{1, handle}) {}
DkBlock::DkBlock(const DkBlock& other) : box_(other.box_) { ++box_->count; }

DkBlock& DkBlock::operator=(const DkBlock& other) {
    ++other.box_->count;
    Unref(box_);
    box_ = other.box_;
    return *this;
}

DkBlock::~DkBlock() { Unref(box_); }

// A default-made block has no handle, so there is nothing to release and only the box is deleted.
void DkBlock::Unref(Box* box) {
    if (--box->count != 0) return;
    if (box->handle) DkKernelSlot<U::ReleaseBlock>(U::kReleaseBlock)(box->handle);
    delete box;
}

DkCodeRange DkBlock::GetCodeRange() const {
    // Starting from null means that a kernel writing no handle yields an empty range.
    DkHandle range = nullptr;
    DkKernelSlot<U::GetBlockCodeRange>(U::kGetBlockCodeRange)(box_->handle, &range);
    return DkCodeRange(range);
}

// --- queries

namespace {
// Asks the kernel for a list at a record (query slot answering a status, a
// count and the list), fetches its handles through the items slot, which
// releases the list, and appends one Item per handle. out is untouched on a
// refusal.
template <class Query, class Item, class Record>
int16_t CollectList(int querySlot, int itemsSlot, const Record& where, std::vector<Item>& out) {
    int count = 0;
    DkHandle list = nullptr;
    const int16_t status = DkStatus(DkKernelSlot<Query>(querySlot)(&where, &count, &list));
    if (status != 0) return status;
    std::vector<DkHandle> handles(static_cast<size_t>(DkCountOf(count, list)));
    // Called even when the count is 0, because a list that is never fetched would never be
    // released.
    if (list) DkKernelSlot<U::ListItems>(itemsSlot)(list, handles.data());
    for (DkHandle h : handles) out.emplace_back(h);
    return 0;
}
}  // namespace

int16_t DkGetBlocksAtLocation(const DkLocation& location, std::vector<DkBlock>& out) {
    return CollectList<U::GetBlocksAtLocation>(U::kGetBlocksAtLocation, U::kGetBlockListItems, location.Record(), out);
}

int16_t DkGetCodeRangesAtLocation(const DkLocation& location, std::vector<DkCodeRange>& out) {
    return CollectList<U::GetCodeRangesAtLocation>(U::kGetCodeRangesAtLocation, U::kGetCodeRangeListItems,
                                                   location.Record(), out);
}

// The record borrows the file name from position, which stays alive throughout the call.
int16_t DkGetCodeRangesAtPosition(const DkSourcePosition& position, std::vector<DkCodeRange>& out) {
    return CollectList<U::GetCodeRangesAtPosition>(U::kGetCodeRangesAtPosition, U::kGetCodeRangeListItems,
                                                   position.Record(), out);
}

// The first call, with a null handle, answers the first entry. Each later call describes the entry
// it is given and answers the one after it, until null ends the walk. The result is the whole size
// of out, including entries it held before.
int DkGetFunctionRanges(std::vector<DkFunctionRange>& out) {
    auto next = DkKernelSlot<U::NextFunctionRange>(U::kNextFunctionRange);
    DkHandle it = next(nullptr, nullptr, nullptr, nullptr, nullptr, 0);
    while (it) {
        DkLocationRecord start{}, end{};
        DkHandle functions[U::kFunctionRangeCapacity] = {};
        int count = 0;
        DkHandle following = next(it, &start, &end, functions, &count, U::kFunctionRangeCapacity);
        DkFunctionRange entry{DkLocation(start), DkLocation(end), {}};
        // A count above the capacity is cut to it, since the kernel was given room for no more
        // handles; a negative one counts as 0.
        const int n = count < 0 ? 0 : count > U::kFunctionRangeCapacity ? U::kFunctionRangeCapacity : count;
        for (int i = 0; i < n; ++i) entry.functions.emplace_back(functions[i]);
        out.push_back(std::move(entry));
        it = following;
    }
    return static_cast<int>(out.size());
}

// The last byte is forced to zero so that a kernel filling the whole buffer cannot make the string
// read run past it. out is overwritten even when the answer is false.
bool DkKernelPathQuery(const std::string& path, std::string& out) {
    char buffer[U::kPathBufferSize] = {};
    const bool ok = DkKernelSlot<U::ReadPath>(U::kReadPath)(path.c_str(), buffer) != 0;
    buffer[U::kPathBufferSize - 1] = 0;
    out = buffer;
    return ok;
}

bool DkKernelPathQuery(const std::string& path, const std::string& second, std::string& out) {
    char buffer[U::kPathBufferSize] = {};
    const bool ok = DkKernelSlot<U::ReadPathPair>(U::kReadPathPair)(path.c_str(), second.c_str(), buffer) != 0;
    buffer[U::kPathBufferSize - 1] = 0;
    out = buffer;
    return ok;
}
