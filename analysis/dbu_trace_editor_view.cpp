/*
 * Puts the trace into the source editor's context menu and moves the editor or the disassembly
 * window to code the trace shows. When a menu opens, the editor calls the view's plug-in object,
 * which asks its owning view for items, converts them to the editor's own array and hands that
 * over. Building the menu also refills the shared list of locations under the caret. Menus get no
 * trace items until a query is installed that reports a main provider. Source navigation goes
 * through one cached editor interface, while disassembly navigation works by expanding argument
 * variables.
 */
#include "analysis/dbu_trace_editor_view.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "analysis/dbu_trace_data_provider.h"
#include "foundation/string_resources.h"
#include "platform/ide/corvane_argvars.h"

namespace {

// The editor is let go of at unload.
struct EditorInterface {
    IfTextEditor* editor = nullptr;
    ~EditorInterface() {
        if (editor) editor->Release();
    }
};

EditorInterface& TheEditorInterface() {
    // Built on first use, so the load-time plug-in at the end can already call it. When that
    // plug-in's constructor triggers the first use, this holder is finished first and therefore
    // destroyed last, so the editor is still held while the plug-in unregisters.
    static EditorInterface holder;
    return holder;
}

DbuTraceModuleQuery g_traceQuery = nullptr;

// Turns an item kind into the editor's flag bit: kind 3 gives 4, not 3. Kind 0 and unknown kinds
// give no flag.
uint32_t FlagsOfKind(uint32_t kind) {
    switch (kind) {
        case 1:
            return 1;
        case 2:
            return 2;
        case 3:
            return 4;
        default:
            return 0;
    }
}

// The editor's field has room for 255 characters and the terminator.
void CopyItemText(const std::string& text, char (&field)[256]) {
    // A text of 300 characters is cut to 255, with the terminator at index 255.
    const size_t n = std::min(text.size(), sizeof field - 1);
    std::memcpy(field, text.data(), n);
    field[n] = '\0';
}

// The editor-view interface of the document or view, with a reference.
IfEditorView* EditorViewOf(IfUnknown* object) {
    void* found = nullptr;
    if (!object || !object->QueryInterface(IfEditorViewCLSID(), &found)) return nullptr;
    return static_cast<IfEditorView*>(found);
}

}  // namespace

IfTextEditor* DbuTextEditorInterface() {
    EditorInterface& holder = TheEditorInterface();
    // Only success is cached, so a failed lookup is tried again on the next call.
    if (!holder.editor) {
        if (IfUnknown* component = IfComponentRegistry::Lookup("TextEditor")) {
            void* found = nullptr;
            if (component->QueryInterface(IfTextEditorCLSID(), &found) && found)
                holder.editor = static_cast<IfTextEditor*>(found);
            // The holder keeps the reference from QueryInterface; the one from the lookup is
            // dropped whether or not that query succeeded.
            component->Release();
        }
    }
    return holder.editor;
}

// --- plug-in objects

bool DbuEditorInterface::AnswerPlugInQuery(IfUnknown* self, int ownIid, int iid, void** out) {
    const bool ours = iid == ownIid || iid == kIfIidUnknown;
    if (out) *out = ours ? self : nullptr;
    return ours;
}

class DbuEditorInterface::View::Impl : public IfEditorViewPlugIn {
public:
    Impl(IfEditorView* view, View* owner) : view(view), owner(owner) {}
    ~Impl() override = default;

    bool QueryInterface(int iid, void** out) override {
        return AnswerPlugInQuery(this, IfEditorViewPlugInCLSID(), iid, out);
    }
    unsigned long AddRef() override { return 1; }
    unsigned long Release() override { return 0; }
    void OnTextChanged(int, int, int) override {}
    void OnSaved(const char*) override {}
    void OnCaretMoved(int, int) override {}
    void OnScrolled(int, int) override {}
    bool QueryToolTip(int, int, std::string*) override { return false; }
    bool QueryCompletion(int, int, std::string*) override { return false; }
    void OnMouseEvent(int, int, int, int, int) override {}
    // The count is 16 bits wide, so items past 65535 are dropped. The array passes to the caller
    // through items, or is freed here when the caller wants only the count. An empty list gives a
    // null array and still returns true.
    bool GetContextMenuItems(const char* word, uint16_t* count, IfEditorMenuItem** items) override {
        std::vector<DbuEditorMenuItem> list;
        owner->AddContextMenuItems(word ? word : "", &list);
        const size_t n = std::min<size_t>(list.size(), UINT16_MAX);
        IfEditorMenuItem* out = n ? IfAllocEditorMenuItems(n) : nullptr;
        for (size_t i = 0; i < n; ++i) {
            out[i].flags = FlagsOfKind(list[i].kind);
            out[i].commandId = list[i].commandId;
            CopyItemText(list[i].text, out[i].text);
        }
        if (count) *count = static_cast<uint16_t>(n);
        if (items)
            *items = out;
        else
            IfFreeEditorMenuItems(out);
        return true;
    }

    IfEditorView* view;
    View* owner;
    bool registered = false;
};

DbuEditorInterface::View::View(IfEditorView* view) : impl_(new Impl(view, this)) {}

DbuEditorInterface::View::~View() {
    // Unregistering needs the view, so it comes before the release, and the plug-in object is
    // deleted only after the editor has let go of it.
    if (impl_->registered) impl_->view->UnregisterPlugin(impl_);
    if (impl_->view) impl_->view->Release();
    delete impl_;
}

void DbuEditorInterface::View::AddContextMenuItems(const std::string&, std::vector<DbuEditorMenuItem>*) {}

