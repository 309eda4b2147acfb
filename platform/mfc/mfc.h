// Substitute for the MFC pieces the driver uses: the resource chain, the
// application's GUI thread and main window, critical sections and modal
// dialogs. What tests and hosts use to set these up is in
// mfc_test_controls.h.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/ide/corvane_desktop.h"
#include "platform/ide/corvane_dialogs.h"
#include "platform/win32/win32.h"

#define MFC_API __attribute__((visibility("default")))

// CString::LoadString with the id alone: searches the chain (the
// application's strings, then every extension module's).
MFC_API bool AfxLoadStringFromChain(unsigned id, std::string& out);

// Whether the caller runs on the application's GUI thread.
MFC_API bool AfxIsGuiThread();
// The application's main window handle (a fixed token).
MFC_API void* AfxGetMainWndHandle();
// The current resource handle: the module the application loads its own
// resources from; null until one is set.
MFC_API void AfxSetResourceHandle(void* module);
MFC_API void* AfxGetResourceHandle();

class CCriticalSection {
public:
    void Lock() { mutex_.lock(); }
    void Unlock() { mutex_.unlock(); }

private:
    std::mutex mutex_;
};

class CSingleLock {
public:
    explicit CSingleLock(CCriticalSection& section) : section_(section) { section_.Lock(); }
    ~CSingleLock() {
        if (locked_) section_.Unlock();
    }
    void Unlock() {
        if (locked_) section_.Unlock();
        locked_ = false;
    }
    void Lock() {
        if (!locked_) section_.Lock();
        locked_ = true;
    }
    CSingleLock(const CSingleLock&) = delete;
    CSingleLock& operator=(const CSingleLock&) = delete;

private:
    CCriticalSection& section_;
    bool locked_ = true;
};

// The hourglass for the life of the object; nested ones stack.
class MFC_API CWaitCursor {
public:
    CWaitCursor();
    ~CWaitCursor();
    CWaitCursor(const CWaitCursor&) = delete;
    CWaitCursor& operator=(const CWaitCursor&) = delete;
    void Restore() {}
};

typedef std::string CString;
typedef intptr_t LRESULT;
typedef unsigned long DWORD_PTR;

struct CPoint {
    CPoint(int x = 0, int y = 0) : x(x), y(y) {}
    int x, y;
};
struct CSize {
    CSize(int cx = 0, int cy = 0) : cx(cx), cy(cy) {}
    int cx, cy;
};
struct CRect {
    CRect(int l = 0, int t = 0, int r = 0, int b = 0) : left(l), top(t), right(r), bottom(b) {}
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    CPoint TopLeft() const { return CPoint(left, top); }
    int left, top, right, bottom;
};
// What a window is created with; PreCreateWindow may change it.
struct CREATESTRUCT {
    DWORD style = 0;
    DWORD dwExStyle = 0;
    int x = 0, y = 0, cx = 0, cy = 0;
};

class CObject;
// What a class name stands for: enough to make an object of it.
struct MFC_API CRuntimeClass {
    const char* m_lpszClassName;
    CObject* (*m_pfnCreateObject)();
    // Null for a class that cannot be made by name.
    CObject* CreateObject() const { return m_pfnCreateObject ? m_pfnCreateObject() : nullptr; }
};

class MFC_API CObject {
public:
    virtual ~CObject() = default;
    virtual const CRuntimeClass* GetRuntimeClass() const { return nullptr; }
};

#define DECLARE_DYNCREATE(name)                      \
public:                                              \
    static const CRuntimeClass class##name;          \
    static CObject* CreateObject();                  \
    const CRuntimeClass* GetRuntimeClass() const override;
