/*
 * Charges measured cycles and samples to rows and turns those rows into text and sort orders.
 * Entry, resume, suspend and return stamps reach a live full profiler, which closes each open
 * interval into its flat count, while caller-side call and return stamps fill the callee map.
 * Accumulated time stays unset until Finish combines own and callee cycles, so it is run on a
 * clone before that clone is read. A live profiler and its record point at each other; clones
 * share the record without that link. Sampling rows hold one count and own an optional graph.
 */
#include "analysis/dbu_profiler.h"

#include <cstdio>
#include <ostream>
#include <sstream>

namespace {
DbuFullProfiler* g_root = nullptr;

std::string Number(uint64_t value) { return std::to_string(value); }
}  // namespace

DbuFullProfiler* DbuRootProfiler() { return g_root; }

DbuFullProfiler::DbuFullProfiler(DbuFunctionRecord* record) : record_(record), bound_(true) {
    if (record_->IsRoot()) {
        g_root = this;
        // The root is running without any OnEntry. Its depth_ is still 0, so intervals charged
        // before an entry go to flat_ but not to own_.
        entry_ = 0;
    }
    record_->SetProfiler(this);
}

DbuFullProfiler::DbuFullProfiler(const DbuFullProfiler& other)
    : DbuProfiler(other),
      calls_(other.calls_),
      entry_(other.entry_),
      flat_(other.flat_),
      depth_(other.depth_),
      own_(other.own_),
      acc_(other.acc_),
      callees_(other.callees_),
      record_(other.record_),
      bound_(false) {}

DbuFullProfiler::~DbuFullProfiler() {
    if (g_root == this) g_root = nullptr;
    // The record must not keep pointing at a deleted profiler. A clone never
    // touches its record: snapshot clones may outlive the function table at
    // exit.
    if (bound_ && record_->GetProfiler() == this) record_->SetProfiler(nullptr);
}

void DbuFullProfiler::GetName(std::string& out) const { out = record_->GetQualifiedNameText(); }

// Closes the open interval too, even for the root: it charges again only after OnEntry, OnResume
// or SetEntryStamp.
void DbuFullProfiler::Reset() {
    calls_ = flat_ = own_ = acc_ = 0;
    depth_ = 0;
    entry_ = kNotRunning;
    callees_.clear();
}

void DbuFullProfiler::OnEntry(uint64_t now) {
    ++calls_;
    entry_ = now;
    ++depth_;
}

void DbuFullProfiler::OnSuspend(uint64_t now) {
    // A suspended or closed profiler has no open interval to charge.
    if (entry_ == kNotRunning) return;
    // A stamp older than the entry charges 0 instead of wrapping round to a huge unsigned value.
    const uint64_t d = now >= entry_ ? now - entry_ : 0;
    flat_ += d;
    // Only the outermost activation counts as own time; a recursive one is covered by the callee
    // entry. Running 0 to 10, recursing 10 to 30 and finishing at 35 gives flat_ 35, own_ 15 and
    // callee cycles 20, so Finish makes acc_ 35.
    if (depth_ == 1) own_ += d;
    entry_ = kNotRunning;
}

void DbuFullProfiler::OnReturn(uint64_t now) {
    OnSuspend(now);
    // Lowered after the charge, because OnSuspend tests depth_ == 1 for the activation that is
    // just ending.
    --depth_;
}

void DbuFullProfiler::OnResume(uint64_t now) { entry_ = now; }

void DbuFullProfiler::MoveRecords(const std::map<const DbuFunctionRecord*, DbuFunctionRecord*>& moved) {
    auto own = moved.find(record_);
    if (own != moved.end()) {
        // The old record is read here, so it must still exist. It is cleared only while it points
        // to this profiler, as another may have bound to it since.
        if (bound_ && record_->GetProfiler() == this) record_->SetProfiler(nullptr);
        record_ = own->second;
        if (bound_) record_->SetProfiler(this);
    }
    // Rebuilt rather than edited, since map keys are fixed and their order follows the new
    // records' sequence numbers. Counts and open depths are carried over with the values.
    decltype(callees_) renamed;
    for (const auto& callee : callees_) {
        auto to = moved.find(callee.first);
        renamed.emplace(to == moved.end() ? callee.first : to->second, callee.second);
    }
    callees_.swap(renamed);
}

