// Slots 159 to 187 and 308: contexts, their locations, what the loaded
// program says about the code they stand at, and their memory. The current,
// base and execution contexts are lent and never released; every other
// context is owned by the module until it releases it.
#include <utility>

#include "kernel_abi/dk_abi_data.h"
#include "platform/kernel/data_slots.h"
#include "platform/kernel/debug_file.h"
#include "platform/kernel/kernel_source.h"
#include "platform/kernel/kernel_values.h"
#include "platform/kernel/substitute_kernel.h"

namespace vkernel {

namespace {
// Keeps the kernel's contexts as numbered records in contexts_ and answers the module's questions
// about them. The slot functions at the end unpack raw pointers and pass the work to TargetModel,
// where a context's kind decides the source of the answer: the module's own remapper, an entry of
// frames_, or the program counter. Released contexts stay in the map with a flag, so a method must
// check that flag, directly or through IsLive, before it uses one. Source ranges and named values
// go out as raw pointers while the model keeps the owning object, keyed by that address, until the
// matching free call.
const DkModuleCallbacks* CallbacksOf(uint32_t plugin) { return SubstituteKernel::Instance().CallbacksOf(plugin); }
DkHandle H(uintptr_t value) { return reinterpret_cast<DkHandle>(value); }
uintptr_t U(DkHandle handle) { return reinterpret_cast<uintptr_t>(handle); }
}  // namespace

// Handles are plain numbers, not pointers to storage. These three are fixed, and the gap of 0x10
// between handles leaves room for a context's memory handle at offset 8.
DkHandle TargetModel::CurrentHandle() { return H(0x1010); }
DkHandle TargetModel::BaseHandle() { return H(0x1020); }
DkHandle TargetModel::ExecutionHandle() { return H(0x1030); }

// Finds released contexts too, so a caller that needs a usable one has to test the released flag
// as well as null.
const TargetModel::Context* TargetModel::Find(DkHandle context) const {
    auto it = contexts_.find(U(context));
    return it == contexts_.end() ? nullptr : &it->second;
}

bool TargetModel::IsLive(DkHandle context) const {
    const Context* c = Find(context);
    return c && !c->released;
}

// Refuses a plugin without a callback table, because every later location or memory request on
// this context goes through that table.
DkHandle TargetModel::NewRemapped(uint32_t plugin, void* remapper) {
    if (!CallbacksOf(plugin) || !remapper) return nullptr;
    nextHandle_ += 0x10;
    contexts_[nextHandle_] = {Kind::kRemapped, 0, remapper, plugin, false};
    return H(nextHandle_);
}

// Makes the context of the caller of the given one. Each call creates a new handle, so asking
// twice for the same parent gives two contexts, and each needs its own release.
DkHandle TargetModel::NewFrame(DkHandle of) {
    const Context* c = Find(of);
    if (!c || c->released || c->kind == Kind::kRemapped) return nullptr;
    // Depth 0 is the innermost level and depth n stands for frames_[n - 1]. With two entries in
    // frames_, the current context leads to depth 1, then to depth 2, and the next request returns
    // null.
    const int depth = c->depth + 1;
    if (depth > static_cast<int>(frames_.size())) return nullptr;  // no caller
    nextHandle_ += 0x10;
    contexts_[nextHandle_] = {Kind::kFrame, depth, nullptr, 0, false};
    return H(nextHandle_);
}

// Every call gives a fresh handle that the module owns. Its location is the program counter,
// through the default branch of GetLocation.
DkHandle TargetModel::NewById(int) {
    nextHandle_ += 0x10;
    contexts_[nextHandle_] = {Kind::kById, 0, nullptr, 0, false};
    return H(nextHandle_);
}

// An unknown handle, a lent one and a second release are only counted in badReleases_. A valid
// release keeps the record and marks it, which is how a repeated release is recognised later.
void TargetModel::Release(DkHandle context) {
    auto it = contexts_.find(U(context));
    const bool lent = it != contexts_.end() && (it->second.kind == Kind::kCurrent || it->second.kind == Kind::kBase ||
                                                it->second.kind == Kind::kExecution);
    if (it == contexts_.end() || lent || it->second.released) {
        ++badReleases_;
        return;
    }
    it->second.released = true;
    releases_.push_back(context);
}

// Counts what the module still has to release; the three lent kinds are left out because they are
// never released.
int TargetModel::LiveOwnedContexts() const {
    int n = 0;
    for (const auto& entry : contexts_) {
        const Context& c = entry.second;
        if (!c.released && c.kind != Kind::kCurrent && c.kind != Kind::kBase && c.kind != Kind::kExecution) ++n;
    }
    return n;
}

// A program counter set in the model takes precedence over the driver's. With neither, the answer
// is -1.
int TargetModel::ReadPc(DkLocationRecord& out) {
    if (pc_) {
        out = *pc_;
        return 0;
    }
    return driver_ ? driver_->GetPc(&out) : -1;
}

// Returns 0 on success. A remapped context passes on whatever status the module's remapper gives.
int TargetModel::GetLocation(DkHandle context, DkLocationRecord& out) {
    const Context* c = Find(context);
    if (!c || c->released) return -1;
    switch (c->kind) {
        case Kind::kRemapped: {
            const DkModuleCallbacks* cb = CallbacksOf(c->plugin);
            return cb ? cb->RemapperGetLocation(c->remapper, &out) : -1;
        }
        case Kind::kFrame:
            // Checks the depth again, since frames_ may hold fewer entries than when this handle
            // was made.
            if (c->depth > static_cast<int>(frames_.size())) return -1;
            out = frames_[c->depth - 1];
            return 0;
        default:
            return ReadPc(out);
    }
}

// Writes to the same place GetLocation reads from, so a successful set shows up in the next get. A
// caller's frame cannot be moved and answers -1.
int TargetModel::SetLocation(DkHandle context, const DkLocationRecord& r) {
    const Context* c = Find(context);
    if (!c || c->released) return -1;
    switch (c->kind) {
        case Kind::kRemapped: {
            const DkModuleCallbacks* cb = CallbacksOf(c->plugin);
            return cb ? cb->RemapperSetLocation(c->remapper, &r) : -1;
        }
        case Kind::kFrame:
            return -1;
        default:
            if (pc_) {
                pc_ = r;
                return 0;
            }
            return driver_ ? driver_->SetPc(&r) : -1;
    }
}

// The memory handle is the context's number plus 8, so 0x1010 has memory 0x1018. It needs no
// record of its own and cannot collide with a context, as those lie 0x10 apart.
DkHandle TargetModel::MemoryOf(DkHandle context) const { return IsLive(context) ? H(U(context) + 8) : nullptr; }

// Serves the whole group of memory slots; rank is the slot's offset in the group. Rank 0 reads and
// rank 1 writes through a remapper. Any other rank or kind of context moves no bytes and returns
// the preset memoryStatus_.
int TargetModel::Memory(int rank, DkHandle memory, const DkLocationRecord& r, const uint32_t w[4], DkHandle context) {
    // Recorded before the checks, so that refused calls appear in the list too.
    memoryCalls_.push_back({rank, memory, r, {w[0], w[1], w[2], w[3]}, context});
    const Context* c = Find(context);
    // The memory handle must belong to this very context: 0x1018 is accepted with 0x1010 and
    // refused with 0x1020.
    if (!c || c->released || memory != MemoryOf(context)) return -1;
    if (c->kind == Kind::kRemapped && rank <= 1) {
        const DkModuleCallbacks* cb = CallbacksOf(c->plugin);
        if (!cb) return -1;
        // The third word is the kernel's own (a unit size); the remapper
        // gets the other three.
        return rank == 0 ? cb->RemapperReadMemory(c->remapper, &r, w[0], w[1], w[3])
                         : cb->RemapperWriteMemory(c->remapper, &r, w[0], w[1], w[3]);
    }
    return memoryStatus_;
}

namespace {
// The code address a context stands at; false outside code.
bool CodeAddressOf(TargetModel& model, DkHandle context, uint64_t& address) {
    DkLocationRecord pc{};
    if (!context || model.GetLocation(context, pc) != 0 || !IsCodeZone(pc.zone)) return false;
    address = pc.address;
    return true;
}

// The C variables local to a function, in the debug file's order.
std::vector<const KSymbol*> LocalsOf(const KSymbol* function) {
    // A local is matched by its full qualified name. For a function qualified as A, a variable x
    // must be A::x; one qualified as A::B::x is not taken.
    std::vector<const KSymbol*> locals;
    if (!function) return locals;
    const std::string prefix = function->qualified + "::";
    for (const KSymbol* s : Program().Symbols())
        if (s->scope == 'L' && s->kind == kDkCVariableSymbol && s->qualified == prefix + s->name) locals.push_back(s);
    return locals;
}
}  // namespace

// Returns 1 when LinesAt finds lines for the address, 2 when only the line holding the address is
// known, and 0 when there is none or the context is outside code. On 0 the count is 0 and the
// array null.
int TargetModel::SourceRanges(DkHandle context, int& count, DkCodeRangeSourceRecord*& array) {
    count = 0;
    array = nullptr;
    uint64_t address = 0;
    if (!CodeAddressOf(*this, context, address)) return 0;
    std::vector<const KLine*> lines = Program().LinesAt(address);
    const int rank = lines.empty() ? 2 : 1;
    if (lines.empty())
        if (const KLine* holding = Program().LineAt(address)) lines.push_back(holding);
    if (lines.empty()) return 0;
    auto records = std::make_unique<std::vector<DkCodeRangeSourceRecord>>();
    SubstituteKernel& k = SubstituteKernel::Instance();
    for (const KLine* line : lines) {
        const uint32_t n = static_cast<uint32_t>(line->line);
        // Each line fills two equal records, so two lines give a count of 4. Each record gets its
        // own text from AllocText, which FreeSourceRanges does not free.
        records->push_back({n, 0, k.AllocText(line->file)});
        records->push_back({n, 0, k.AllocText(line->file)});
    }
    count = static_cast<int>(records->size());
    // The pointer is taken before the move. Moving the unique_ptr leaves the vector's storage
    // where it is, so the pointer stays valid until the entry is erased.
    array = records->data();
    sourceRanges_[reinterpret_cast<uintptr_t>(array)] = std::move(records);
    return rank;
}

// Frees only an array that SourceRanges handed out. Null, an unknown pointer or a second free is
// counted in badFrameFrees_.
void TargetModel::FreeSourceRanges(DkCodeRangeSourceRecord* array) {
    if (!sourceRanges_.erase(reinterpret_cast<uintptr_t>(array))) ++badFrameFrees_;
}

// Null means the context is outside code or in no known function. A function without locals still
// gets a record, with count 0, which has to be freed like any other.
DkNamedValuesRecord* TargetModel::NamedValues(DkHandle context) {
    uint64_t address = 0;
    if (!CodeAddressOf(*this, context, address)) return nullptr;
    const KSymbol* function = Program().FunctionAt(address);
    if (!function) return nullptr;
    auto set = std::make_unique<NamedValueSet>();
    for (const KSymbol* local : LocalsOf(function)) {
        KValue value;
        std::string error;
        // A local that cannot be read gets an empty value instead of being skipped, so names and
        // values keep matching indexes.
        if (!SymbolValue(*local, value, error)) value = KValue();
        set->names.push_back(local->name);
        set->values.push_back(ValueSpace::Instance().NewValue(value));
    }
    // The text pointers are collected only after the last name is added, because growth of the
    // names vector could move the strings and leave earlier pointers dangling.
    for (const std::string& name : set->names) set->texts.push_back(name.c_str());
    set->record.count = static_cast<int32_t>(set->names.size());
    set->record.names = set->texts.data();
    set->record.values = set->values.data();
    DkNamedValuesRecord* record = &set->record;
    namedValues_[reinterpret_cast<uintptr_t>(record)] = std::move(set);
    return record;
}

// Erasing the entry destroys the names and arrays that the record points to, so the module must
// not use any of them afterwards.
void TargetModel::FreeNamedValues(DkNamedValuesRecord* record) {
    if (!namedValues_.erase(reinterpret_cast<uintptr_t>(record))) ++badFrameFrees_;
}

int TargetModel::SetView(DkHandle context) {
    if (!IsLive(context)) return -1;
    view_ = context;
    return 0;
}

// Only notes the handle. The context stays live, and LiveOwnedContexts goes on counting it if the
// module owns it.
int TargetModel::HandBack(DkHandle context) {
    if (!IsLive(context)) return -1;
    handedBack_.push_back(context);
    return 0;
}

namespace {
TargetModel& M() { return SubstituteKernel::Instance().Target(); }

DkHandle NewContext(uint32_t plugin, void* remapper) { return M().NewRemapped(plugin, remapper); }
void ReleaseContext(DkHandle context) { M().Release(context); }
// Compares handles, not places: two contexts made for the same parent frame are unequal.
int ContextsEqual(DkHandle a, DkHandle b) { return a == b ? 1 : 0; }
// A context the kernel still holds.
int IsValid(DkHandle context) { return M().IsLive(context) ? 1 : 0; }
int GetLocation(DkHandle context, DkLocationRecord* out) {
    // Works on a copy so that a failed call leaves the caller's record as it was.
    DkLocationRecord r = *out;
    int status = M().GetLocation(context, r);
    if (status == 0) *out = r;
    return status;
}
int SetLocation(DkHandle context, const DkLocationRecord* r) { return M().SetLocation(context, *r); }
DkHandle GetParent(DkHandle context) { return M().NewFrame(context); }
DkHandle Current() { return TargetModel::CurrentHandle(); }
DkHandle Base() { return TargetModel::BaseHandle(); }
DkHandle Execution() { return TargetModel::ExecutionHandle(); }
int SetView(DkHandle context) { return M().SetView(context); }
int HandBack(DkHandle context) { return M().HandBack(context); }
DkHandle MemoryOf(DkHandle context) { return M().MemoryOf(context); }
DkHandle ById(int id) { return M().NewById(id); }

int SourceRanges(DkHandle context, int* count, DkCodeRangeSourceRecord** array) {
    int n = 0;
    DkCodeRangeSourceRecord* a = nullptr;
    const int rank = M().SourceRanges(context, n, a);
    if (count) *count = n;
    if (array) *array = a;
    return rank;
}
void FreeSourceRanges(DkCodeRangeSourceRecord* array) { M().FreeSourceRanges(array); }

// The line range of the C line whose code holds the context's PC.
DkHandle CodeRange(DkHandle context) {
    uint64_t address = 0;
    if (!CodeAddressOf(M(), context, address)) return nullptr;
    const KLine* line = Program().LineAt(address);
    return line ? SourceSpace::Instance().NewLineRange(*line) : nullptr;
}

// The handle is the address of the program's own symbol, so it creates nothing that would need a
// release.
DkHandle Function(DkHandle context) { return const_cast<KSymbol*>(FunctionOfContext(context)); }

// Slot 169: the locals of the context's function; slot 170 adds the
// statics of that function's module, the other variables its frame sees
// besides the globals.
int FrameVariables(DkHandle context, DkHandle** array) {
    return AnswerSymbols(LocalsOf(FunctionOfContext(context)), array);
}
int FrameVariables2(DkHandle context, DkHandle** array) {
    const KSymbol* function = FunctionOfContext(context);
    std::vector<const KSymbol*> found = LocalsOf(function);
    // Without a function there is no module to compare with, and the answer is an empty list.
    if (function)
        for (const KSymbol* s : Program().Symbols())
            if (s->scope == 'F' && s->kind == kDkCVariableSymbol && s->module == function->module) found.push_back(s);
    return AnswerSymbols(found, array);
}

DkNamedValuesRecord* NamedValues(DkHandle context) { return M().NamedValues(context); }
void FreeNamedValues(DkNamedValuesRecord* record) { M().FreeNamedValues(record); }

// A slot is a bare function pointer with no room for extra data, so each rank gets its own
// instance, and the template argument tells Memory which slot was called.
template <int Rank>
int MemoryOperation(DkHandle memory, const DkLocationRecord* r, uint32_t w1, uint32_t w2, uint32_t w3, uint32_t w4,
                    DkHandle context) {
    const uint32_t w[4] = {w1, w2, w3, w4};
    return M().Memory(Rank, memory, *r, w, context);
}

template <int... R>
void InstallMemory(SubstituteKernel& k, std::integer_sequence<int, R...>) {
    ((k.SetSlot(DkKernelFunctions_1::kContextMemoryFirst + R,
                reinterpret_cast<DkKernelFunctions_1::Slot>(&MemoryOperation<R>))),
     ...);
}
}  // namespace

// The casts erase the signatures, so the compiler cannot check them. A function changed here must
// still match the parameters and return type with which modules call its slot.
void InstallContextSlots(SubstituteKernel& k) {
    using K = DkKernelFunctions_1;
    k.SetSlot(K::kNewContext, reinterpret_cast<K::Slot>(&NewContext));
    k.SetSlot(K::kReleaseContext, reinterpret_cast<K::Slot>(&ReleaseContext));
    k.SetSlot(K::kContextsEqual, reinterpret_cast<K::Slot>(&ContextsEqual));
    k.SetSlot(K::kGetContextLocation, reinterpret_cast<K::Slot>(&GetLocation));
    k.SetSlot(K::kSetContextLocation, reinterpret_cast<K::Slot>(&SetLocation));
    k.SetSlot(K::kGetParentContext, reinterpret_cast<K::Slot>(&GetParent));
    k.SetSlot(K::kGetCurrentContext, reinterpret_cast<K::Slot>(&Current));
    k.SetSlot(K::kGetBaseContext, reinterpret_cast<K::Slot>(&Base));
    k.SetSlot(K::kGetExecutionContext, reinterpret_cast<K::Slot>(&Execution));
    k.SetSlot(K::kSetViewContext, reinterpret_cast<K::Slot>(&SetView));
    k.SetSlot(K::kHandBackContext, reinterpret_cast<K::Slot>(&HandBack));
    k.SetSlot(K::kContextIsValid, reinterpret_cast<K::Slot>(&IsValid));
    k.SetSlot(K::kGetContextMemory, reinterpret_cast<K::Slot>(&MemoryOf));
    k.SetSlot(K::kGetContextById, reinterpret_cast<K::Slot>(&ById));
    k.SetSlot(K::kGetContextSourceRanges, reinterpret_cast<K::Slot>(&SourceRanges));
    k.SetSlot(K::kGetContextCodeRange, reinterpret_cast<K::Slot>(&CodeRange));
    k.SetSlot(K::kFreeContextSourceRanges, reinterpret_cast<K::Slot>(&FreeSourceRanges));
    k.SetSlot(K::kGetContextFunction, reinterpret_cast<K::Slot>(&Function));
    k.SetSlot(K::kGetFrameVariables, reinterpret_cast<K::Slot>(&FrameVariables));
    k.SetSlot(K::kGetFrameVariables2, reinterpret_cast<K::Slot>(&FrameVariables2));
    k.SetSlot(K::kGetNamedValues, reinterpret_cast<K::Slot>(&NamedValues));
    k.SetSlot(K::kFreeNamedValues, reinterpret_cast<K::Slot>(&FreeNamedValues));
    // Fills eight consecutive slots from kContextMemoryFirst with ranks 0 to 7.
    InstallMemory(k, std::make_integer_sequence<int, 8>());
}
}  // namespace vkernel
