// Views, frame windows, menus, image lists and command routing of the MFC
// substitute (included by mfc.h). Headless: a popup menu records how it
// looks and takes its choice from a script, and a person's clicks and keys
// on a list come from mfc_test_controls.h.
#pragma once

#include <memory>
#include <string>
#include <vector>

// --- messages and styles
enum : UINT {
    WM_SIZE = 0x0005,
    WM_SETFONT = 0x0030,
    WM_NOTIFY = 0x004E,
    WM_HELP = 0x0053,
    WM_CONTEXTMENU = 0x007B,
    WM_KEYDOWN = 0x0100,
    WM_COMMAND = 0x0111,
    WM_LBUTTONDBLCLK = 0x0203,
};
enum : DWORD {
    WS_CHILD = 0x40000000,
    WS_VISIBLE = 0x10000000,
    WS_CLIPCHILDREN = 0x02000000,
    WS_BORDER = 0x00800000,
    WS_TABSTOP = 0x00010000,
};
enum : DWORD {
    LVS_REPORT = 0x0001,
    LVS_SMALLICON = 0x0002,
    LVS_SINGLESEL = 0x0004,
    LVS_SHOWSELALWAYS = 0x0008,
    LVS_OWNERDRAWFIXED = 0x0400,
    LVS_OWNERDATA = 0x1000,
    LVS_NOCOLUMNHEADER = 0x4000,
    LVS_TYPEMASK = 0x0003,
};
enum : DWORD { LVS_EX_CHECKBOXES = 0x0004, LVS_EX_FULLROWSELECT = 0x0020 };
enum : UINT { LVIS_STATEIMAGEMASK = 0xF000 };
inline UINT INDEXTOSTATEIMAGEMASK(UINT index) { return index << 12; }
enum : UINT { LVNI_ALL = 0x0, LVNI_FOCUSED = 0x1, LVNI_SELECTED = 0x2 };
enum : UINT { LVIF_TEXT = 0x1, LVIF_IMAGE = 0x2, LVIF_PARAM = 0x4, LVIF_STATE = 0x8 };
enum : UINT { LVIR_BOUNDS = 0 };
enum : int { LVSIL_NORMAL = 0, LVSIL_SMALL = 1, LVSIL_STATE = 2 };
enum : int { LVCFMT_LEFT = 0, LVCFMT_RIGHT = 1, LVCFMT_CENTER = 2 };
enum : UINT { LVM_FIRST = 0x1000, LVM_UPDATE = LVM_FIRST + 42, LVM_SETITEMSTATE = LVM_FIRST + 43 };
enum : UINT { LVN_FIRST = static_cast<UINT>(-100) };
enum : UINT { LVN_ITEMCHANGED = LVN_FIRST - 1, LVN_KEYDOWN = LVN_FIRST - 55 };
enum : int { SB_VERT = 1 };
enum : UINT { VK_DELETE = 0x2E };
enum : UINT { AFX_IDW_PANE_FIRST = 0xE900 };

struct NMHDR {
    HWND hwndFrom;
    uintptr_t idFrom;
    UINT code;
};
struct NMLISTVIEW {
    NMHDR hdr;
    int iItem;
    int iSubItem;
    UINT uNewState;
    UINT uOldState;
    UINT uChanged;
    CPoint ptAction;
    LPARAM lParam;
};
struct NMLVKEYDOWN {
    NMHDR hdr;
    unsigned short wVKey;
    UINT flags;
};
// The item structure of LVM_SETITEMSTATE.
struct LVITEM {
    UINT mask;
    int iItem;
    int iSubItem;
    UINT state;
    UINT stateMask;
};
inline LPARAM MAKELPARAM(int low, int high) {
    return static_cast<LPARAM>((static_cast<unsigned>(low) & 0xFFFF) | ((static_cast<unsigned>(high) & 0xFFFF) << 16));
}
// Signed coordinates of a mouse message.
inline int GET_X_LPARAM(LPARAM value) { return static_cast<short>(value & 0xFFFF); }
inline int GET_Y_LPARAM(LPARAM value) { return static_cast<short>((value >> 16) & 0xFFFF); }

// --- command routing
enum : int { CN_COMMAND = 0, CN_UPDATE_COMMAND_UI = -1 };

class CMenu;

// One command asked whether it can run now, and how its menu item reads.
class MFC_API CCmdUI {
public:
    explicit CCmdUI(UINT id = 0) : m_nID(id) {}
    void Enable(BOOL on = TRUE) {
        enabled = on != FALSE;
        enableChanged = true;
    }
    void SetCheck(int state = 1) { checked = state; }
    void SetText(const std::string& text) {
        this->text = text;
        textChanged = true;
    }
    // As the framework updates a menu: the update handler, else enabled
    // exactly when the target has a handler for the command.
    void DoUpdate(CWnd* target, BOOL disableIfNoHandler);

    UINT m_nID;
    bool enabled = true;
    bool enableChanged = false;
    int checked = 0;
    std::string text;
    bool textChanged = false;
};

