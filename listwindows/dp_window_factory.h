// The desktop's factory of one kind of dockable list window: its show
// command opens the window, new windows are created and set up headless.
#pragma once

#include <list>
#include <optional>
#include <string>
#include <utility>

#include "platform/ide/corvane_desktop.h"
#include "platform/ide/corvane_listwindow.h"

// What owners of factories of different window kinds keep them by.
class DpWindowFactoryBase {
public:
    virtual ~DpWindowFactoryBase() = default;
};

// Opens the windows of one kind for the desktop. A caption, when given, is
// set on every new window; without one the window names itself.
template <class T>
class DpWindowFactory : public IfGlobalCmdTarget, public IfPersistentDockWndFactory, public DpWindowFactoryBase {
public:
    // Where every kind of window docks by default.
    static constexpr IfPreferedPos::Side kDefaultSide = static_cast<IfPreferedPos::Side>(3);

    DpWindowFactory(unsigned showCommand, const std::string& name, std::list<std::string> tabbedWith,
                    std::optional<std::string> caption = std::nullopt)
        : IfPersistentDockWndFactory(name, IfPreferedPos(kDefaultSide)),
          showCommand_(showCommand),
          caption_(std::move(caption)),
          tabbedWith_(std::move(tabbedWith)) {}
    // The windows close while the factory can still keep their content.
    ~DpWindowFactory() override { IfDesktop::Instance().CloseWindowsFromFactory(this); }
    bool OnCommand(unsigned id) override {
        if (id != showCommand_) return false;
        IfDesktop::Instance().CreateWnd(GetName(), true);
        return true;
    }
    bool OnUpdateCommand(IfCmdUI& ui) override {
        if (ui.m_nID != showCommand_) return false;
        ui.Enable(true);
        return true;
    }
    IfShownWindow* CreateContent() override {
        T* window = new T();
        if (caption_) window->SetWindowText(*caption_);
        window->OnCreate(nullptr);
        window->OnInitialUpdate();
        return window;
    }
    bool GetPreferedPosition(IfPreferedPos& position, std::list<std::string>& neighbours) const override {
        position = GetPreferedPos();
        neighbours = tabbedWith_;
        return true;
    }
    bool SaveContent(IfShownWindow* window, IfContentStorage* storage) override {
        T* t = dynamic_cast<T*>(window);
        return t && t->SaveContent(storage);
    }
    bool RestoreContent(IfShownWindow* window, IfContentStorage* storage) override {
        T* t = dynamic_cast<T*>(window);
        return t && t->RestoreContent(storage);
    }
    unsigned ShowCommand() const { return showCommand_; }

private:
    unsigned showCommand_;
    std::optional<std::string> caption_;
    std::list<std::string> tabbedWith_;
};
