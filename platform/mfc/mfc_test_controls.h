// What tests and hosts use to set up the MFC substitute: the application's
// strings and its GUI thread. Not for the system's own code.
#pragma once

#include <string>
#include <vector>

#include "platform/mfc/mfc.h"

// The application's side of the string chain (a host registers its own
// strings; the framework's own texts are there from the start).
MFC_API void AfxRegisterAppString(unsigned id, const std::string& text);
// Removes the strings a host registered; the framework's own stay.
MFC_API void AfxClearAppStrings();

// The application's GUI thread: the thread that called AfxSetGuiThread
// (a host calls it from its GUI thread), else none.
MFC_API void AfxSetGuiThread();
MFC_API void AfxClearGuiThread();

// How many wait cursors are up now (0: the normal cursor shows).
MFC_API int AfxWaitCursorDepth();

// The command of an item of the menus that shown menu parts put into the
// IDE's menu bar, found by its text as a person reads it ("&" marks may be
// left out); false when no shown menu part has such an item.
MFC_API bool AfxFindMenuPartCommand(const std::string& text, unsigned& id);
// Every command item of those menus, in menu order: its text as a person
// reads it, with the popups above it ("Popup > Item"), and its command.
struct AfxMenuPartItem {
    std::string path;
    unsigned id;
};
MFC_API std::vector<AfxMenuPartItem> AfxMenuPartItems();

// What the main frame's message pane shows now.
MFC_API std::string AfxStatusBarText();

// --- popup menus (CMenu::TrackPopupMenuEx) and a person's hands on lists
// How each popup menu shown since the last call looked: "popup at X,Y:",
// then its items one a line, disabled ones marked, popups indented.
MFC_API std::vector<std::string> AfxTakePopupMenus();
// The command the person chooses in the next popup menu (0: none, the menu
// is dismissed); with nothing scripted every menu is dismissed.
MFC_API void AfxScriptPopupChoice(UINT id);
// The same by the item's text as the menu shows it ("&" marks may be left
// out): the person reads the menu before choosing.
MFC_API void AfxScriptPopupChoice(const std::string& text);
MFC_API void AfxResetPopupMenus();
// A click on an item (with Ctrl: its selection toggles, the others stay);
// the list takes the focus and the item becomes the focused one.
MFC_API void AfxUserClickItem(CListCtrl& list, int item, bool control = false);
// A click on the item's check box: checked and unchecked swap.
MFC_API void AfxUserClickCheckBox(CListCtrl& list, int item);
MFC_API void AfxUserDoubleClickItem(CListCtrl& list, int item);
// A key pressed while the list has the focus: WM_KEYDOWN to the list, with
// the keys held down (W32HoldKey) as GetKeyState reads them.
MFC_API void AfxUserPressKey(CListCtrl& list, UINT key);
// The context menu asked for at a screen point, or with the keyboard
// (-1, -1), while the window has the focus.
MFC_API void AfxUserContextMenu(CWnd& window, int x, int y);
// The scroll bar dragged until the row is the first one shown.
MFC_API void AfxUserScrollTo(CListCtrl& list, int topIndex);