#define IMPLEMENT_DYNCREATE(name)                                                 \
    const CRuntimeClass name::class##name = {#name, &name::CreateObject};        \
    CObject* name::CreateObject() { return new name; }                            \
    const CRuntimeClass* name::GetRuntimeClass() const { return &name::class##name; }
#define RUNTIME_CLASS(name) (&name::class##name)

enum : int { SW_HIDE = 0, SW_SHOW = 5 };
enum : DWORD { ES_NUMBER = 0x2000 };
// Notification codes, in the high word of a WM_COMMAND's first parameter.
enum : UINT { BN_CLICKED = 0, CBN_SELCHANGE = 1, LBN_SELCHANGE = 1, LBN_DBLCLK = 2, EN_CHANGE = 0x0300 };
enum : UINT { CBN_EDITCHANGE = 5 };
// Sent to top-level windows when devices are plugged in or out.
enum : UINT { WM_DEVICECHANGE = 0x0219 };
// Closing, moving and sizing a top-level window. WM_WINDOWPOSCHANGING
// carries a WINDOWPOS the window may change; WM_SIZING the dragged CRect.
enum : UINT { WM_CLOSE = 0x0010, WM_WINDOWPOSCHANGING = 0x0046, WM_SIZING = 0x0214, WM_LBUTTONDOWN = 0x0201 };
enum : UINT { WMSZ_BOTTOMRIGHT = 8 };
struct WINDOWPOS {
    HWND hwnd = nullptr;
    HWND hwndInsertAfter = nullptr;
    int x = 0, y = 0, cx = 0, cy = 0;
    UINT flags = 0;
};
enum : int { BST_UNCHECKED = 0, BST_CHECKED = 1, CB_ERR = -1, LB_ERR = -1 };
enum : UINT { LVIS_SELECTED = 0x2, LVIS_FOCUSED = 0x1, TVIS_SELECTED = 0x2, TVIS_EXPANDED = 0x20 };
enum : UINT { IDHELP = 9, ID_APPLY_NOW = 0x3021 };
enum : UINT { WM_COMMANDHELP = 0x0365 };
enum : DWORD { WS_EX_DLGMODALFRAME = 0x00000001 };
inline WPARAM MAKEWPARAM(unsigned low, unsigned high) { return (low & 0xFFFF) | ((high & 0xFFFF) << 16); }
inline unsigned LOWORD(uintptr_t value) { return value & 0xFFFF; }
inline unsigned HIWORD(uintptr_t value) { return (value >> 16) & 0xFFFF; }

// The kinds of window a dialog is made of.
enum CWndKind : int {
    kWndFrame,
    kWndStatic,
    kWndEdit,
    kWndButton,
    kWndCheck,
    kWndRadio,
    kWndGroupBox,
    kWndComboList,
    kWndListBox,
    kWndListView,
    kWndTreeView,
    kWndCombo,     // drop-down list with an edit field
    kWndProgress,  // progress bar
};

// A window: a dialog, a page or one of their controls. Headless: the
// window keeps what it would show, and a control tells its parent of every
// change as a real one does (WM_COMMAND through OnCommand).
class MFC_API CWnd : public CObject {
public:
    CWnd() = default;
    ~CWnd() override;
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    // A control's text (edit fields fire EN_CHANGE) or a window's title.
    void SetWindowText(const std::string& text);
    std::string GetWindowText() const { return text_; }
    void GetWindowText(std::string& out) const { out = text_; }
    BOOL ShowWindow(int show);
    BOOL IsWindowVisible() const { return visible_; }
    BOOL EnableWindow(BOOL enable = TRUE);
    BOOL IsWindowEnabled() const { return enabled_; }
    // Window styles; of them the substitute acts on ES_NUMBER (an edit
    // field that takes only digits from the keyboard).
    DWORD GetStyle() const { return style_; }
    BOOL ModifyStyle(DWORD remove, DWORD add) {
        style_ = (style_ & ~remove) | add;
        return TRUE;
    }
    // Extended window styles (WS_EX_...), kept for whoever asks.
    DWORD GetExStyle() const { return exStyle_; }
    BOOL ModifyStyleEx(DWORD remove, DWORD add) {
        exStyle_ = (exStyle_ & ~remove) | add;
        return TRUE;
    }
    CWnd* SetFocus();
    static CWnd* GetFocus();
    int GetDlgCtrlID() const { return id_; }
    CWnd* GetParent() const { return parent_; }
    // The control of that id: made on first use when no template has it.
    CWnd* GetDlgItem(int id) const;
    void SetDlgItemText(int id, const std::string& text);
    std::string GetDlgItemText(int id) const;
    // The window's position on the desktop (its top-left corner).
    void SetWindowPos(int x, int y);
    int Left() const { return x_; }
    int Top() const { return y_; }
    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

    // Button-like controls: check boxes and radio buttons.
    void SetCheck(int state);
    int GetCheck() const { return check_; }

    CWndKind Kind() const { return kind_; }
    // Starts a group of radio buttons.
    bool IsGroupStart() const { return group_; }
    // How the control looks, one line, as a person reads it; empty for a
    // control nobody sees.
    virtual std::string ShownLine() const;

    // A new control of the window (taking over the id when it exists).
    CWnd* AddControl(int id, CWndKind kind, const std::string& text, bool group = false);
    // Makes this object the window's control of that id, keeping the state
    // of the control it replaces (DDX_Control).
    void SubclassDlgItem(int id, CWnd* parent);
    const std::vector<int>& ControlOrder() const { return order_; }

    // Called with WM_COMMAND: MAKEWPARAM(id, code) and the control, 0 for
    // a menu's or an accelerator's command; such a command is not run while
    // its update handler says it is disabled.
    virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
    virtual LRESULT OnCommandHelp(WPARAM wParam, LPARAM lParam);

    // Messages: WindowProc is the window's message map (the base sends
    // WM_COMMAND to OnCommand, WM_NOTIFY to OnNotify, keeps WM_SETFONT and
    // moves on WM_SIZE). Headless, sending and posting both call it now.
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
        return WindowProc(message, wParam, lParam);
    }
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // Command routing (mfc_views.h): CN_COMMAND runs the command's handler,
    // or with handlerInfo only says whether there is one;
    // CN_UPDATE_COMMAND_UI asks the update handler with the CCmdUI in extra.
    virtual BOOL OnCmdMsg(UINT id, int code, void* extra, void* handlerInfo);
    // A child's WM_NOTIFY (an NMHDR in lParam). The child gets it back first
    // through OnChildNotify, as MFC reflects notifications.
    virtual BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result);
    virtual BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
    virtual BOOL PreCreateWindow(CREATESTRUCT& cs);
    HWND GetSafeHwnd() const;
    static CWnd* FromHandle(HWND handle);
    // Client coordinates start at the window's own top-left corner; a
    // child sits at its position within its parent.
    void GetClientRect(CRect* rect) const;
    void ClientToScreen(CPoint* point) const;
    void MoveWindow(int x, int y, int width, int height, BOOL repaint = TRUE);
    void UpdateWindow() const {}
    // The font given with WM_SETFONT; null: the system font.
    const void* GetFontHandle() const { return font_; }

    // The list items of list boxes, drop-down lists, list views and trees.
    struct Item {
        std::vector<std::string> columns;  // text, then the sub-items
        DWORD_PTR data = 0;
        UINT state = 0;
        int image = -1;
        int check = -1;  // -1: no check box
        int parent = -1;  // trees: index of the parent item
    };