void DbuFullProfiler::CalleeCall(const DbuFunctionRecord* callee, uint64_t now) {
    if (!callee || callee->IsRoot()) return;
    Callee& e = callees_[callee];
    ++e.calls;
    // Only the outermost of nested calls sets the start. Calls at 10 and 20 that return at 30 and
    // 50 count as 2 calls and 40 cycles, with the overlap charged once.
    if (e.depth == 0) e.start = now;
    ++e.depth;
}

void DbuFullProfiler::CalleeReturn(const DbuFunctionRecord* callee, uint64_t now) {
    if (!callee || callee->IsRoot()) return;
    Callee& e = callees_[callee];
    if (e.depth <= 0) return;  // a return whose call was never seen
    if (--e.depth == 0) e.cycles += now >= e.start ? now - e.start : 0;
}

void DbuFullProfiler::Finish(uint64_t now) {
    acc_ = own_;
    for (const auto& entry : callees_) acc_ += entry.second.cycles;
    // entry_ is not moved on, so a second Finish on the same object would add the open interval
    // again.
    if (entry_ != kNotRunning && now >= entry_) flat_ += now - entry_;
}

const DbuFunctionRecord* DbuFullProfiler::GetCallee(int index, uint64_t* calls, uint64_t* cycles) const {
    if (index < 0 || index >= static_cast<int>(callees_.size())) return nullptr;
    // The index follows the creation order of the callee records. The two outputs may be null, and
    // stay untouched when the index is out of range.
    auto it = callees_.begin();
    std::advance(it, index);
    if (calls) *calls = it->second.calls;
    if (cycles) *cycles = it->second.cycles;
    return it->first;
}

void DbuFullProfiler::GetRowCells(std::vector<std::string>& cells, uint64_t total, bool graph) const {
    // The cell order agrees with the column table in GetSortComparator: name, calls, flat, flat
    // percentage, accumulated, accumulated percentage.
    cells.push_back(record_->GetQualifiedNameText());
    cells.push_back(Number(calls_));
    cells.push_back(Number(flat_));
    cells.push_back(DbuPercentCell(flat_, total, graph));
    cells.push_back(Number(GetAccTime()));
    cells.push_back(DbuPercentCell(acc_, total, graph));
}

void DbuFullProfiler::WriteReportLine(std::ostream& out, uint64_t total) const {
    out << record_->GetQualifiedNameText() << "\t\t" << calls_ << "\t" << flat_ << "\t" << DbuPercentText(flat_, total)
        << "\f";
    for (const auto& entry : callees_)
        out << "\t" << entry.first->GetQualifiedNameText() << "\t" << entry.second.calls << "\t"
            << entry.second.cycles << "\f";
}

DbuSamplingProfiler::DbuSamplingProfiler(const std::set<DkSymbol>& symbols) : symbols_(symbols) {
    for (const DkSymbol& s : symbols_) {
        if (!name_.empty()) name_ += ", ";
        name_ += s.GetQualifiedName();
    }
}

DbuSamplingProfiler::DbuSamplingProfiler(const std::string& name) : name_(name) {}

// The graph is cloned, not shared, because each profiler deletes its own.
DbuSamplingProfiler::DbuSamplingProfiler(const DbuSamplingProfiler& other)
    : DbuProfiler(other),
      symbols_(other.symbols_),
      name_(other.name_),
      samples_(other.samples_),
      graph_(other.graph_ ? other.graph_->Clone() : nullptr) {}

DbuSamplingProfiler::~DbuSamplingProfiler() { delete graph_; }

