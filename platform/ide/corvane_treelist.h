// Substitute for the framework's tree-list models: a provider that keeps a
// tree of items and shows the expanded part of it flat, the generic tree
// item, and the wrappers that show such a provider in a list window. The
// model tells its listener about changes with numbered updates; the window
// acknowledges an update before it reads the rows again.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/ide/corvane.h"
#include "platform/ide/corvane_listwindow.h"

// The framework's list model: what a list window reads and what it is told.
class IF_API IfListModel2 {
public:
    // Four style bytes and the default background colour.
    struct ListSpec {
        uint8_t flags[4];
        uint32_t colour;
    };
    struct CellFormat {
        enum : uint32_t { kDefaultColour = 0xFFFFFFFF };
        uint32_t textColour = kDefaultColour;
    };
    struct Column {
        std::string title;
        int width;
        CellFormat format;
    };
    struct RowInfo {
        std::vector<std::wstring> cells;
        std::vector<CellFormat> formats;
        std::string glyphs;  // the tree drawing of the row; empty in a flat list
    };
    // Notification codes.
    enum : int { kCurrentRowChanged = 1, kModelChanged = 3 };
    struct Notification {
        int code;
        uint64_t update;
        int64_t first;
        int64_t second;
    };
    class Listener {
    public:
        virtual ~Listener() = default;
        virtual void OnModelNotify(const Notification& n) = 0;
    };

    virtual ~IfListModel2() = default;
    // Fills the columns; answers their number.
    virtual int GetColumns(std::vector<Column>& out) = 0;
    virtual void GetListSpec(ListSpec& out) const = 0;
    virtual int64_t GetRowCount() const = 0;
    virtual bool GetRowInfo(int64_t row, RowInfo& out) = 0;
    // The window has taken in that update and reads the rows next.
    virtual void AcknowledgeUpdate(uint64_t update) = 0;
    virtual int64_t GetCurrentRow() const = 0;
    virtual void SetCurrentRow(int64_t row) = 0;
    // Answers 2 with a tip, 0 without.
    virtual int GetToolTip(int64_t row, std::wstring& out) = 0;
};

// An item of a tree model, with the framework's defaults for what this
// substitute's windows do not show.
class IF_API IfTreeItemModel {
public:
    virtual ~IfTreeItemModel() = default;
    virtual int GetIcon() const { return 0; }
    virtual int GetCheckBox() const { return 0; }
    virtual bool CanEdit(int) const { return false; }
    virtual int GetToolTip(std::wstring&) const { return 0; }
};

// A tree model: a list model whose rows expand and collapse, and whose
// notifications name items instead of rows.
class IF_API IfTreeListModel : public IfListModel2 {
public:
    struct TreeNotification {
        int code;
        uint64_t update;
        IfTreeItemModel* first;
        IfTreeItemModel* second;
    };
    class TreeListener {
    public:
        virtual ~TreeListener() = default;
        virtual void OnTreeNotify(const TreeNotification& n) = 0;
    };
    // Answers the rows added (> 0) or removed (< 0).
    virtual int64_t ToggleExpansion(int64_t row) = 0;
    virtual int64_t RowOfItem(const IfTreeItemModel* item) const = 0;
    virtual void SetTreeListener(TreeListener* listener) = 0;
};

// The framework's base of list providers: what a window asks that a
// provider need not answer.
class IF_API IfListWindowProvider {
public:
    enum : unsigned {
        kKeyPageUp = 0x21,
        kKeyPageDown = 0x22,
        kKeyEnd = 0x23,
        kKeyHome = 0x24,
        kKeyUp = 0x26,
        kKeyDown = 0x28
    };

    IfListWindowProvider() = default;
    virtual ~IfListWindowProvider() = default;
    IfListWindowProvider(const IfListWindowProvider&) = delete;
    IfListWindowProvider& operator=(const IfListWindowProvider&) = delete;