protected:
    // Tells the parent of a change (EN_CHANGE, BN_CLICKED, ...).
    void Notify(UINT code);
    void CopyStateFrom(const CWnd& other);

    friend class CDialog;
    friend class CPropertySheet;
    friend class CComboBox;
    friend class CListBox;
    friend class CListCtrl;
    friend class CTreeCtrl;
    friend class CFrameWnd;

    CWnd* parent_ = nullptr;
    int id_ = 0;
    CWndKind kind_ = kWndFrame;
    std::string text_;
    bool visible_ = true;
    bool enabled_ = true;
    bool group_ = false;
    DWORD style_ = 0;
    DWORD exStyle_ = 0;
    int cx_ = 0, cy_ = 0;
    const void* font_ = nullptr;
    int check_ = 0;
    int x_ = 0, y_ = 0;
    std::vector<Item> items_;
    int selection_ = -1;
    std::vector<std::string> headers_;

    mutable std::map<int, CWnd*> controls_;
    mutable std::map<int, std::unique_ptr<CWnd>> owned_;
    mutable std::vector<int> order_;
};

class MFC_API CButton : public CWnd {};
class MFC_API CEdit : public CWnd {};

class MFC_API CComboBox : public CWnd {
public:
    int AddString(const std::string& text);
    int InsertString(int index, const std::string& text);
    // Answers the number of entries left, CB_ERR for a bad index.
    int DeleteString(int index);
    int GetCount() const { return static_cast<int>(items_.size()); }
    int GetCurSel() const { return selection_; }
    int SetCurSel(int index);
    void GetLBText(int index, std::string& out) const;
    std::string GetLBText(int index) const;
    int SetItemData(int index, DWORD_PTR data);
    DWORD_PTR GetItemData(int index) const;
    void ResetContent();
    std::string ShownLine() const override;
};