IfEditorView* DbuEditorInterface::View::GetEditorView() const { return impl_->view; }

IfEditorViewPlugIn* DbuEditorInterface::View::GetPlugIn() const { return impl_; }

void DbuEditorInterface::View::Register() {
    // A second call does nothing once registration succeeded. The result is kept so that the
    // destructor unregisters only what was registered.
    if (impl_->view && !impl_->registered) impl_->registered = impl_->view->RegisterPlugin(impl_);
}

// --- the trace's editor view

TraceEditorView::TraceEditorView(IfEditorView* view) : View(view) { Register(); }

void TraceEditorView::AddContextMenuItems(const std::string&, std::vector<DbuEditorMenuItem>* items) {
    static const std::string text = LoadStr(25881);
    std::vector<DkLocation>& locations = DbuTraceEditorLocations();
    // Cleared before any early return, so locations from an earlier menu can't survive into this
    // one.
    locations.clear();
    const DbuTraceModuleState trace = g_traceQuery ? g_traceQuery() : DbuTraceModuleState();
    if (!trace.mainProvider || !items) return;
    // Readiness decides only whether the items appear; the locations below are collected either
    // way.
    if (trace.sessionReady) {
        items->push_back(DbuEditorMenuItem{DbuEditorMenuItem::kSeparator, 0, std::string()});
        items->push_back(DbuEditorMenuItem{DbuEditorMenuItem::kCommand, kDbuCmdFindInTrace, text});
    }
    // An empty trace has nothing to find, so the command stays disabled.
    if (trace.mainProvider->GetEntryCount() == 0) return;
    IfEditorView* view = GetEditorView();
    char file[520] = "";
    int line = 0, column = 0;
    if (!view || !view->GetFileName(file, sizeof file) || !view->GetCaretPosition(&line, &column)) return;
    std::vector<DkCodeRange> ranges;
    const DkSourcePosition position(file, static_cast<uint32_t>(line), static_cast<uint32_t>(column));
    if (DkGetCodeRangesAtPosition(position, ranges) != 0) return;
    // One source position can map to several code ranges, and each adds a location.
    for (const DkCodeRange& range : ranges) locations.push_back(range.GetLocation());
}

std::vector<DkLocation>& DbuTraceEditorLocations() {
    static std::vector<DkLocation> locations;
    return locations;
}

void DbuSetTraceModuleQuery(DbuTraceModuleQuery query) { g_traceQuery = query; }

// --- navigation

bool DbuShowSourcePosition(const DkSourcePosition& position) {
    IfTextEditor* editor = DbuTextEditorInterface();
    if (!editor) return false;
    // Recorded before the file is opened, while the current position is still the one to return
    // to.
    if (IfPositionHistory* history = IfPositionHistoryDB::Instance().GetHistory("TevraTextEditor"))
        history->AddCurrentPosition();
    IfUnknown* document = nullptr;
    const int status = editor->OpenFile(position.GetFile(), 1, &document);
    // Only the low 16 bits signal failure: 0x10000 passes, 0x10001 does not.
    if ((status & 0xFFFF) != 0 || !document) {
        if (document) document->Release();
        return false;
    }
    IfEditorView* view = EditorViewOf(document);
    // The view holds its own reference by now, so the document can go before the null check.
    document->Release();
    if (!view) return false;
    // The column carries an extra bit, so column 5 is passed as 0x10000005; the line goes
    // unchanged.
    const int caret[2] = {static_cast<int>(position.GetLine()), static_cast<int>(position.GetColumn() | 0x10000000u)};
    view->SetCaret(caret);
    view->Activate();
    view->Release();
    return true;
}

void DbuClearSourcePosition() {
    IfTextEditor* editor = DbuTextEditorInterface();
    IfUnknown* first = nullptr;
    if (!editor || !editor->EnumViews(kIfFirstView, nullptr, &first)) return;
    if (IfEditorView* view = EditorViewOf(first)) {
        view->SetCaret(nullptr);
        view->Release();
    }
}

bool DbuGoToSourceOfLocation(const DkLocation& location) {
    std::vector<DkBlock> blocks;
    if (DkGetBlocksAtLocation(location, blocks) == 0 && !blocks.empty()) {
        DkSourceRange source;
        // Only the first block is tried. If it has source, the result of showing it is returned as
        // is, and a failure there leaves the mark alone.
        if (blocks.front().GetCodeRange().GetSourceRange(source)) return DbuShowSourcePosition(source.GetStart());
    }
    DbuClearSourcePosition();
    return false;
}

std::string DbuDisassemblyNavigationVariable(const DkLocation& location, bool mark) {
    char text[64];
    // Zone 2, address 0x1a0 with the mark gives "$DISASM_NAVIGATE_1_2_1a0$". The longest result,
    // with an 11-character zone and 16 hex digits, is 48 characters and fits the buffer.
    std::snprintf(text, sizeof text, "$DISASM_NAVIGATE_%d_%d_%" PRIx64 "$", mark ? 1 : 0, location.GetZoneId(),
                  location.GetAddress());
    return text;
}

void DbuNavigateDisassembly(const DkLocation& location, bool mark) {
    // The disassembly window acts on the expansion; its text is not used.
    std::string text = DbuDisassemblyNavigationVariable(location, mark);
    IfExpandSingleArgVars(text);
}

void DbuHideDisassemblyNavigation() {
    std::string text = "$DISASM_NAVIGATE_UNSHOW$";
    IfExpandSingleArgVars(text);
}

namespace {
// Built at load; attaches to the editor only inside the host IDE.
DbuEditorInterface::Editor<TraceEditorView> g_traceEditorPlugIn;
}  // namespace