// --- image lists
class MFC_API CImageList {
public:
    // Images cut from a bitmap resource of the module, each width pixels
    // wide; mask: the transparent colour.
    BOOL Create(const char* bitmapName, int width, int grow, COLORREF mask);
    int GetImageCount() const { return static_cast<int>(glyphs_.size()); }
    int Width() const { return width_; }
    COLORREF Mask() const { return mask_; }
    // What a person reads where the image is drawn; empty when none.
    std::string Glyph(int image) const;

private:
    std::vector<std::string> glyphs_;
    int width_ = 0;
    COLORREF mask_ = 0;
};

// --- menus
enum : UINT {
    MF_BYCOMMAND = 0x0,
    MF_STRING = 0x0,
    MF_GRAYED = 0x1,
    MF_POPUP = 0x10,
    MF_BYPOSITION = 0x400,
    MF_SEPARATOR = 0x800,
};
enum : UINT { TPM_LEFTALIGN = 0x0, TPM_RIGHTBUTTON = 0x2, TPM_RETURNCMD = 0x100 };

class MFC_API CMenu {
public:
    CMenu();
    ~CMenu();
    CMenu(const CMenu&) = delete;
    CMenu& operator=(const CMenu&) = delete;

    // From the module's menu resources.
    BOOL LoadMenu(UINT id);
    BOOL DestroyMenu();
    int GetMenuItemCount() const { return static_cast<int>(items_.size()); }
    // 0 for a separator, (UINT)-1 for a popup.
    UINT GetMenuItemID(int position) const;
    CMenu* GetSubMenu(int position) const;
    int GetMenuString(UINT item, std::string& out, UINT flags) const;
    BOOL AppendMenu(UINT flags, uintptr_t id = 0, const char* text = nullptr);
    BOOL ModifyMenu(UINT item, UINT flags, uintptr_t id = 0, const char* text = nullptr);
    BOOL RemoveMenu(UINT item, UINT flags);
    // Shows the menu at a screen point. The items ask the owner's update
    // handlers; the chosen command goes to the owner as WM_COMMAND (or is
    // answered with TPM_RETURNCMD). Headless: the look is recorded and the
    // choice comes from the script (mfc_test_controls.h).
    BOOL TrackPopupMenuEx(UINT flags, int x, int y, CWnd* owner, void* params);

    struct Item {
        UINT id = 0;
        std::string text;
        bool separator = false;
        bool grayed = false;
        std::unique_ptr<CMenu> popup;
    };
    const std::vector<Item>& Items() const { return items_; }

private:
    // The item by command (searching popups) or by position.
    Item* Find(UINT item, UINT flags, CMenu** owner, size_t* index);
    std::vector<Item> items_;
};

// --- views and frames

// What a view is besides its window: frames call OnInitialUpdate once the
// view is made.
class MFC_API CView {
public:
    virtual ~CView() = default;
    virtual void OnInitialUpdate() {}
};

class CFrameWnd;

// What a frame makes its view from.
struct CCreateContext {
    const CRuntimeClass* m_pNewViewClass = nullptr;
    CFrameWnd* m_pCurrentFrame = nullptr;
};

// A frame window holding one view. As a shown window its title is the
// frame's and its lines are the view's.
class MFC_API CFrameWnd : public CWnd, public IfShownWindow {
public:
    CFrameWnd();
    ~CFrameWnd() override;
    // Makes the view of the context's class as a child filling the frame,
    // then gives it its initial update.
    virtual BOOL Create(const char* className, const char* title, DWORD style, const CRect& rect, CWnd* parent,
                        const char* menuName, DWORD exStyle, CCreateContext* context);
    CWnd* GetActiveView() const { return view_.get(); }
    // The nearest frame above the window (null for the main frame's).
    static CFrameWnd* ParentFrameOf(const CWnd* window);
    // The active view first, then the frame itself.
    BOOL OnCmdMsg(UINT id, int code, void* extra, void* handlerInfo) override;

    std::string ShownTitle() const override { return text_; }
    void ShownContents(std::string& out) const override;

private:
    std::unique_ptr<CWnd> view_;
};

// A small floating frame (a tool window).
class MFC_API CMiniFrameWnd : public CFrameWnd {};

// The application's main window: it routes commands to the window that has
// the focus and its parents, then to the IDE's global command targets.
MFC_API CWnd* AfxGetMainWnd();

// A report list as a view: the list control is the view's own window.
class MFC_API CListView : public CListCtrl, public CView {
public:
    CListCtrl& GetListCtrl() { return *this; }
    const CListCtrl& GetListCtrl() const { return *this; }
    CFrameWnd* GetParentFrame() const { return CFrameWnd::ParentFrameOf(this); }
    BOOL PreCreateWindow(CREATESTRUCT& cs) override;
};

// The IDE's frame around a dockable window's view, docked into the IDE's
// docking window. An MFC class of the framework library.
class MFC_API IfDockableFrameWnd : public CFrameWnd {
    DECLARE_DYNCREATE(IfDockableFrameWnd)
public:
    void SetDockingWnd(HWND docking) { docking_ = docking; }
    HWND GetDockingWnd() const { return docking_; }

private:
    HWND docking_ = nullptr;
};