class MFC_API CListBox : public CComboBox {
public:
    std::string ShownLine() const override;
};

// The column header of a report list: one item a column.
class MFC_API CHeaderCtrl {
public:
    int GetItemCount() const { return items_ ? static_cast<int>(items_->size()) : 0; }

private:
    friend class CListCtrl;
    const std::vector<std::string>* items_ = nullptr;
};

// A report-style list: rows with columns, images, check boxes and states.
class MFC_API CListCtrl : public CWnd {
public:
    int InsertColumn(int column, const std::string& heading);
    BOOL DeleteColumn(int column);
    // A report view's header; null for a list in another view.
    CHeaderCtrl* GetHeaderCtrl();
    int InsertItem(int index, const std::string& text, int image = -1);
    BOOL SetItemText(int index, int column, const std::string& text);
    std::string GetItemText(int index, int column) const;
    BOOL SetItemState(int index, UINT state, UINT mask);
    UINT GetItemState(int index, UINT mask) const;
    BOOL SetItemData(int index, DWORD_PTR data);
    DWORD_PTR GetItemData(int index) const;
    BOOL SetItemImage(int index, int image);
    BOOL SetCheck(int index, BOOL check);
    BOOL GetCheck(int index) const;
    BOOL DeleteItem(int index);
    BOOL DeleteAllItems();
    int GetItemCount() const { return static_cast<int>(items_.size()); }
    // The next item after start (-1: from the top) with the state.
    int GetNextItem(int start, UINT state) const;
    UINT GetSelectedCount() const;
    std::string ShownLine() const override;

    // A report view's parts (mfc_views.h for the constants). Check boxes
    // are state images: 1 unchecked, 2 checked. Changes of an item's state
    // are told with LVN_ITEMCHANGED, from code and from a person alike.
    int InsertColumn(int column, const std::string& heading, int format, int width);
    BOOL SetColumnWidth(int column, int width);
    int GetColumnWidth(int column) const;
    // The column's text alignment (LVCFMT_*); -1 for a column that does
    // not exist.
    int GetColumnFormat(int column) const;
    // mask LVIF_TEXT | LVIF_STATE | LVIF_IMAGE | LVIF_PARAM, as the item
    // structure's fields say.
    int InsertItem(UINT mask, int index, const std::string& text, UINT state, UINT stateMask, int image, LPARAM data);
    DWORD SetExtendedStyle(DWORD style);
    DWORD GetExtendedStyle() const { return exStyle_; }
    class CImageList* SetImageList(class CImageList* images, int which);
    class CImageList* GetImageList(int which) const;
    // Scrolling: the first row shown, moved by whole rows of pixels.
    int GetTopIndex() const { return top_; }
    int GetScrollPos(int bar) const;
    BOOL Scroll(CSize size);
    BOOL EnsureVisible(int index, BOOL partialOk);
    int GetCountPerPage() const;
    BOOL GetItemRect(int index, CRect* rect, UINT code) const;
    BOOL Update(int index);
    // Tells the owner of a change (WM_NOTIFY, reflected first).
    LRESULT SendNotify(void* header);
    // A key pressed on the list (WM_KEYDOWN, the key in wParam) is told to
    // the owner with LVN_KEYDOWN.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

protected:
    void ItemStateChanged(int index, UINT oldState, UINT newState);
    void ClampTop();

