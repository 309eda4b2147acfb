/*
 * Connects the Find command of the older trace windows to the find dialog and its search. A link
 * of callbacks is handed over once; when its find callback runs, the window and the shared model
 * are wrapped in an adapter that presents either trace rows or function-trace rows, and the common
 * command works on that.
 */
#include "listwindows/dbu_trace_find_older.h"

#include "listwindows/dbu_older_trace.h"
#include "listwindows/dbu_trace_find.h"
#include "listwindows/dbu_trace_find_dlg.h"
#include "listwindows/dbu_trace_helper.h"

namespace {
// The rows of an older trace window or function-trace window.
class OlderRows : public DbuTraceFindRows {
public:
    // Only references are kept, so the window and the model must outlive the adapter.
    OlderRows(DbuOlderTraceWindowBase& window, DbuTraceHelper& model, bool function)
        : window_(window), model_(model), function_(function) {}

    int RowCount() override { return function_ ? static_cast<int>(model_.FunctionRows().size()) : model_.RowCount(); }
    bool RowEntry(int row, int32_t* entry, bool* inserted) override {
        if (function_) {
            if (row < 0 || static_cast<size_t>(row) >= model_.FunctionRows().size()) return false;
            *entry = model_.FunctionRows()[static_cast<size_t>(row)].entry;
            return true;
        }
        // Looking up a trace row may expand it into several, which moves the rows after it. The
        // flag is only set, never cleared here, so a caller can gather it over many lookups.
        int added = 0;
        *entry = model_.RowToEntry(row, &added);
        if (added > 0) *inserted = true;
        return *entry >= 0;
    }
    bool RowCells(int row, std::vector<std::string>* cells) override { return window_.GetRow(row, cells, nullptr); }
    bool EntryAddress(int32_t entry, uint64_t* address, bool* skipped) override {
        DkLocation location;
        // A negative entry is refused before the cast, which would turn -1 into 4294967295.
        if (entry < 0 || !model_.Provider()->GetEntry(static_cast<uint32_t>(entry), &location, nullptr, skipped))
            return false;
        *address = location.GetAddress();
        return true;
    }
    // The list learns of the rows at once, where it stands: its next update
    // would follow the end.
    void RowsInserted() override { window_.TakeAddedRows(); }

private:
    DbuOlderTraceWindowBase& window_;
    DbuTraceHelper& model_;
    bool function_;
};

void FindInOlderWindow(DpListWindowBase* list) {
    auto* window = dynamic_cast<DbuOlderTraceWindowBase*>(list);
    DbuTraceHelper* model = DbuGetOlderTraceModel();
    if (!window || !model || !model->Provider()) return;
    // The window's type alone decides which of the model's two row lists is searched.
    OlderRows rows(*window, *model, dynamic_cast<DbuFuncTraceWindow*>(window) != nullptr);
    const std::vector<std::string> titles =
        DbuTraceColumnTitles(model->Columns(), model->LocationColumnPosition(), model->LocationColumnTitle());
    DbuRunTraceFindCommand(model->Provider(), titles, rows, DbuFindTrace::kMain);
}

void SetupResults(const std::string& caption) { DbuSetupMainFindResults(caption); }
}  // namespace

void DbuConnectFindToOlderTrace() {
    DbuOlderTraceFindLink link;
    link.setupResults = &SetupResults;
    link.teardownResults = &DbuTeardownMainFindResults;
    link.clearResults = &DbuClearMainFindResults;
    link.find = &FindInOlderWindow;
    DbuSetOlderTraceFindLink(link);
}