void DbuSamplingProfiler::Reset() {
    samples_ = 0;
    if (graph_) graph_->Reset();
}

void DbuSamplingProfiler::GetRowCells(std::vector<std::string>& cells, uint64_t total, bool graph) const {
    cells.push_back(name_);
    cells.push_back(Number(samples_));
    cells.push_back(DbuPercentCell(samples_, total, graph));
    if (graph_) graph_->AddCells(cells, total, graph);
}

void DbuSamplingProfiler::CopyCounts(const DbuSamplingProfiler& from) {
    samples_ = from.samples_;
    // Graph data moves only when both sides have a graph; the name and symbols of this row stay as
    // they are.
    if (graph_ && from.graph_) graph_->TakeFrom(*from.graph_);
}

void DbuSamplingProfiler::SetGraph(DbuSamplingGraph* graph) {
    // Setting the same graph again must do nothing, or the delete below would free the one about
    // to be kept.
    if (graph == graph_) return;
    delete graph_;
    graph_ = graph;
}

std::string DbuPercentText(uint64_t value, uint64_t total) {
    if (total == 0) return "-";
    char text[64];
    // 1 of 8 gives "12.50" and 1 of 20 gives " 5.00". Dividing as doubles avoids an overflow from
    // multiplying a large count by 100.
    std::snprintf(text, sizeof text, "%5.2f", static_cast<double>(value) / static_cast<double>(total) * 100.0);
    return text;
}

std::string DbuFractionText(double value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

std::string DbuPercentCell(uint64_t value, uint64_t total, bool graph) {
    if (!graph || total == 0) return DbuPercentText(value, total);
    // With graph on, 1 of 4 becomes "{{0.25}}25.00".
    return "{{" + DbuFractionText(static_cast<double>(value) / static_cast<double>(total)) + "}}" +
           DbuPercentText(value, total);
}

namespace {
// The order of one column, ascending or descending.
template <class Key>
class profiler_less : public DbuProfilerLess {
public:
    profiler_less(Key key, bool descending) : key_(key), descending_(descending) {}
    bool operator()(const DbuProfiler* a, const DbuProfiler* b) const override {
        // Descending swaps the operands instead of negating the result, so equal keys still
        // compare false both ways, as std::sort requires.
        return descending_ ? key_(b) < key_(a) : key_(a) < key_(b);
    }

private:
    Key key_;
    bool descending_;
};
template <class Key>
profiler_less<Key> MakeLess(Key key, bool descending) {
    return profiler_less<Key>(key, descending);
}
}  // namespace

const DbuProfilerLess& DbuGetProfilerLess(int column, bool descending) {
    // Function statics, so the references returned below stay valid after the call.
    static const auto byName = [](const DbuProfiler* p) { return p->Name(); };
    static const auto byCalls = [](const DbuProfiler* p) { return p->GetCalls(); };
    static const auto byFlat = [](const DbuProfiler* p) { return p->GetFlatTime(); };
    static const auto byAcc = [](const DbuProfiler* p) { return p->GetAccTime(); };
    static const auto nameUp = MakeLess(byName, false), nameDown = MakeLess(byName, true);
    static const auto callsUp = MakeLess(byCalls, false), callsDown = MakeLess(byCalls, true);
    static const auto flatUp = MakeLess(byFlat, false), flatDown = MakeLess(byFlat, true);
    static const auto accUp = MakeLess(byAcc, false), accDown = MakeLess(byAcc, true);
    switch (column) {
        case kDbuByCalls:
            return descending ? static_cast<const DbuProfilerLess&>(callsDown) : callsUp;
        case kDbuByFlat:
            return descending ? static_cast<const DbuProfilerLess&>(flatDown) : flatUp;
        case kDbuByAcc:
            return descending ? static_cast<const DbuProfilerLess&>(accDown) : accUp;
        default:
            return descending ? static_cast<const DbuProfilerLess&>(nameDown) : nameUp;
    }
}