    DWORD exStyle_ = 0;
    std::vector<int> widths_;
    std::vector<int> formats_;
    CHeaderCtrl header_;
    class CImageList* smallImages_ = nullptr;
    int top_ = 0;
};

class MFC_API CTreeCtrl : public CWnd {
public:
    // Answers the new item's index; parent -1 is the root.
    int InsertItem(const std::string& text, int parent = -1, int image = -1);
    BOOL SelectItem(int item);
    int GetSelectedItem() const { return selection_; }
    std::string GetItemText(int item) const;
    BOOL SetItemData(int item, DWORD_PTR data);
    DWORD_PTR GetItemData(int item) const;
    BOOL DeleteAllItems();
    // The item shown at a point of the client area (every item shown, one
    // row of kItemHeight pixels each, depth first); -1 below the last.
    enum : int { kItemHeight = 16 };
    int HitTest(CPoint point) const;
    std::string ShownLine() const override;

private:
    // Items as shown, with their depth.
    std::vector<std::pair<int, int>> DisplayOrder() const;
};

// Thrown by CDataExchange::Fail; caught by UpdateData.
class MFC_API CUserException {};

// One transfer between a dialog's controls and its members.
class MFC_API CDataExchange {
public:
    CDataExchange(CWnd* dialog, BOOL saveAndValidate) : m_bSaveAndValidate(saveAndValidate), m_pDlgWnd(dialog) {}
    // The control the next failure puts the focus on.
    void PrepareCtrl(int controlId) { lastControl_ = controlId; }
    void PrepareEditCtrl(int controlId) { lastControl_ = controlId; }
    // Focus on the prepared control, and the transfer fails.
    [[noreturn]] void Fail();
    BOOL m_bSaveAndValidate;  // true: controls to members
    CWnd* m_pDlgWnd;

private:
    int lastControl_ = 0;
};

MFC_API int AfxMessageBox(const std::string& text, UINT type = MB_OK, UINT helpId = 0);

// A modal dialog made from a dialog template. Headless: the application's
// modal loop answers it as the user would (corvane_test_controls.h), and
// while it is open it shows on the desktop.
class MFC_API CDialog : public CWnd, public IfShownWindow {
public:
    explicit CDialog(UINT templateId, CWnd* parent = nullptr);
    explicit CDialog(const char* templateName, CWnd* parent = nullptr);
    ~CDialog() override;
    // IDOK or IDCANCEL, as the dialog was ended.
    virtual INT_PTR DoModal();
    BOOL UpdateData(BOOL saveAndValidate = TRUE);
    void EndDialog(int result);
    void GotoDlgCtrl(CWnd* control);
    // Radio buttons first..last: the one checked.
    void CheckRadioButton(int first, int last, int checked);
    int GetCheckedRadioButton(int first, int last) const;
    void CheckDlgButton(int id, UINT check);
    UINT IsDlgButtonChecked(int id) const;
    bool IsOpen() const { return open_; }
    // The window's rectangle in screen coordinates.
    void GetWindowRect(CRect* rect) const;
    // Dialog units into pixels, with the base units of the dialogs' font
    // (6 by 12 pixels: 4 dialog units across a character, 8 down).
    void MapDialogRect(CRect* rect) const;
    // WM_CLOSE ends the dialog as Cancel does.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    std::string ShownTitle() const override { return text_; }
    void ShownContents(std::string& out) const override;

