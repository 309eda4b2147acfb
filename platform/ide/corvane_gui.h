// Substitute for the IDE framework's GUI services: idle chores, message
// boxes the user can suppress, resource modules, dynamic command ids and
// menu parts. Everything is headless; tests and hosts drive it through
// corvane_test_controls.h.
#pragma once

#include <string>
#include <vector>

#include "platform/ide/corvane.h"

// An object called back on the GUI thread at idle time, again and again
// while it answers true.
class IF_API IfIdleChore {
public:
    explicit IfIdleChore(bool flag);
    virtual ~IfIdleChore();
    IfIdleChore(const IfIdleChore&) = delete;
    IfIdleChore& operator=(const IfIdleChore&) = delete;
    virtual bool OnIdle() = 0;
    bool Flag() const { return flag_; }

private:
    bool flag_;
};
// Questions the user may choose not to be asked again.
class IF_API IfDontAskMgr {
public:
    struct IF_API Category {
        Category(const std::string& key, int value) : key(key), value(value) {}
        std::string key;
        int value;
    };
    static bool IsSuppressed(const std::string& key);
    // The answer remembered for a suppressed key.
    static int SuppressedAnswer(const std::string& key);
};
IF_API int IfMessageBox(const char* text, const char* caption, unsigned flags,
                        const IfDontAskMgr::Category* category);

// Resource modules and the current language.
IF_API std::string IfGetCurrentLanguage();
IF_API void IfRegisterResourceModuleHandle(void* module, void* resourceModule);
IF_API void IfUnregisterResourceModuleHandle(void* module);

// Dynamically allocated command ids: a range of global ids handed to a
// module, each mapping back to the module's local id.
IF_API unsigned IfAllocateDynamicCmds(void* module, unsigned firstLocal, unsigned count);
IF_API void* IfDynamicCmdModule(unsigned id);
IF_API unsigned IfDynamicCmd2ModuleLocal(unsigned id);

// A menu inserted at a named insertion point; shown or hidden.
class IF_API IfMenuPartImpl {
public:
    IfMenuPartImpl(void* instance, const std::string& insertionPoint, int menuId);
    IfMenuPartImpl(void* instance, const std::string& insertionPoint, void* menu);
    IfMenuPartImpl(void* instance, const std::string& insertionPoint, const std::string& menuName);
    ~IfMenuPartImpl();
    void Show();
    void Hide();
    bool IsShown() const { return shown_; }
    const std::string& InsertionPoint() const { return insertionPoint_; }
    int MenuId() const { return menuId_; }

private:
    void Register();
    [[maybe_unused]] void* instance_;  // the resource module a menu is loaded from
    std::string insertionPoint_;
    int menuId_ = 0;
    bool shown_ = false;
};
