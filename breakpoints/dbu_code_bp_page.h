// The property page of the Code category, and the base of the pages that
// work like it: the page edits a private working copy of the breakpoint's
// descriptor and hands it back to the dialog only when the user presses OK.
//
// A page for another descriptor class or dialog template derives from
// CodeBreakpointPage, passes its template, control ids and help topic to the
// protected constructor and overrides the descriptor hooks below (and, for
// controls of its own, LoadOwn / ExchangeOwn / SaveOwn / OnCommand).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "breakpoints/bf_dialog.h"
#include "platform/mfc/mfc.h"

namespace Dbu {

class UleBreakpointDescr;

class CodeBreakpointPage : public CPropertyPage, public BfDialogClient {
    DECLARE_DYNCREATE(CodeBreakpointPage)
public:
    // Controls shared by the Code page and the pages built on it.
    enum : int {
        kLocationEdit = 11520,
        kPickButton = 11522,
        kConditionEdit = 11528,
        kSkipCountEdit = 11529,
        kTaskButton = 11530,
        kConditionTrueRadio = 11552,
        kConditionChangedRadio = 11553,
        kActionEdit = 11554,
        kSizeValueEdit = 11557,
        kSizeGroup = 11559,
        kSizeAutoRadio = 11590,
        kSizeManualRadio = 11591,
    };
    enum SizeMode : int { kSizeAuto = 0, kSizeManual = 1 };
    enum ConditionMode : int { kConditionTrue = 0, kConditionChanged = 1 };

    CodeBreakpointPage();
    ~CodeBreakpointPage() override;

    void ForgetDescr() override;
    BfUserBreakpointDescr* GetClientDescr() override;

    BOOL OnSetActive() override;
    // Saves and validates; an invalid page answers false and stays open.
    BOOL OnApply() override;
    // The dialog's OK asks OnApply, which does the one validation.
    BOOL OnKillActive() override { return TRUE; }

    bool IsChanged() const { return changed_; }
    uint32_t GetAutoSize() const { return autoSize_; }

protected:
    // The ids of the controls whose number differs between pages.
    struct ControlIds {
        int location = kLocationEdit;
        int sizeGroup = kSizeGroup;
        int sizeValue = kSizeValueEdit;
        int action = kActionEdit;
        // Whether the template has the size, condition, skip count, action
        // and task controls; without them it has only the location and
        // "Edit&...", and their page data stays as loaded.
        bool settings = true;
    };
    // icon: the tab's icon resource.
    CodeBreakpointPage(const char* templateName, const ControlIds& ids, const char* helpTopic, const char* icon);

    // --- descriptor hooks (the Code page: CodeBreakpointDescr)
    // The server's descriptor when it is of the page's class, else null.
    virtual UleBreakpointDescr* OwnDescr(BfUserBreakpointDescr* descr) const;
    virtual std::unique_ptr<UleBreakpointDescr> NewDescr() const;
    virtual std::unique_ptr<UleBreakpointDescr> CopyDescr(const UleBreakpointDescr& descr) const;
    // Every field of from into to (the OK of an edit).
    virtual void AssignDescr(UleBreakpointDescr& to, const UleBreakpointDescr& from) const;
    virtual std::string ActionText(const UleBreakpointDescr& descr) const;
    virtual void SetActionText(UleBreakpointDescr& descr, const std::string& text) const;
    // Whether the page's category lets a breakpoint cover more than one byte.
    virtual bool SizesAllowed() const;

    // --- hooks for controls of a derived page
    // After the shared fields are loaded in OnSetActive (edited: null for a
    // new breakpoint).
    virtual void LoadOwn(const UleBreakpointDescr* edited) { (void)edited; }
    // Inside DoDataExchange: always when filling, when saving only while
    // the page is changed.
    virtual void ExchangeOwn(CDataExchange* dx) { (void)dx; }
    // Saving, before validation: the page's own data into the working copy.
    virtual void SaveOwn(UleBreakpointDescr& working) { (void)working; }

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    LRESULT OnCommandHelp(WPARAM wParam, LPARAM lParam) override;

