/*
 * Searches the rows of a trace and lists the matching entries in a results window, with one slot
 * of state for the main trace and one for the extra trace. A search first collects entry numbers,
 * then clears the slot's model, appends the new numbers and lets the window catch up through
 * IdleUpdate. The model stores entry numbers only and asks the provider for the cells when a row
 * is requested. The model is created by the constructor of a results window, so a window must be
 * opened before results can be appended; after that the model outlives the window until teardown.
 */
#include "listwindows/dbu_trace_find.h"

#include <algorithm>
#include <set>

#include "analysis/dbu_trace_data_provider_ex.h"
#include "foundation/menu_part.h"
#include "foundation/string_resources.h"
#include "kernel_client/dk_context.h"
#include "kernel_client/dk_events.h"
#include "listwindows/dbu_older_trace.h"
#include "listwindows/dbu_trace_window_base.h"
#include "listwindows/dp_window_factory.h"
#include "platform/ide/corvane.h"
#include "platform/ide/corvane_dialogs.h"
#include "platform/mfc/mfc_views.h"

namespace {
constexpr int kTraceTitle = 25678;      // "Trace"
constexpr int kSearchingTitle = 25665;  // "Searching Trace Data"
constexpr int kNothingFound = 25666;    // "No trace items found."
constexpr int kFindCaption = 25711;     // "Find in Trace"
constexpr unsigned kMainShowCommand = 37424;
constexpr unsigned kExtraShowCommand = 37439;
constexpr int kMainResultsMenu = 5130;
constexpr uint32_t kEvenRowColour = 0xE6E6E6;
constexpr uint32_t kOddRowColour = 0xFFFFFF;
const char* const kMainName = "Find-In-Trace";
const char* const kExtraName = "Find-In-Trace-Extra";

// Shows both results menus once the debug session is ready.
class NotifySubscriber : public DkNotifySubscriber {
public:
    void OnNotify(int event) override;
};

// The find state of one trace (GUI thread).
struct TraceFindState {
    std::unique_ptr<DpWindowFactoryBase> factory;
    std::unique_ptr<DbuTraceFindResultsModel> model;
    // Not owned: the window's constructor registers itself here and its destructor takes the
    // pointer back.
    DbuTraceFindResults* window = nullptr;
    std::unique_ptr<IfMenuPart> menuPart;
    std::unique_ptr<CMenu> menu;  // the extra trace's menu, built here
};

TraceFindState g_states[2];
std::unique_ptr<NotifySubscriber> g_subscriber;
// Empty until DbuSetTraceEntryShower is called, so it is tested before use.
DbuTraceEntryShower g_shower;

TraceFindState& FindState(DbuFindTrace trace) { return g_states[trace == DbuFindTrace::kMain ? 0 : 1]; }

void NotifySubscriber::OnNotify(int event) {
    if (event != 7) return;
    // A slot without a menu part, because it was not set up or the mode did not call for one, is
    // passed over.
    for (TraceFindState& state : g_states)
        if (state.menuPart) state.menuPart->Show();
}

DbuTraceDataProvider* ProviderOf(DbuFindTrace trace) {
    if (trace == DbuFindTrace::kExtra) return DbuGetExtraTraceProvider();
    // The main results also serve the older trace windows' provider.
    DbuTraceDataProvider* older = DbuGetOlderTraceProvider();
    return older ? older : DbuGetMainTraceProvider();
}

// Independent of the locale. Bytes from 0x80 up are not word characters, so a non-ASCII byte
// beside a match counts as a word boundary.
bool IsWordChar(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

void NothingFound() {
    MessageBeep(MB_ICONEXCLAMATION);
    AfxSetMessageText(LoadStr(kNothingFound));
}
}  // namespace

// --- dialog memory

void DbuTraceFindMemory::Remember(const std::string& searched) {
    // Removing the old occurrence first keeps the list free of duplicates: with a, b, c in it,
    // remembering c gives c, a, b.
    history.remove(searched);
    history.push_front(searched);
}

DbuTraceFindMemory& DbuTraceFindDialogMemory() {
    static DbuTraceFindMemory memory;
    return memory;
}

// --- matching

DbuTraceTextMatcher::DbuTraceTextMatcher(const DbuTraceFindOptions& options)
    : text_(options.text), ignoreCase_(!options.matchCase), wholeWord_(options.wholeWord) {
    for (char& c : text_) c = Fold(c);
    // Knuth-Morris-Pratt: the scan of a cell never steps back in it.
    border_.assign(text_.size(), 0);
    size_t k = 0;
    // Here k is the border length of the prefix ending at i - 1. A mismatch falls back to the next
    // shorter border instead of straight to zero. The text abab gets the borders 0, 0, 1, 2.
    for (size_t i = 1; i < text_.size(); ++i) {
        while (k > 0 && text_[i] != text_[k]) k = border_[k - 1];
        if (text_[i] == text_[k]) ++k;
        border_[i] = k;
    }
}

// Changes only A to Z; other bytes must be equal even when the case is ignored.
char DbuTraceTextMatcher::Fold(char c) const {
    return ignoreCase_ && c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool DbuTraceTextMatcher::Matches(const std::string& cell) const {
    const size_t m = text_.size();
    // An empty text is found anywhere, but is never a word.
    if (m == 0) return !wholeWord_;
    // A text such as +x can never be a whole word, so the cell is not scanned at all.
    if (wholeWord_ && (!IsWordChar(static_cast<unsigned char>(text_.front())) ||
                       !IsWordChar(static_cast<unsigned char>(text_.back()))))
        return false;
    size_t k = 0;  // characters of the text matched so far
    for (size_t i = 0; i < cell.size(); ++i) {
        const char c = Fold(cell[i]);
        while (k > 0 && c != text_[k]) k = border_[k - 1];
        if (c == text_[k]) ++k;
        if (k < m) continue;
        // The match covers start to i. A whole-word search for foo in "foofoo foo" rejects the
        // matches at 0 and 3, which touch another letter, and accepts the one at 7.
        const size_t start = i + 1 - m;
        if (!wholeWord_ || ((start == 0 || !IsWordChar(static_cast<unsigned char>(cell[start - 1]))) &&
                            (i + 1 == cell.size() || !IsWordChar(static_cast<unsigned char>(cell[i + 1])))))
            return true;
        // A rejected match may overlap the next one, so the scan goes on from the longest border.
        // This also brings k below m again, which keeps text_[k] in range for the next character.
        k = border_[m - 1];
    }
    return false;
}

// --- the search

DbuTraceFindOutcome DbuSearchTraceRows(DbuTraceFindRows& rows, const DbuTraceFindOptions& options,
                                       DbuDelayedProgressBar::Clock clock) {
    DbuTraceFindOutcome out;
    std::unique_ptr<DbuTraceTextMatcher> matcher;
    // Without a matcher the text test is skipped; with the range off as well, each row with a
    // known entry is a result.
    if (options.useText) matcher = std::make_unique<DbuTraceTextMatcher>(options);
    CWaitCursor wait;
    // The bar's end is the row count at the start, while the loop asks for the count again on each
    // pass, so rows added during the search are searched too.
    DbuDelayedProgressBar bar(LoadStr(kSearchingTitle), 0, static_cast<uint64_t>(std::max(0, rows.RowCount())), 2, 100,
                              true, std::move(clock));
    std::vector<std::string> cells;
    for (int row = 0; row < rows.RowCount(); ++row) {
        // Cancelling only ends the loop: the entries found so far are still returned, and
        // DbuFindInTrace lists them.
        if (bar.Step(static_cast<uint64_t>(row))) {
            out.cancelled = true;
            break;
        }
        int32_t entry = -1;
        bool inserted = false;
        const bool known = rows.RowEntry(row, &entry, &inserted);
        // Recorded before the row can be passed over, so an insertion counts even when the row
        // yields no entry.
        if (inserted) out.rowsInserted = true;
        if (!known) continue;
        if (options.useRange) {
            uint64_t address = 0;
            bool skipped = false;
            // The address is compared in 64 bits, so one beyond the 32-bit limits falls outside
            // the range and does not wrap into it. Skipped entries never match a range.
            if (!rows.EntryAddress(entry, &address, &skipped) || skipped || address < options.rangeFrom ||
                address > options.rangeTo)
                continue;
        }
        if (matcher) {
            cells.clear();
            if (!rows.RowCells(row, &cells)) continue;
            // Stays false when the chosen column lies past this row's cells; such a row is no
            // match, and the other columns are not tried.
            bool found = false;
            if (options.column < 0) {
                for (const std::string& cell : cells)
                    if ((found = matcher->Matches(cell))) break;
            } else if (static_cast<size_t>(options.column) < cells.size()) {
                found = matcher->Matches(cells[static_cast<size_t>(options.column)]);
            }
            if (!found) continue;
        }
        out.entries.push_back(entry);
    }
    // Called once after the loop, also after a cancelled search, since rows may have been added
    // before the cancel.
    if (out.rowsInserted) rows.RowsInserted();
    return out;
}

DbuTraceFindOutcome DbuFindInTrace(DbuTraceFindRows& rows, const DbuTraceFindOptions& options, DbuFindTrace trace,
                                   DbuDelayedProgressBar::Clock clock) {
    // The search runs before the clearing, so the old results stay listed until it ends. They are
    // then dropped even if nothing was found.
    DbuTraceFindOutcome out = DbuSearchTraceRows(rows, options, std::move(clock));
    DbuClearFindResults(trace);
    if (out.entries.empty())
        NothingFound();
    else
        DbuShowFindResults(trace, out.entries);
    return out;
}

std::vector<std::string> DbuTraceColumnTitles(const std::vector<DbuTraceColumn>& columns, int32_t locationPosition,
                                              const std::string& locationTitle) {
    std::vector<std::string> titles;
    for (const DbuTraceColumn& column : columns) titles.push_back(column.title);
    // Clamped to the columns present: with two columns, position 5 puts the location title last
    // and position -1 puts it first.
    const size_t at = std::min(static_cast<size_t>(std::max(0, locationPosition)), titles.size());
    titles.insert(titles.begin() + static_cast<std::ptrdiff_t>(at), locationTitle);
    return titles;
}

// --- results model

DbuTraceFindResultsModel::DbuTraceFindResultsModel(DbuTraceDataProvider* provider)
    : provider_(provider), locationTitle_(LoadStr(kTraceTitle)) {
    options_.a = 1;
    options_.b = 0;
    options_.c = 1;
    options_.maxLength = 0;
    // The provider is held as a plain pointer and must outlive the model. With a null one the
    // columns stay empty and GetRow answers false.
    if (provider_) {
        provider_->GetLocationColumn(&options_, &locationPosition_, &locationTitle_, &locationWidth_);
        provider_->GetColumns(&columns_);
    }
}

void DbuTraceFindResultsModel::Append(const std::vector<int32_t>& entries) {
    // Adds after the existing results without looking for duplicates; a new search has to call
    // Clear first.
    results_.insert(results_.end(), entries.begin(), entries.end());
    changed_ = true;
}

void DbuTraceFindResultsModel::Clear() {
    results_.clear();
    changed_ = true;
}

// Reading resets the flag, so a change is handled once, by Refresh or IdleUpdate, whichever comes
// first.
bool DbuTraceFindResultsModel::TakeChanged() {
    const bool was = changed_;
    changed_ = false;
    return was;
}

// The location column is not read again: its position, title and width keep their values from
// construction.
void DbuTraceFindResultsModel::RebuildColumns() {
    columns_.clear();
    if (provider_) provider_->GetColumns(&columns_);
}

std::string DbuTraceFindResultsModel::LocationText(const DkLocation& location) const {
    std::string text;
    DkLocation base;
    if (DkDescribeLocation(location, DkExecutionContext(), options_, text, base) != 0) return location.ToString();
    // Only the part after the last newline is kept, so that a description of several lines fits
    // one cell.
    const size_t newline = text.rfind('\n');
    return newline == std::string::npos ? text : text.substr(newline + 1);
}

bool DbuTraceFindResultsModel::GetRow(int row, std::vector<std::string>* cells, std::vector<DpCellFormat>* formats) {
    // Whenever the answer is false, cells and formats are left untouched.
    if (!provider_ || row < 0 || static_cast<size_t>(row) >= results_.size()) return false;
    const int32_t entry = results_[static_cast<size_t>(row)];
    DkLocation location;
    std::vector<std::string> own;
    bool skipped = false;
    if (entry < 0 || !provider_->GetEntry(static_cast<uint32_t>(entry), &location, &own, &skipped)) return false;
    // The provider's cells come without the location, so the shown row has one cell more than own.
    // The clamp keeps the insertion point within the row.
    const size_t at = std::min(static_cast<size_t>(std::max(0, locationPosition_)), own.size());
    if (cells) {
        *cells = own;
        // A skipped entry still gets an empty location cell; without it the later cells would
        // shift one column to the left.
        cells->insert(cells->begin() + static_cast<std::ptrdiff_t>(at),
                      skipped ? std::string() : LocationText(location));
    }
    if (formats) {
        formats->clear();
        DpCellFormat format;
        format.textColour = 0;
        format.backColour = row % 2 ? kOddRowColour : kEvenRowColour;
        for (size_t i = 0; i <= own.size(); ++i) {
            // Columns in shown order: the location column sits at `at`.
            const bool location = i == at;
            // With the location at 1 and two provider columns, shown columns 0, 1, 2 map to
            // provider column 0, the location and provider column 1. If the location is at 0, i -
            // 1 wraps there, but the location test below keeps that value from being used.
            const size_t providerColumn = i < at ? i : i - 1;
            const bool bold = !location && providerColumn < columns_.size() && columns_[providerColumn].bold;
            format.fontKind = bold ? kDpFontNormal : kDpFontFixed;
            formats->push_back(format);
        }
    }
    return true;
}

// --- results windows

DbuTraceFindResults::DbuTraceFindResults(DbuFindTrace trace) : DpVireoWindowMixin(this), trace_(trace) {
    TraceFindState& state = FindState(trace);
    state.window = this;
    // A model left by an earlier window is reused with its results. Without a provider it stays
    // null, and the next window constructed tries again.
    if (!state.model) {
        DbuTraceDataProvider* provider = ProviderOf(trace);
        if (provider) state.model = std::make_unique<DbuTraceFindResultsModel>(provider);
    }
}

DbuTraceFindResults::~DbuTraceFindResults() {
    TraceFindState& state = FindState(trace_);
    // A newer window may have taken the slot, and its registration must survive this one's end.
    if (state.window == this) state.window = nullptr;
}

DbuTraceFindResultsModel* DbuTraceFindResults::Model() const { return FindState(trace_).model.get(); }

void DbuTraceFindResults::Refresh() {
    DbuTraceFindResultsModel* model = Model();
    if (!model) {
        while (DeleteColumn(0)) {}
        return;
    }
    model->RebuildColumns();
    DbuInsertTraceColumns(*this, model->Columns(), model->LocationPosition(), model->LocationTitle(),
                          model->LocationWidth());
    CWaitCursor wait;
    // The count is taken afresh below, so the pending change is dropped and IdleUpdate does not
    // handle it again.
    model->TakeChanged();
    shownCount_ = GetRowCount();
}

int DbuTraceFindResults::GetRowCount() {
    DbuTraceFindResultsModel* model = Model();
    return model ? static_cast<int>(model->Results().size()) : 0;
}

bool DbuTraceFindResults::GetRow(int row, std::vector<std::string>* cells, std::vector<DpCellFormat>* formats) {
    DbuTraceFindResultsModel* model = Model();
    return model && model->GetRow(row, cells, formats);
}

void DbuTraceFindResults::IdleUpdate() {
    DbuTraceFindResultsModel* model = Model();
    if (!model || !model->TakeChanged()) return;
    // Judged by the count before the change. A view at the end follows the new results: 50 entries
    // added to an empty list give top row 30. With 100 rows and top row 40 the end is out of view,
    // so the position is kept as far as the new count allows.
    const bool lastInView = shownCount_ <= topItem_ + kRowsPerPage;
    shownCount_ = GetRowCount();
    if (selected_ >= shownCount_) selected_ = -1;
    if (lastInView)
        topItem_ = std::max(0, shownCount_ - kRowsPerPage);
    else
        topItem_ = std::min(topItem_, std::max(0, shownCount_ - 1));
}

void DbuTraceFindResults::OnRowActivated(int row) {
    DbuTraceFindResultsModel* model = Model();
    if (!model || row < 0 || static_cast<size_t>(row) >= model->Results().size()) return;
    const int32_t entry = model->Results()[static_cast<size_t>(row)];
    if (trace_ == DbuFindTrace::kExtra) {
        IfDesktop::Instance().CreateWnd("Extra-Trace", true);
        if (g_shower) g_shower(model->Provider(), entry);
        return;
    }
    // An open older function-trace window is moved to the entry as well, in addition to the trace
    // window chosen below.
    if (DbuFuncTraceWindow* function = DbuGetOlderFuncTraceWindow()) function->ShowEntry(entry, false);
    IfDesktop::Instance().CreateWnd("Driver-Trace", true);
    if (DbuTraceWindow* older = DbuGetOlderTraceWindow())
        older->ShowEntry(entry, false);
    else if (g_shower)
        g_shower(model->Provider(), entry);
}

void DbuTraceFindResults::OnHelp() { IfHelpLauncher::Instance().ContextHelpLookup("KOB_DBU_WND_FIND_IN_TRACE"); }


// --- set-up and tear-down

void DbuSetupMainFindResults(const std::string& caption) {
    // One subscriber serves both slots, but it is made and released with the main results.
    if (!g_subscriber) g_subscriber = std::make_unique<NotifySubscriber>();
    TraceFindState& state = FindState(DbuFindTrace::kMain);
    if (IfUsingModeIsQN()) state.menuPart = std::make_unique<IfMenuPart>("IP_VIEW_MESSAGES", kMainResultsMenu);
    state.factory = std::make_unique<DpWindowFactory<DbuTraceFindResults1>>(
        kMainShowCommand, kMainName, std::list<std::string>{"Find-In-Files", "Build", "Debug-Log", kExtraName},
        caption);
}

void DbuSetupMainFindResults() { DbuSetupMainFindResults(LoadStr(kFindCaption)); }

void DbuSetupExtraFindResults(const std::string& caption) {
    TraceFindState& state = FindState(DbuFindTrace::kExtra);
    state.menu = std::make_unique<CMenu>();
    state.menu->AppendMenu(MF_STRING, kExtraShowCommand, caption.c_str());
    // The menu part gets a bare pointer to the menu, so the menu must stay alive as long as the
    // part does.
    state.menuPart = std::make_unique<IfMenuPart>("IP_VIEW_MESSAGES", static_cast<void*>(state.menu.get()));
    state.factory = std::make_unique<DpWindowFactory<DbuTraceFindResults2>>(
        kExtraShowCommand, kExtraName, std::list<std::string>{"Find-In-Files", "Build", "Debug-Log", kMainName},
        caption);
}

namespace {
void Teardown(DbuFindTrace trace) {
    TraceFindState& state = FindState(trace);
    // The factory marks a slot as set up; without one, as on a second call, nothing is done.
    if (!state.factory) return;
    // The windows go first, while the model they read still exists.
    state.factory.reset();  // closes its windows
    state.model.reset();
    if (trace == DbuFindTrace::kMain) g_subscriber.reset();
    if (state.menuPart) state.menuPart->Hide();
    // Released before the menu it may point to.
    state.menuPart.reset();
    state.menu.reset();
}
}  // namespace

void DbuTeardownMainFindResults() { Teardown(DbuFindTrace::kMain); }
void DbuTeardownExtraFindResults() { Teardown(DbuFindTrace::kExtra); }

// --- showing results

void DbuShowFindResults(DbuFindTrace trace, const std::vector<int32_t>& entries) {
    TraceFindState& state = FindState(trace);
    // This must precede Append: the window's constructor creates the model, and without a model
    // the entries are dropped.
    if (!state.window) IfDesktop::Instance().CreateWnd(trace == DbuFindTrace::kMain ? kMainName : kExtraName, true);
    if (state.model) state.model->Append(entries);
    if (state.window) state.window->IdleUpdate();
}

void DbuClearFindResults(DbuFindTrace trace) {
    TraceFindState& state = FindState(trace);
    // Clearing never opens a window; an open one is updated at once and loses its selection and
    // scroll position.
    if (state.model) state.model->Clear();
    if (state.window) state.window->IdleUpdate();
}

void DbuShowMainFindResults(const std::vector<int32_t>& entries) { DbuShowFindResults(DbuFindTrace::kMain, entries); }
void DbuShowExtraFindResults(const std::vector<int32_t>& entries) { DbuShowFindResults(DbuFindTrace::kExtra, entries); }
void DbuClearMainFindResults() { DbuClearFindResults(DbuFindTrace::kMain); }
void DbuClearExtraFindResults() { DbuClearFindResults(DbuFindTrace::kExtra); }

DbuTraceFindResultsModel* DbuGetFindResultsModel(DbuFindTrace trace) { return FindState(trace).model.get(); }
DbuTraceFindResults* DbuGetFindResultsWindow(DbuFindTrace trace) { return FindState(trace).window; }

void DbuSetTraceEntryShower(DbuTraceEntryShower shower) { g_shower = std::move(shower); }

// --- the editor's search

std::vector<int32_t> DbuFindEditorLocationsInTrace(const std::vector<DkLocation>& locations) {
    std::vector<int32_t> found;
    auto* provider = dynamic_cast<DbuTraceDataProviderEx*>(DbuGetMainTraceProvider());
    // Without a provider of this type the search ends here, and the earlier results stay listed.
    if (!provider) return found;
    const DkZone code = DkGetZoneOfKind(1, 0);
    std::set<uint32_t> addresses;
    for (const DkLocation& location : locations) {
        DkLocation converted;
        // Locations that cannot be converted are ignored, and several at one address count once.
        if (location.ConvertToZone(code, converted)) addresses.insert(static_cast<uint32_t>(converted.GetAddress()));
    }
    std::vector<DbuTraceDataProviderFragment*> fragments;
    provider->GetFragments(&fragments);
    // Entries are numbered through all fragments in order: with fragments of 3 and 2 records, the
    // second record of the second fragment is entry 4. Skipped records must be counted too, or the
    // later numbers would point to the wrong entries.
    int32_t index = 0;
    for (const DbuTraceDataProviderFragment* fragment : fragments)
        for (const TraceRecord& record : fragment->records) {
            if (!record.IsSkipped() && addresses.count(record.address)) found.push_back(index);
            ++index;
        }
    DbuClearMainFindResults();
    if (found.empty())
        NothingFound();
    else
        DbuShowMainFindResults(found);
    return found;
}