    virtual void Show(bool) {}
    virtual void Attach() {}
    // The window lets go of the provider.
    virtual void Detach() {}
    virtual std::string GetHelpTag() const { return std::string(); }
    virtual void GetContextMenu(int64_t, std::vector<IfContextMenuItem>&) {}
    virtual void HandleContextMenu(unsigned) {}
    virtual void ColumnClick(int) {}
    virtual bool KeyDown(unsigned) { return false; }
    virtual bool CharInput(wchar_t) { return false; }
    // The first row to show after the window scrolled by delta rows from
    // top, page rows at a time; the framework's default stays at top.
    virtual int64_t Scroll(int64_t top, int64_t delta, int64_t page) {
        (void)delta;
        (void)page;
        return top;
    }
    virtual bool SaveContent(IfContentStorage&) { return true; }
    virtual bool RestoreContent(IfContentStorage&) { return true; }
    virtual IfListModel2* GetRealModel() { return nullptr; }
    virtual IfListModel2* GetFlatModel() { return nullptr; }

    // The current row after a navigation key over rows shown a page at a
    // time; the current row when the key does not navigate.
    static int64_t KeyNavHelper(unsigned key, int64_t current, int64_t rows, int64_t page);
    // The first row shown after scrolling by delta rows.
    static int64_t ScrollHelper(int64_t top, int64_t delta, int64_t rows, int64_t page);
};

// The keys of the tree items expanded by a person, each key followed by
// "[MOL]"; kept for the process so that rebuilt trees open the same items.
IF_API std::set<std::string>& IfTreeExpansionMemory();

// A row of a tree-list provider; Item is the final row class.
template <class Item, class Provider>
class IfListWindowTreeItem : public IfTreeItemModel {
public:
    enum : int { kRoot = 0, kLastChild = 1, kOtherChild = 2 };

    IfListWindowTreeItem(Item* parent, std::string key, int position)
        : parent_(parent),
          level_(parent ? parent->Level() + 1 : 0),
          position_(position),
          key_(std::move(key)),
          prefix_(parent ? parent->TreePrefix() + (parent->Position() == kLastChild ? ' ' : 'I') : std::string()) {}

    virtual bool HasChildren() const = 0;
    // Adds the children (AddChild); answers their number.
    virtual int CreateChildren() = 0;
    virtual void GetCell(int column, std::wstring& text, IfListModel2::CellFormat& format) const = 0;
    // 1 and 2 are the framework's special display states.
    virtual int GetDisplayState() const { return 0; }

    Item* Parent() const { return parent_; }
    int Level() const { return level_; }
    int Position() const { return position_; }
    const std::string& Key() const { return key_; }
    const std::string& TreePrefix() const { return prefix_; }
    bool IsExpanded() const { return expanded_; }
    const std::vector<std::unique_ptr<Item>>& Children() const { return children_; }
    void AddChild(std::unique_ptr<Item> child) { children_.push_back(std::move(child)); }
    bool WasExpanded() const { return IfTreeExpansionMemory().count(key_ + "[MOL]") != 0; }

    // Opens the item and those of its children that were open before.
    void Expand() {
        if (expanded_) return;
        expanded_ = true;
        CreateChildren();
        IfTreeExpansionMemory().insert(key_ + "[MOL]");
        for (auto& child : children_)
            if (child->HasChildren() && child->WasExpanded()) child->Expand();
    }
    // Closes the item; its open children close without forgetting it.
    void Collapse() {
        IfTreeExpansionMemory().erase(key_ + "[MOL]");
        Close();
    }
    // The rows shown below the item, in order.
    void CollectVisible(std::vector<Item*>& out) const {
        if (!expanded_) return;
        for (const auto& child : children_) {
            out.push_back(child.get());
            child->CollectVisible(out);
        }
    }
    std::string Glyphs() const {
        std::string glyphs = prefix_;
        const int state = GetDisplayState();
        glyphs += state == 1 ? '^' : state == 2 ? 'v' : position_ == kLastChild ? 'L' : 'T';
        glyphs += !HasChildren() ? '.' : expanded_ ? '-' : '+';
        return glyphs;
    }

private:
    void Close() {
        expanded_ = false;
        for (auto& child : children_)
            if (child->IsExpanded()) child->Close();
        children_.clear();
    }

    Item* parent_;
    int level_;
    int position_;
    bool expanded_ = false;
    std::string key_;
    std::string prefix_;
    std::vector<std::unique_ptr<Item>> children_;
};

// A tree-list provider over items of one class, roots owned here, the
// expanded part shown flat.
template <class Item>
class IfTreeListWindowProvider : public IfListWindowProvider, public IfTreeListModel {
public:
    IfTreeListWindowProvider() = default;
    ~IfTreeListWindowProvider() override = default;

