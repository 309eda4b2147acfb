// Substitute for the MFC pieces the driver uses: the resource chain, the
// application's GUI thread and main window, and critical sections.
#pragma once

#include <mutex>
#include <string>
#include <thread>

#define MFC_API __attribute__((visibility("default")))

// CString::LoadString with the id alone: searches the chain (the
// application's strings, then every extension module's).
MFC_API bool AfxLoadStringFromChain(unsigned id, std::string& out);
// The application's side of the chain (a host registers its own strings;
// the framework's own texts are there from the start).
MFC_API void AfxRegisterAppString(unsigned id, const std::string& text);
// Removes the strings a host registered; the framework's own stay.
MFC_API void AfxClearAppStrings();

// The application's GUI thread: the thread that called AfxSetGuiThread
// (a host calls it from its GUI thread), else none.
MFC_API void AfxSetGuiThread();
MFC_API void AfxClearGuiThread();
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