    // The script's actions, one at a time, as the person does them.
    void PerformAction(const IfDialogAction& action);

protected:
    virtual BOOL OnInitDialog();
    // Takes the controls into the members and ends the dialog with IDOK.
    virtual void OnOK();
    virtual void OnCancel();
    virtual void DoDataExchange(CDataExchange* dx);
    // IDOK and IDCANCEL clicked: OnOK and OnCancel.
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    // The key its script is found under.
    virtual std::string ScriptKey() const { return templateKey_; }
    // Makes the controls of the template (again).
    void CreateFromTemplate();
    // The control a person's action goes to; null when there is none.
    virtual CWnd* ActionTarget(int id);

    std::string templateKey_;
    CWnd* owner_ = nullptr;
    INT_PTR result_ = IDCANCEL;
    bool open_ = false;
};

// DDX: a control and a member: shown from the member, taken back into it.
MFC_API void DDX_Text(CDataExchange* dx, int controlId, std::string& value);
// Whole decimal numbers only; anything else is refused with a message and
// the focus on the field.
MFC_API void DDX_Text(CDataExchange* dx, int controlId, int& value);
MFC_API void DDX_Text(CDataExchange* dx, int controlId, unsigned& value);
// The index of the checked radio button in the group starting at the
// control; -1 when none.
MFC_API void DDX_Radio(CDataExchange* dx, int firstControlId, int& value);
MFC_API void DDX_Check(CDataExchange* dx, int controlId, int& value);
MFC_API void DDX_CBIndex(CDataExchange* dx, int controlId, int& index);
MFC_API void DDX_Control(CDataExchange* dx, int controlId, CWnd& control);

class CPropertySheet;

// What a page tells the sheet of itself beyond its template: with
// PSP_USEICONID, the icon its tab shows (by name, from hInstance).
enum : DWORD { PSP_USEICONID = 0x00000004 };
struct PROPSHEETPAGE {
    DWORD dwFlags = 0;
    HINSTANCE hInstance = nullptr;
    const char* pszIcon = nullptr;
};

// One page of a property sheet.
class MFC_API CPropertyPage : public CDialog {
public:
    explicit CPropertyPage(UINT templateId = 0);
    explicit CPropertyPage(const char* templateName);
    // Leaves the sheet it was added to.
    ~CPropertyPage() override;
    virtual BOOL OnSetActive();
    virtual BOOL OnKillActive();
    // True lets the sheet close with OK.
    virtual BOOL OnApply();
    virtual void OnReset();
    void SetModified(BOOL changed = TRUE);
    BOOL IsModified() const { return modified_; }
    CPropertySheet* GetSheet() const { return sheet_; }
    void OnOK() override;
    void OnCancel() override;
    CWnd* ActionTarget(int id) override { return CDialog::ActionTarget(id); }
    // Made once, when the sheet first shows it.
    void EnsureCreated();
    // What a person sees of the tab's icon; empty without one, or when
    // the module has no icon of that name.
    std::string TabIcon() const;

    PROPSHEETPAGE m_psp;

private:
    friend class CPropertySheet;
    CPropertySheet* sheet_ = nullptr;
    bool created_ = false;
    BOOL modified_ = FALSE;
};

// A modal sheet of pages with OK, Cancel, Apply and Help. The sheet's own
// buttons are controls of the sheet; the active page's controls are shown
// inside it.
class MFC_API CPropertySheet : public CDialog {
public:
    explicit CPropertySheet(UINT captionId, CWnd* parent = nullptr);
    explicit CPropertySheet(const std::string& caption, CWnd* parent = nullptr);
    ~CPropertySheet() override;
    void AddPage(CPropertyPage* page);
    int GetPageCount() const { return static_cast<int>(pages_.size()); }
    CPropertyPage* GetPage(int index) const;
    CPropertyPage* GetActivePage() const;
    INT_PTR DoModal() override;
    BOOL PressButton(int button);

