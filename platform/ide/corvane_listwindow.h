// Substitute for the framework's list windows: dockable report lists whose
// columns and rows a data provider gives, tree rows that expand and
// collapse, a context menu, and the content a window keeps in the desktop
// layout. Headless: the window shows its rows as text (IfShownWindow) and
// tests act on it as a person would.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/ide/corvane.h"
#include "platform/ide/corvane_desktop.h"
#include "platform/ide/corvane_gui.h"

// What a window keeps of its content in the desktop layout: keyed integers.
class IF_API IfContentStorage {
public:
    // kind: the framework's class of the value (1 a position, 3 a size).
    void Save(int kind, const std::string& key, int value);
    // The stored value; value := def and false when there is none.
    bool Load(const std::string& key, int& value, int def) const;
    bool Has(const std::string& key) const { return values_.count(key) != 0; }
    // The kind the value was saved with; -1 when there is none.
    int KindOf(const std::string& key) const;
    void Clear() { values_.clear(); }

private:
    std::map<std::string, std::pair<int, int>> values_;  // kind, value
};
// The content the layout keeps for the windows of that name.
IF_API IfContentStorage& IfLayoutContent(const std::string& windowName);
IF_API void IfForgetLayoutContents();

// A column of a list window.
struct IfListModel {
    enum : unsigned { kTreeColumn = 4 };  // the column draws the tree
    struct Format {
        std::string title;
        int width;
        unsigned flags;
    };
};

// One entry of a context menu; id 0 with no text is a separator.
struct IfContextMenuItem {
    unsigned id;
    std::string text;
    bool enabled;
    bool checked;
};

// The first cell of a tree row: the tree drawing (one character a level:
// ' ', 'I', 'L', 'T', then '.', '-' or '+') before the text.
IF_API std::string IfTreeCell(const std::string& prefix, const std::string& text);

class IfListWindow;

// The model behind a list window: columns, rows and what a person's actions
// do to them. Everything runs on the GUI thread but RequestUpdate.
class IF_API IfListWindowDataProvider {
public:
    IfListWindowDataProvider() = default;
    virtual ~IfListWindowDataProvider() = default;
    IfListWindowDataProvider(const IfListWindowDataProvider&) = delete;
    IfListWindowDataProvider& operator=(const IfListWindowDataProvider&) = delete;

    virtual std::string GetHelpTag() const { return std::string(); }
    // The list's style flags and its default colour.
    virtual void GetListSpec(unsigned& flags, uint32_t& colour) const {
        flags = 0;
        colour = 0xFFFFFFFF;
    }
    virtual void GetColumns(std::vector<IfListModel::Format>& out) = 0;
    virtual int GetRowCount() const = 0;
    // Wide cells, as the window draws them; false for no such row.
    virtual bool GetRow(int row, std::vector<std::wstring>& cells) = 0;
    virtual void ColumnClick(int) {}
    // Just before the window reads the rows again.
    virtual void AboutToUpdate() {}
    virtual void GetContextMenu(std::vector<IfContextMenuItem>&) {}
    virtual void HandleContextMenu(unsigned) {}
    virtual bool SaveContent(IfContentStorage&) { return true; }
    virtual bool RestoreContent(IfContentStorage&) { return true; }
    // The person selected a row (-1: none).
    virtual void Selection(int) {}
    // The person double-clicked a row (tree rows expand or collapse).
    virtual void RowActivated(int) {}

    // Any thread: the window reads the rows again at its next idle time,
    // and the columns too when full.
    void RequestUpdate(bool full);
    // The row the window shows selected (-1: none).
    void SelectionUpdate(int row);
    IfListWindow* GetWindow() const { return window_.load(); }

private:
    friend class IfListWindow;
    std::atomic<IfListWindow*> window_{nullptr};
};

// A list window: the frame's content over one provider, which it owns.
class IF_API IfListWindow : public IfShownWindow, public IfIdleChore {
public:
    IfListWindow();
    // Keeps the provider's content in the layout, then deletes it.
    ~IfListWindow() override;

    // The framework's side when it makes the window.
    void Attach(IfListWindowDataProvider* provider, const std::string& name, const std::string& title);
    IfListWindowDataProvider* GetProvider() const { return provider_.get(); }
    const std::string& GetName() const { return name_; }
    // Columns, the kept content, then the first update.
    virtual void OnInitialUpdate();
    bool Initialised() const { return initialised_; }

