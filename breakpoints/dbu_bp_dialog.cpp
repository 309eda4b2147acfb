/*
 * Runs a property sheet with a single page, supplied by the breakpoint category, for creating or
 * editing one breakpoint. The page gets the sheet as its server, reads the descriptor from it and
 * hands over a new one through NotifyDescr. OK lets the page check and store its input, closes the
 * sheet and then applies the descriptor if it was modified. The position is shared by all these
 * dialogs through one static record.
 */
#include "breakpoints/dbu_bp_dialog.h"

#include "breakpoints/bf_user_break_category.h"
#include "foundation/string_resources.h"
#include "kernel_client/dk_events.h"
#include "platform/ide/corvane_dialogs.h"

namespace {
enum : int { kEditTitle = 25634, kNewTitle = 25635 };

// Where the last breakpoint dialog was: every one opens there.
struct Placement {
    bool known = false;
    int x = 0, y = 0;
};
Placement& Remembered() {
    static Placement placement;
    return placement;
}
}  // namespace

void DbuForgetBpDialogPlacement() { Remembered() = Placement(); }

DbuBpDialog::DbuBpDialog(DkUserBreakCategoryProvider* category, BfUserBreakpointDescr* descr, CWnd* parent)
    : CPropertySheet(LoadStr(descr ? kEditTitle : kNewTitle), parent), descr_(descr) {
    auto* bf = dynamic_cast<BfUserBreakCategoryProvider*>(category);
    const CRuntimeClass* pageClass = bf ? bf->GetPageClass() : nullptr;
    // A category of another kind or without a page class leaves the sheet with no page.
    if (!pageClass) return;
    // Holds the object until both casts have succeeded, so one of the wrong type is freed on
    // return.
    std::unique_ptr<CObject> object(pageClass->CreateObject());
    auto* page = dynamic_cast<CPropertyPage*>(object.get());
    auto* client = dynamic_cast<BfDialogClient*>(object.get());
    if (!page || !client) return;
    object.release();
    page_.reset(page);
    // The server is set before the page joins the sheet, so the page can already ask for its
    // descriptor when it is initialised.
    client->SetServer(this);
    AddPage(page);
}

DbuBpDialog::~DbuBpDialog() {
    Placement& placement = Remembered();
    placement.known = true;
    placement.x = Left();
    placement.y = Top();
}

BOOL DbuBpDialog::OnInitDialog() {
    CPropertySheet::OnInitDialog();
    const Placement& placement = Remembered();
    // Before any dialog has been closed there is no position to restore, and the default one
    // stands.
    if (placement.known) SetWindowPos(placement.x, placement.y);
    // Only OK and Cancel, where Apply and Help were.
    CWnd* apply = GetDlgItem(ID_APPLY_NOW);
    CWnd* help = GetDlgItem(IDHELP);
    apply->ShowWindow(SW_HIDE);
    help->ShowWindow(SW_HIDE);
    // OK takes the place of Apply and Cancel that of Help; hiding those two does not change their
    // coordinates.
    GetDlgItem(IDOK)->SetWindowPos(apply->Left(), apply->Top());
    GetDlgItem(IDCANCEL)->SetWindowPos(help->Left(), help->Top());
    return TRUE;
}

void DbuBpDialog::NotifyDescr(int code, BfUserBreakpointDescr* descr) {
    if (code != kBfDescrNew) return;
    // Passing the same descriptor again must not reset the pointer, as that would delete the
    // object still in use. A different one replaces and frees the earlier one.
    if (descr != ownDescr_.get()) ownDescr_.reset(descr);
    descr_ = descr;
}

void DbuBpDialog::OnOK() {
    CPropertyPage* page = GetActivePage();
    // If the page refuses in either call, the sheet stays open and nothing is applied.
    if (page && (!page->OnKillActive() || !page->OnApply())) return;
    EndDialog(IDOK);
    // An unmodified descriptor causes neither an apply nor a notification.
    if (descr_ && descr_->IsModified()) {
        // What Apply answers is not shown: the window shows the real state.
        descr_->Apply();
        DkNotifyBreakpointsChanged();
    }
}

LRESULT DbuBpDialog::OnCommandHelp(WPARAM, LPARAM) {
    IfHelpLauncher::Instance().ContextHelpLookup("DBU_DLG_BREAKPOINTS");
    return TRUE;
}
