// The trace windows of the driver library as a host loads it: the library
// opened and initialised with the substitute kernel, what its windows show,
// and the steps a person takes in them that both window generations share.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/driver_loader.h"
#include "platform/ide/corvane_desktop.h"
#include "platform/ide/corvane_dialogs.h"
#include "platform/ide/corvane_test_controls.h"
#include "platform/kernel/substitute_kernel.h"
#include "platform/mfc/mfc.h"
#include "platform/mfc/mfc_test_controls.h"
#include "platform/win32/win32_test_controls.h"
#include "tests/common/library_function.h"

// The library, initialised; ended and let go of at the end of the scope.
class LoadedLibrary {
public:
    // False, with the reason in error, when the library cannot be used.
    bool Open(std::string& error) {
        if (!library_.Open(VIREO_DRIVER_PATH)) {
            error = library_.Error();
            return false;
        }
        vkernel::SubstituteKernel& kernel = vkernel::SubstituteKernel::Instance();
        kernel.Reset();
        kernel.Target().SetDriver(library_.Table());
        if (library_.Table()->Init(kernel.Table()) != 0) {
            error = "Init failed";
            return false;
        }
        initialised_ = true;
        return true;
    }
    ~LoadedLibrary() {
        if (initialised_) library_.Table()->End();
        vkernel::SubstituteKernel::Instance().Target().SetDriver(nullptr);
    }
    // A function of the library it does not export, by its name up to "(".
    template <class Fn>
    Fn Function(const std::string& prefix) const {
        return reinterpret_cast<Fn>(LibraryFunction(VIREO_DRIVER_PATH, library_.Table(), prefix));
    }

private:
    DriverLibrary library_;
    bool initialised_ = false;
};

// The rows a window shows, below its title and column header.
inline std::vector<std::string> ShownRows(const std::string& title) {
    std::string out;
    if (!IfRenderOpenWindow(title, out)) return {"(not open)"};
    std::vector<std::string> lines;
    for (size_t at = 0; at < out.size();) {
        const size_t end = out.find('\n', at);
        lines.push_back(out.substr(at, end - at));
        at = end == std::string::npos ? out.size() : end + 1;
    }
    return lines.size() > 2 ? std::vector<std::string>(lines.begin() + 2, lines.end()) : std::vector<std::string>{};
}

// The row a window shows selected, -1 for none.
inline int SelectedRow(const std::vector<std::string>& rows) {
    for (size_t row = 0; row < rows.size(); ++row)
        if (rows[row].rfind("  > ", 0) == 0) return static_cast<int>(row);
    return -1;
}

// The window a factory opens, shown.
inline CWnd* OpenWindow(const std::string& name) {
    IfDockableFrame* frame = IfDesktop::Instance().CreateWnd(name, true);
    return frame ? dynamic_cast<CWnd*>(frame->GetContent()) : nullptr;
}

// Whether the window with the focus has the command enabled and checked, as
// the main window's tool bar and menus ask.
inline CCmdUI AskMainWindow(unsigned id) {
    CCmdUI ui(id);
    ui.DoUpdate(AfxGetMainWnd(), TRUE);
    return ui;
}

enum : unsigned { kTraceWindowCmd = 37428, kFindCmd = 37420, kClearTraceCmd = 37430 };
enum : int { kFindDialog = 5128, kFindText = 11592 };

// The trace window the main window's command opens, its rows worked out
// at the idle steps; null when it did not open.
inline CWnd* OpenTheTraceWindow() {
    if (!IfRunCommand(kTraceWindowCmd)) return nullptr;
    CWnd* window = OpenWindow("Driver-Trace");
    for (int i = 0; i < 3; ++i) IfRunIdleChores();
    return window;
}

// Find, asked for through the main window while the trace window has the
// focus, opens "Find in Trace" with the one entry at 0x0012.
inline void ExpectFindFromTheMainWindowListsTheEntry(CWnd* window) {
    window->SetFocus();
    EXPECT_TRUE(AskMainWindow(kFindCmd).enabled);
    IfScriptDialog(kFindDialog, {IfDialogAction::Type(kFindText, "0x0012"), IfDialogAction::Ok()});
    AfxGetMainWnd()->SendMessage(WM_COMMAND, kFindCmd);
    EXPECT_EQ(IfScriptedDialogRuns(kFindDialog), 1);
    const std::vector<std::string> found = ShownRows("Find in Trace");
    ASSERT_EQ(found.size(), 1u) << "the results window opens with the one entry found";
    EXPECT_NE(found[0].find("0x0012"), std::string::npos) << found[0];
}

// "Trace" shows the entries 0x10 to 0x17, the second one skipped. Browsing
// from the first row, the down arrow steps over the skipped entry; with
// Ctrl held it is the list's own and leaves the selection.
inline void ExpectTheArrowsBrowseOverTheSkippedEntry(CWnd* window) {
    auto* list = dynamic_cast<CListCtrl*>(window);
    ASSERT_NE(list, nullptr);
    window->SendMessage(WM_LBUTTONDBLCLK, 0, MAKELPARAM(5, 1));
    ASSERT_EQ(SelectedRow(ShownRows("Trace")), 0);
    AfxUserPressKey(*list, VK_DOWN);
    EXPECT_EQ(SelectedRow(ShownRows("Trace")), 2);
    W32HoldKey(VK_CONTROL, true);
    AfxUserPressKey(*list, VK_UP);
    W32HoldKey(VK_CONTROL, false);
    EXPECT_EQ(SelectedRow(ShownRows("Trace")), 2);
}

// Clearing the trace through the main window, with the trace window in the
// focus, clears the trace and the main find results.
inline void ExpectClearingTheTraceClearsTheResults(CWnd* window) {
    window->SetFocus();
    AfxGetMainWnd()->SendMessage(WM_COMMAND, kClearTraceCmd);
    IfRunIdleChores();
    EXPECT_TRUE(ShownRows("Find in Trace").empty());
    EXPECT_TRUE(ShownRows("Trace").empty());
}