    // Reads the columns (full) and the rows now.
    void Update(bool full);
    // Idle time: a requested update; then the bars' update handlers.
    bool OnIdle() override;
    virtual void OnIdleUpdateCmdUI() {}

    // What a person does.
    void ClickColumn(int column);
    void SelectRow(int row);
    void DoubleClickRow(int row);
    // F1 while the window has the focus: the help topic the provider names
    // is looked up (nothing when it names none).
    void PressHelpKey();
    // The context menu as it shows now.
    std::vector<IfContextMenuItem> ContextMenu();
    // False when the entry is not shown or not enabled.
    bool ChooseContextMenu(unsigned id);

    int GetSelectedRow() const { return selected_; }
    const std::vector<IfListModel::Format>& Columns() const { return columns_; }
    int RowCount() const { return static_cast<int>(rows_.size()); }
    // The row's cells as drawn: narrow, graph prefixes drawn as bars.
    const std::vector<std::string>& ShownRow(int row) const { return rows_.at(static_cast<size_t>(row)); }
    int Updates() const { return updates_; }

    std::string ShownTitle() const override { return title_; }
    void ShownContents(std::string& out) const override;

    // A cell's graph prefix "{{fraction}}" drawn as a ten-wide bar.
    static std::string DrawGraphCell(const std::string& cell);

protected:
    // Lines above the list (bars of the window).
    virtual void ShownBars(std::string&) const {}
    friend class IfListWindowDataProvider;
    void MarkForUpdate(bool full);
    void SetSelectedRow(int row) { selected_ = row; }

private:
    std::unique_ptr<IfListWindowDataProvider> provider_;
    std::string name_, title_;
    std::vector<IfListModel::Format> columns_;
    std::vector<std::vector<std::string>> rows_;
    std::atomic<bool> updateWanted_{false};
    std::atomic<bool> fullWanted_{false};
    bool initialised_ = false;
    int selected_ = -1;
    int updates_ = 0;
};

// Makes the providers of one kind of list window.
class IF_API IfListWindowDataProviderFactory {
public:
    virtual ~IfListWindowDataProviderFactory() = default;
    virtual bool IsDockable() const { return true; }
    virtual bool IsPersistent() const { return true; }
    // The name the layout keeps the window under.
    virtual std::string GetPersistentName() const = 0;
    virtual std::string GetTitle() const = 0;
    virtual IfListWindowDataProvider* CreateProvider() = 0;
    virtual void SetFlag() = 0;
    virtual void ClearFlag() = 0;
    virtual bool GetFlag() const = 0;
};

// The desktop makes the window class with this and attaches a provider.
using IfListWindowMaker = IfListWindow* (*)();
// Registers the factory with the desktop under the factory's name; the
// command opens a window of it. Answers the desktop's factory.
IF_API IfPersistentDockWndFactory* IfRegisterListWindowFactory(IfListWindowDataProviderFactory* factory,
                                                               unsigned commandId, IfListWindowMaker maker,
                                                               void* module);
// Closes its windows and forgets it.
IF_API void IfUnregisterListWindowFactory(IfListWindowDataProviderFactory* factory);

// --- tree rows

// A row of a tree window: its key, whether it has children, and the rows
// it makes when it expands.
template <class Item, class Provider>
class IfTreeItem {
public:
    virtual ~IfTreeItem() = default;
    virtual std::string GetKey() const = 0;
    virtual bool HasChildren() const { return false; }
    virtual void MakeChildren(Provider&, std::vector<std::unique_ptr<Item>>&) const {}
    virtual void GetCells(const Provider&, std::vector<std::string>& cells) const = 0;

    Item* Parent() const { return parent_; }
    bool IsExpanded() const { return expanded_; }
    int Depth() const { return depth_; }

private:
    template <class, class>
    friend class IfTreeWindowDataProvider;
    Item* parent_ = nullptr;
    bool expanded_ = false;
    int depth_ = 0;
};

// A provider whose rows are a tree shown flat: a row's children follow it
// while it is expanded. The keys of the rows expanded are kept for the life
// of the process, so that rows made again (and windows opened later) show
// them expanded.
template <class Item, class Derived>
class IfTreeWindowDataProvider : public IfListWindowDataProvider {
public:
    static std::set<std::string>& ExpandedKeys() {
        static std::set<std::string> keys;
        return keys;
    }