    // The columns' titles, widths and formats; the rows' cells come from
    // the items in column order.
    int64_t GetRowCount() const override { return static_cast<int64_t>(visible_.size()); }
    Item* ItemAt(int64_t row) const {
        return row >= 0 && row < GetRowCount() ? visible_[static_cast<size_t>(row)] : nullptr;
    }
    int64_t RowOf(const Item* item) const {
        const auto it = std::find(visible_.begin(), visible_.end(), item);
        return it == visible_.end() ? -1 : static_cast<int64_t>(it - visible_.begin());
    }
    int64_t RowOfItem(const IfTreeItemModel* item) const override { return RowOf(dynamic_cast<const Item*>(item)); }
    int64_t RootIndex(const Item* item) const {
        for (size_t i = 0; i < roots_.size(); ++i)
            if (roots_[i].get() == item) return static_cast<int64_t>(i);
        return -1;
    }
    int64_t GetCurrentRow() const override { return current_; }
    void SetCurrentRow(int64_t row) override {
        if (row == current_) return;
        current_ = row;
        Tell(kCurrentRowChanged, ItemAt(row), nullptr);
    }
    int64_t ToggleExpansion(int64_t row) override {
        Item* item = ItemAt(row);
        if (!item || !item->HasChildren()) return 0;
        std::vector<Item*> below;
        if (!item->IsExpanded()) {
            item->Expand();
            item->CollectVisible(below);
            InsertVisible(row + 1, below);
            return static_cast<int64_t>(below.size());
        }
        item->CollectVisible(below);
        RemoveVisible(row + 1, static_cast<int64_t>(below.size()));
        item->Collapse();
        return -static_cast<int64_t>(below.size());
    }
    void InsertVisible(int64_t at, const std::vector<Item*>& items) {
        visible_.insert(visible_.begin() + at, items.begin(), items.end());
    }
    void RemoveVisible(int64_t at, int64_t count) {
        visible_.erase(visible_.begin() + at, visible_.begin() + at + count);
    }
    void Clear() {
        visible_.clear();
        roots_.clear();
    }
    // Shown at the end, open at once when it was open before.
    void AddRootItem(std::unique_ptr<Item> item) {
        Item* root = item.get();
        roots_.push_back(std::move(item));
        visible_.push_back(root);
        if (root->HasChildren() && root->WasExpanded()) {
            root->Expand();
            std::vector<Item*> below;
            root->CollectVisible(below);
            InsertVisible(GetRowCount(), below);
        }
    }
    std::wstring CellText(int64_t row, int column) const {
        std::wstring text;
        IfListModel2::CellFormat format;
        if (const Item* item = ItemAt(row)) item->GetCell(column, text, format);
        return text;
    }
    bool GetRowInfo(int64_t row, RowInfo& out) override {
        const Item* item = ItemAt(row);
        if (!item) return false;
        std::vector<Column> columns;
        const int count = GetColumns(columns);
        out.cells.assign(static_cast<size_t>(count), std::wstring());
        out.formats.assign(static_cast<size_t>(count), CellFormat());
        for (int c = 0; c < count; ++c)
            item->GetCell(c, out.cells[static_cast<size_t>(c)], out.formats[static_cast<size_t>(c)]);
        out.glyphs = item->Glyphs();
        return true;
    }
    int GetToolTip(int64_t, std::wstring&) override { return 0; }
    void SetTreeListener(TreeListener* listener) override { listener_ = listener; }
    TreeListener* GetTreeListener() const { return listener_; }
    uint64_t LatestUpdate() const { return issued_; }
    static Item* Cast(IfTreeItemModel* item) { return static_cast<Item*>(item); }

protected:
    // A new update for a change of the whole model.
    void IssueUpdate() {
        ++issued_;
        Tell(kModelChanged, nullptr, nullptr);
    }
    void Tell(int code, IfTreeItemModel* first, IfTreeItemModel* second) {
        if (listener_) listener_->OnTreeNotify(TreeNotification{code, issued_, first, second});
    }

private:
    TreeListener* listener_ = nullptr;
    uint64_t issued_ = 0;
    std::vector<Item*> visible_;
    std::vector<std::unique_ptr<Item>> roots_;
    int64_t current_ = -1;
};

// Shows a provider in a list window: forwards the window's questions and a
// person's actions to the provider, acknowledges the provider's updates
// before the window reads the rows, and detaches the provider at the end.
template <class P>
class IfUniversalListWindowWrapper : public IfListWindowDataProvider {
public:
    explicit IfUniversalListWindowWrapper(P* provider) : provider_(provider) {}
    ~IfUniversalListWindowWrapper() override {
        if (provider_) provider_->Detach();
    }

