// Substitute for the MFC pieces the driver uses: the resource chain, the
// application's GUI thread and main window, critical sections and modal
// dialogs. What tests and hosts use to set these up is in
// mfc_test_controls.h.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "win32.h"

#define MFC_API __attribute__((visibility("default")))

// CString::LoadString with the id alone: searches the chain (the
// application's strings, then every extension module's).
MFC_API bool AfxLoadStringFromChain(unsigned id, std::string& out);

// Whether the caller runs on the application's GUI thread.
MFC_API bool AfxIsGuiThread();
// The application's main window handle (a fixed token).
MFC_API void* AfxGetMainWndHandle();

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

class MFC_API CWnd {
public:
    virtual ~CWnd() = default;
};

// One transfer between a dialog's controls and its members.
class MFC_API CDataExchange {
public:
    CDataExchange(CWnd* dialog, BOOL saveAndValidate) : m_bSaveAndValidate(saveAndValidate), m_pDlgWnd(dialog) {}
    BOOL m_bSaveAndValidate;  // true: controls to members
    CWnd* m_pDlgWnd;
};

// A modal dialog made from a dialog template. Headless: the application's
// modal loop answers it as the user would, and its controls are texts by
// control id.
class MFC_API CDialog : public CWnd {
public:
    explicit CDialog(UINT templateId, CWnd* parent = nullptr);
    // IDOK or IDCANCEL, as the dialog was ended.
    virtual INT_PTR DoModal();
    BOOL UpdateData(BOOL saveAndValidate = TRUE);
    void EndDialog(int result);

    // The text a control shows; set by DDX_Text, or typed by the user.
    std::string GetDlgItemText(int controlId) const;
    void SetDlgItemText(int controlId, const std::string& text);

protected:
    virtual BOOL OnInitDialog();
    // Takes the controls into the members and ends the dialog with IDOK.
    virtual void OnOK();
    virtual void OnCancel();
    virtual void DoDataExchange(CDataExchange* dx);

private:
    UINT templateId_;
    INT_PTR result_ = IDCANCEL;
    std::map<int, std::string> texts_;
};

// A text control and a member: shown from the member, taken back into it.
MFC_API void DDX_Text(CDataExchange* dx, int controlId, std::string& value);