    int GetRowCount() const override { return static_cast<int>(rows_.size()); }
    Item* GetItem(int row) const {
        return row >= 0 && row < GetRowCount() ? rows_[static_cast<size_t>(row)].get() : nullptr;
    }
    bool GetRow(int row, std::vector<std::wstring>& cells) override {
        const Item* item = GetItem(row);
        if (!item) return false;
        std::vector<std::string> narrow;
        item->GetCells(static_cast<const Derived&>(*this), narrow);
        if (narrow.empty()) narrow.emplace_back();
        narrow[0] = IfTreeCell(TreePrefix(row), narrow[0]);
        for (const std::string& cell : narrow) cells.push_back(IfM2U(cell));
        return true;
    }
    void RowActivated(int row) override { Toggle(row); }

    void RemoveAllRows() { rows_.clear(); }
    // A top-level row; expanded at once when its key was expanded before.
    void AddRow(std::unique_ptr<Item> item) {
        rows_.push_back(std::move(item));
        const int row = GetRowCount() - 1;
        if (ExpandedKeys().count(rows_.back()->GetKey())) Expand(row, false);
    }
    // A row with children expands or collapses.
    void Toggle(int row) {
        const Item* item = GetItem(row);
        if (!item || !item->HasChildren()) return;
        if (item->IsExpanded())
            Collapse(row);
        else
            Expand(row);
    }
    void Expand(int row) { Expand(row, false); }
    // The second way of expanding: the key is kept marked.
    void ExpandMarked(int row) { Expand(row, true); }
    void Collapse(int row) {
        Item* item = GetItem(row);
        if (!item || !item->IsExpanded()) return;
        const size_t first = static_cast<size_t>(row) + 1;
        size_t last = first;
        while (last < rows_.size() && rows_[last]->Depth() > item->Depth()) ++last;
        rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(first),
                    rows_.begin() + static_cast<std::ptrdiff_t>(last));
        item->expanded_ = false;
        ExpandedKeys().erase(item->GetKey());
        ExpandedKeys().erase(item->GetKey() + "[MOL]");
    }

    // Per ancestor ' ' (it is a last child) or 'I', then 'L' (last child)
    // or 'T', then '.' (no children), '-' (expanded) or '+'.
    std::string TreePrefix(int row) const {
        const Item* item = GetItem(row);
        if (!item) return std::string();
        std::string prefix;
        std::vector<bool> lastAtDepth(static_cast<size_t>(item->Depth()) + 1, false);
        for (int depth = 0; depth <= item->Depth(); ++depth)
            lastAtDepth[static_cast<size_t>(depth)] = IsLastAt(row, depth);
        for (int depth = 0; depth < item->Depth(); ++depth)
            prefix += lastAtDepth[static_cast<size_t>(depth)] ? ' ' : 'I';
        prefix += lastAtDepth.back() ? 'L' : 'T';
        prefix += !item->HasChildren() ? '.' : item->IsExpanded() ? '-' : '+';
        return prefix;
    }

private:
    void Expand(int row, bool marked) {
        Item* item = GetItem(row);
        if (!item || !item->HasChildren() || item->IsExpanded()) return;
        std::vector<std::unique_ptr<Item>> children;
        item->MakeChildren(static_cast<Derived&>(*this), children);
        item->expanded_ = true;
        ExpandedKeys().insert(marked ? item->GetKey() + "[MOL]" : item->GetKey());
        size_t at = static_cast<size_t>(row) + 1;
        for (auto& child : children) {
            child->parent_ = item;
            child->depth_ = item->Depth() + 1;
            rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(at++), std::move(child));
        }
        // Children whose keys were expanded before open too.
        for (size_t i = static_cast<size_t>(row) + 1; i < at; ++i)
            if (ExpandedKeys().count(rows_[i]->GetKey())) {
                const size_t before = rows_.size();
                Expand(static_cast<int>(i), false);
                at += rows_.size() - before;
            }
    }
    // Whether the row's ancestor at that depth (or the row itself) is the
    // last of its siblings.
    bool IsLastAt(int row, int depth) const {
        size_t at = static_cast<size_t>(row);
        while (rows_[at]->Depth() > depth) --at;
        for (size_t next = at + 1; next < rows_.size(); ++next) {
            if (rows_[next]->Depth() < depth) return true;
            if (rows_[next]->Depth() == depth) return false;
        }
        return true;
    }

    std::vector<std::unique_ptr<Item>> rows_;
};