    // The user changed something: the page and the working copy are marked.
    void MarkChanged();
    // Moves the page data into the controls; their notifications mark the
    // page changed, as the user's edits do.
    void FillControls();
    void OnSizeModeClicked();
    void OnTaskButton();
    // The Auto radio's label: with the automatic size when it is known.
    void ShowAutoLabel();

    // Fields in this order: changed, automatic size, working and edited
    // descriptor, then the page data bound to the controls.
    bool changed_ = false;
    uint32_t autoSize_ = 0;
    std::unique_ptr<UleBreakpointDescr> working_;
    UleBreakpointDescr* edited_ = nullptr;
    CEdit locationEdit_;
    int sizeMode_ = kSizeAuto;
    uint32_t sizeValue_ = 0;
    std::string conditionText_;
    std::string location_;
    uint32_t skipCount_ = 0;
    int conditionMode_ = kConditionTrue;
    std::string actionText_;

    ControlIds ids_;
    std::string helpTopic_;
    // Set while the page fills its controls with its initial data, before
    // it has a descriptor.
    bool filling_ = false;
};

// The descriptor hooks of a page built on the Code page whose descriptor
// class is Descr (a UleBreakpointDescr, complete where the page is made).
template <class Descr>
class CodeBreakpointPageFor : public CodeBreakpointPage {
protected:
    using CodeBreakpointPage::CodeBreakpointPage;

    UleBreakpointDescr* OwnDescr(BfUserBreakpointDescr* descr) const override { return dynamic_cast<Descr*>(descr); }
    std::unique_ptr<UleBreakpointDescr> NewDescr() const override { return std::make_unique<Descr>(); }
    std::unique_ptr<UleBreakpointDescr> CopyDescr(const UleBreakpointDescr& descr) const override {
        return std::make_unique<Descr>(static_cast<const Descr&>(descr));
    }
    void AssignDescr(UleBreakpointDescr& to, const UleBreakpointDescr& from) const override {
        static_cast<Descr&>(to) = static_cast<const Descr&>(from);
    }
};

// The automatic size of a breakpoint's location; 0 when it has none.
uint32_t DbuAutoSizeOf(const BfUserBreakpointDescr& descr);
// Resource 25613 "Auto (%1%)" for a known size, else the plain label.
std::string DbuAutoSizeLabel(uint32_t autoSize);
// The digits of a size or skip-count field as a number into out; empty
// gives 0. False, out untouched, for a text that is no number or one past
// 32 bits.
bool DbuPageNumber(const std::string& text, uint32_t& out);
// Beep, then "Cannot set breakpoint: <descriptor text>" (caption "Invalid
// Breakpoint", information icon): the refusal every page shows.
void DbuReportInvalidBreakpoint(const BfUserBreakpointDescr& descr);
// A number field that DbuPageNumber refuses: the same beep and box with
// "Enter a number from 0 to 4294967295.", the focus on the field, and the
// data exchange fails.
[[noreturn]] void DbuRefuseNumberField(CDataExchange* dx, int field);
// Whether the kernel's task list can be read and has a task.
bool DbuKernelHasTasks();
// The page's tab shows the icon resource of that name.
void DbuSetPageIcon(CPropertyPage& page, const char* icon);
// Hides and disables a control of the page (and marks nothing).
void DbuHidePageControl(CWnd& page, int id);
// The "Edit&..." button: the location picker over the edit's text, whose
// answer replaces it.
void DbuPickLocationInto(CWnd& page, int locationEdit);
// The "&Task..." button: the task dialog over the descriptor's task
// restriction; true when its OK changed it.
bool DbuEditTaskOf(UleBreakpointDescr& descr);

}  // namespace Dbu