    P& Provider() const { return *provider_; }
    void SetListener(IfListModel2::Listener* listener) { listener_ = listener; }

    std::string GetHelpTag() const override { return provider_->GetHelpTag(); }
    // The four bytes packed from the lowest.
    void GetListSpec(unsigned& flags, uint32_t& colour) const override {
        IfListModel2::ListSpec style{};
        provider_->GetListSpec(style);
        flags = 0;
        for (int i = 0; i < 4; ++i) flags |= static_cast<unsigned>(style.flags[i]) << (8 * i);
        colour = style.colour;
    }
    void GetColumns(std::vector<IfListModel::Format>& out) override {
        std::vector<IfListModel2::Column> columns;
        provider_->GetColumns(columns);
        for (const auto& c : columns) out.push_back({c.title, c.width, 0});
    }
    int GetRowCount() const override { return static_cast<int>(provider_->GetRowCount()); }
    bool GetRow(int row, std::vector<std::wstring>& cells) override {
        IfListModel2::RowInfo info;
        if (!provider_->GetRowInfo(row, info)) return false;
        cells = std::move(info.cells);
        return true;
    }
    void ColumnClick(int column) override { provider_->ColumnClick(column); }
    void AboutToUpdate() override {
        if (pending_) provider_->AcknowledgeUpdate(pending_);
        pending_ = 0;
    }
    void GetContextMenu(std::vector<IfContextMenuItem>& items) override {
        provider_->GetContextMenu(provider_->GetCurrentRow(), items);
    }
    void HandleContextMenu(unsigned id) override { provider_->HandleContextMenu(id); }
    bool SaveContent(IfContentStorage& storage) override { return provider_->SaveContent(storage); }
    bool RestoreContent(IfContentStorage& storage) override { return provider_->RestoreContent(storage); }
    void Selection(int row) override { provider_->SetCurrentRow(row); }
    bool KeyDown(unsigned key) { return provider_->KeyDown(key); }
    bool CharInput(wchar_t c) { return provider_->CharInput(c); }
    int64_t Scroll(int64_t top, int64_t delta, int64_t page) { return provider_->Scroll(top, delta, page); }
    int GetToolTip(int row, std::wstring& out) { return provider_->GetToolTip(row, out); }

protected:
    // A notification in rows: to the own listener, and to the window.
    void Pass(const IfListModel2::Notification& n) {
        if (listener_) listener_->OnModelNotify(n);
        if (n.code == IfListModel2::kModelChanged) {
            pending_ = n.update;
            RequestUpdate(false);
        } else if (n.code == IfListModel2::kCurrentRowChanged) {
            SelectionUpdate(static_cast<int>(n.first));
        }
    }

private:
    P* provider_;
    IfListModel2::Listener* listener_ = nullptr;
    uint64_t pending_ = 0;
};

// The same for a tree provider: rows carry the tree drawing, activating a
// row expands or collapses it, and the provider's item references reach
// the listener as row numbers.
template <class P>
class IfUniversalTreeWrapper : public IfUniversalListWindowWrapper<P>, public IfTreeListModel::TreeListener {
public:
    explicit IfUniversalTreeWrapper(P* provider) : IfUniversalListWindowWrapper<P>(provider) {
        provider->SetTreeListener(this);
    }
    ~IfUniversalTreeWrapper() override { this->Provider().SetTreeListener(nullptr); }

    bool GetRow(int row, std::vector<std::wstring>& cells) override {
        IfListModel2::RowInfo info;
        if (!this->Provider().GetRowInfo(row, info)) return false;
        cells = std::move(info.cells);
        if (cells.empty()) cells.emplace_back();
        cells[0] = IfM2U(IfTreeCell(info.glyphs, IfU2M(cells[0])));
        return true;
    }
    void RowActivated(int row) override { this->Provider().ToggleExpansion(row); }
    void OnTreeNotify(const IfTreeListModel::TreeNotification& n) override {
        const int64_t first = n.first ? this->Provider().RowOfItem(n.first) : -1;
        const int64_t second = n.second ? this->Provider().RowOfItem(n.second) : -1;
        this->Pass(IfListModel2::Notification{n.code, n.update, first, second});
    }
};