    void ShownContents(std::string& out) const override;

protected:
    BOOL OnInitDialog() override;
    // OK: the pages apply; any that refuses keeps the sheet open.
    void OnOK() override;
    std::string ScriptKey() const override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    CWnd* ActionTarget(int id) override;

private:
    friend class CDialog;
    friend class CPropertyPage;
    std::vector<CPropertyPage*> pages_;
    int active_ = -1;
};

// --- bars: tool bars, dialog bars and their controls (mfc_bars.cpp)

// The main frame's message pane (the status bar's first pane).
MFC_API void AfxSetMessageText(const std::string& text);

// A progress bar: a position within a range.
class MFC_API CProgressCtrl : public CWnd {
public:
    void SetRange32(int low, int high);
    void GetRange(int& low, int& high) const;
    int SetPos(int pos);
    int GetPos() const { return pos_; }
    std::string ShownLine() const override;

private:
    int low_ = 0, high_ = 100, pos_ = 0;
};

enum : UINT { CBRS_TOP = 0x1000, CBRS_TOOLTIPS = 0x0010, CBRS_FLYBY = 0x0800, TBSTYLE_FLAT = 0x0800 };
enum : UINT { AFX_IDW_TOOLBAR = 0xE800, AFX_IDW_DIALOGBAR = 0xE805 };

// A row of buttons docked at a side of a frame, made from a tool-bar
// resource.
class MFC_API CToolBar : public CWnd {
public:
    BOOL CreateEx(CWnd* parentFrame, UINT ctrlStyle, UINT style, UINT id = AFX_IDW_TOOLBAR);
    // False when the module has no such tool bar.
    BOOL LoadToolBar(UINT resourceId);
    // The buttons, separators included; a separator's id is 0.
    int GetCount() const { return static_cast<int>(buttons_.size()); }
    UINT GetItemID(int index) const;
    void EnableToolTips(BOOL on = TRUE) { tips_ = on != FALSE; }
    bool IsCreated() const { return created_; }
    UINT GetStyle() const { return style_; }
    UINT ResourceId() const { return resourceId_; }
    bool ToolTipsEnabled() const { return tips_; }

private:
    bool created_ = false;
    bool tips_ = false;
    UINT style_ = 0;
    UINT resourceId_ = 0;
    std::vector<UINT> buttons_;
};

// A bar of dialog controls docked at the top of a frame, made from a dialog
// template. Its buttons' clicks go to the owner's command handler, and the
// owner's update handler says, control by control, whether each is enabled
// and checked (as ON_UPDATE_COMMAND_UI does at idle time).
class MFC_API CDialogBar : public CWnd {
public:
    using CommandHandler = std::function<bool(unsigned id)>;
    using UpdateHandler = std::function<bool(IfCmdUI& ui)>;

    // False when the module has no such template.
    BOOL Create(CWnd* parentFrame, const char* templateName, UINT style, UINT id);
    bool IsCreated() const { return created_; }
    void SetOwnerHandlers(CommandHandler command, UpdateHandler update);
    // Every control the update handler answers for takes its answer.
    void UpdateDialogControls();
    // A person's click: false for a hidden, disabled or unknown button.
    BOOL ClickButton(int id);
    // The 16 x 16 icon resource of the module shown on a button, by name.
    void SetButtonIcon(int id, const std::string& icon);
    // What a person sees of the button's icon; empty when it has none.
    std::string GetButtonIcon(int id) const;
    // The controls one a line: checked buttons as "[x] <text>".
    void ShownLines(std::string& out) const;

private:
    bool created_ = false;
    CommandHandler command_;
    UpdateHandler update_;
    std::map<int, std::string> icons_;
};

// Views, frames, menus and command routing.
#include "platform/mfc/mfc_views.h"
