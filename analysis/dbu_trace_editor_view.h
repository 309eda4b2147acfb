// The trace's part in the IDE's source editor: a plug-in that attaches a
// TraceEditorView to every editor view, whose context menu offers "Find in
// Trace" for the code under the caret; and the editor navigation the trace
// windows use (show a source position or the source of a location, move
// the disassembly window's navigation mark).
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "kernel_client/dk_location.h"
#include "kernel_client/dk_source.h"
#include "platform/ide/corvane.h"
#include "platform/ide/corvane_components.h"
#include "platform/ide/corvane_desktop.h"

class DbuTraceDataProvider;

// Command of the editor's context menu: find the collected locations in
// the trace.
enum : uint32_t { kDbuCmdFindInTrace = 37450 };

struct DbuEditorMenuItem {
    // The editor knows two more kinds, 2 and 3.
    enum Kind : uint32_t { kCommand = 0, kSeparator = 1 };
    uint32_t kind = kCommand;
    uint32_t commandId = 0;
    std::string text;
};

// The IDE's text editor (component "TextEditor"), kept from the first use
// that finds it until unload; null while the component is absent.
IfTextEditor* DbuTextEditorInterface();

namespace DbuEditorInterface {

// Plug-ins answer their own interface and IUnknown only; they are owned by
// their module, not reference counted.
bool AnswerPlugInQuery(IfUnknown* self, int ownIid, int iid, void** out);

// A module's object in one editor view. Subclasses register it with the
// view once they are fully built (Register), so that the editor never
// calls into a half-made object.
class View {
public:
    // Takes over a reference to the view; released with the object.
    explicit View(IfEditorView* view);
    virtual ~View();
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    // Items for the view's context menu opened over word; none here.
    virtual void AddContextMenuItems(const std::string& word, std::vector<DbuEditorMenuItem>* items);

    IfEditorView* GetEditorView() const;
    // What the view plug-in gives the editor (tests ask it directly).
    IfEditorViewPlugIn* GetPlugIn() const;

    class Impl;

protected:
    void Register();

private:
    Impl* impl_;
};

// The editor plug-in: one T (a View) for each editor view, from the views
// open at construction and those the editor opens later.
template <class T>
class Editor {
public:
    Editor();
    virtual ~Editor();
    Editor(const Editor&) = delete;
    Editor& operator=(const Editor&) = delete;

    IfTextEditorPlugIn* GetPlugIn() const { return impl_; }
    const std::vector<T*>& Views() const { return impl_->views; }

private:
    class Impl : public IfTextEditorPlugIn {
    public:
        Impl() = default;
        ~Impl() override {
            for (T* view : views) delete view;
        }
        bool QueryInterface(int iid, void** out) override {
            return AnswerPlugInQuery(this, IfTextEditorPlugInCLSID(), iid, out);
        }
        unsigned long AddRef() override { return 1; }
        unsigned long Release() override { return 0; }
        void OnViewCreated(IfUnknown* view) override {
            void* found = nullptr;
            if (!view || !view->QueryInterface(IfEditorViewCLSID(), &found) || !found) return;
            views.push_back(new T(static_cast<IfEditorView*>(found)));
        }
        void OnViewDestroyed(IfEditorView* view) override {
            auto it = std::find_if(views.begin(), views.end(), [&](T* v) { return v->GetEditorView() == view; });
            if (it == views.end()) return;
            T* gone = *it;
            views.erase(it);
            delete gone;
        }

        std::vector<T*> views;
    };

    Impl* impl_;
    // Whom the plug-in was registered with: unload lets go of that editor
    // even when the usage mode changed meanwhile.
    IfTextEditor* registeredWith_ = nullptr;
};

template <class T>
Editor<T>::Editor() : impl_(new Impl) {
    if (!IfUsingModeIsQN()) return;
    IfTextEditor* editor = DbuTextEditorInterface();
    if (!editor || !editor->RegisterPlugin(static_cast<IfTextEditorPlugIn*>(impl_))) return;
    registeredWith_ = editor;
    IfUnknown* view = nullptr;
    if (!editor->EnumViews(kIfFirstView, nullptr, &view)) return;
    while (view) {
        impl_->OnViewCreated(view);
        IfUnknown* next = nullptr;
        if (!editor->EnumViews(kIfNextView, view, &next)) break;
        view = next;
    }
}

template <class T>
Editor<T>::~Editor() {
    if (registeredWith_) registeredWith_->UnregisterPlugin(static_cast<IfTextEditorPlugIn*>(impl_));
    delete impl_;
}

}  // namespace DbuEditorInterface

class TraceEditorView : public DbuEditorInterface::View {
public:
    explicit TraceEditorView(IfEditorView* view);
    void AddContextMenuItems(const std::string& word, std::vector<DbuEditorMenuItem>* items) override;
};

// The code locations under the caret the last time a trace editor view
// built its context menu; "Find in Trace" is enabled while there are any
// and searches the trace for them. GUI thread only.
std::vector<DkLocation>& DbuTraceEditorLocations();

// What the trace windows say about the main trace. They install the query
// when they are set up; without one the trace reads as not set up.
struct DbuTraceModuleState {
    DbuTraceDataProvider* mainProvider = nullptr;  // null: not set up
    bool sessionReady = false;                     // kernel event 7 came since the set-up
};
using DbuTraceModuleQuery = DbuTraceModuleState (*)();
void DbuSetTraceModuleQuery(DbuTraceModuleQuery query);

// Shows the position in the editor, recording the current place in the
// editor's history first. False without an editor or when the file cannot
// be shown.
bool DbuShowSourcePosition(const DkSourcePosition& position);
// Clears the caret mark of the editor's first view.
void DbuClearSourcePosition();
// Shows where the location's code comes from; without source the mark is
// cleared and the answer is false.
bool DbuGoToSourceOfLocation(const DkLocation& location);

// The disassembly window follows these argument variables: navigate to a
// location, with its mark shown or not ("$DISASM_NAVIGATE_<1 or 0>_<zone>_
// <hex address>$"), or hide the mark.
std::string DbuDisassemblyNavigationVariable(const DkLocation& location, bool mark);
void DbuNavigateDisassembly(const DkLocation& location, bool mark);
void DbuHideDisassemblyNavigation();
