// The framework's tree rows: the tree drawing of the first cell, expanding
// and collapsing, and the process-wide set of expanded keys that rows made
// again (and later windows) follow.
#include <map>

#include <gtest/gtest.h>

#include "platform/ide/corvane_listwindow.h"
#include "platform/ide/corvane_test_controls.h"

namespace {

// Node names Provider as a template argument and in reference parameters before Provider is
// defined, so this declaration has to come first.
class Provider;

// A node of a fixed tree: "a" has "a1" (with "a1x") and "a2"; "b" has none.
class Node : public IfTreeItem<Node, Provider> {
public:
    explicit Node(std::string key) : key_(std::move(key)) {}
    std::string GetKey() const override { return key_; }
    bool HasChildren() const override { return Children().count(key_) != 0; }
    void MakeChildren(Provider&, std::vector<std::unique_ptr<Node>>& out) const override {
        // at() throws for a key without an entry, so this may be called only when HasChildren() is
        // true.
        for (const std::string& child : Children().at(key_)) out.push_back(std::make_unique<Node>(child));
    }
    void GetCells(const Provider&, std::vector<std::string>& cells) const override { cells = {key_, "v"}; }

private:
    // Maps a parent key to its children in display order. A key without an entry, such as "b" or
    // "a1x", is a leaf. The map is built on first use and shared by all nodes.
    static const std::map<std::string, std::vector<std::string>>& Children() {
        static const std::map<std::string, std::vector<std::string>> tree = {{"a", {"a1", "a2"}}, {"a1", {"a1x"}}};
        return tree;
    }
    std::string key_;
};

class Provider : public IfTreeWindowDataProvider<Node, Provider> {
public:
    Provider() {
        // If "a" is already in the expanded keys, adding its row here also brings in its children.
        for (const char* key : {"a", "b"}) AddRow(std::make_unique<Node>(key));
    }
    void GetColumns(std::vector<IfListModel::Format>& out) override {
        out = {{"Name", 100, IfListModel::kTreeColumn}, {"Value", 50, 0}};
    }
    // Each row as "prefix key".
    std::vector<std::string> Shown() {
        std::vector<std::string> rows;
        for (int row = 0; row < GetRowCount(); ++row) {
            std::vector<std::wstring> cells;
            EXPECT_TRUE(GetRow(row, cells));
            rows.push_back(IfU2M(cells.at(0)));
        }
        return rows;
    }
};

class TreeRows : public ::testing::Test {
protected:
    // The set is static and outlives each Provider, so keys left by one test would change the
    // starting rows of the next.
    void SetUp() override { Provider::ExpandedKeys().clear(); }
    void TearDown() override { Provider::ExpandedKeys().clear(); }
};

TEST_F(TreeRows, ThePrefixDrawsSiblingsAncestorsAndTheExpansionState) {
    Provider p;
    // T marks a row with a later sibling and L the last one; + is collapsed, - expanded and .
    // childless.
    EXPECT_EQ(p.Shown(), (std::vector<std::string>{"T+ a", "L. b"}));
    p.Toggle(0);
    EXPECT_EQ(p.Shown(), (std::vector<std::string>{"T- a", "IT+ a1", "IL. a2", "L. b"}));
    p.Toggle(1);
    EXPECT_EQ(p.Shown(), (std::vector<std::string>{"T- a", "IT- a1", "IIL. a1x", "IL. a2", "L. b"}));
    // A row without children does not toggle.
    p.Toggle(2);
    // Row 2 is "a1x" and row 4 is "b", both leaves, so the count stays at five.
    p.Toggle(4);
    EXPECT_EQ(p.GetRowCount(), 5);
    EXPECT_FALSE(p.GetItem(9));
    std::vector<std::wstring> cells;
    EXPECT_FALSE(p.GetRow(9, cells));
}

TEST_F(TreeRows, CollapsingRemovesTheWholeSubtreeAndForgetsTheKey) {
    Provider p;
    p.Expand(0);
    // Row 1 is "a1" only because expanding row 0 has just inserted it.
    p.Expand(1);
    EXPECT_EQ(Provider::ExpandedKeys(), (std::set<std::string>{"a", "a1"}));
    p.Collapse(0);
    EXPECT_EQ(p.Shown(), (std::vector<std::string>{"T+ a", "L. b"}));
    // Only the collapsed row's own key goes; "a1" stays in the set although its row is gone.
    EXPECT_EQ(Provider::ExpandedKeys(), (std::set<std::string>{"a1"}));
}

TEST_F(TreeRows, RowsMadeAgainAndLaterWindowsFollowTheExpandedKeys) {
    {
        Provider first;
        first.Expand(0);
        first.Expand(1);
    }
    Provider later;
    EXPECT_EQ(later.Shown(), (std::vector<std::string>{"T- a", "IT- a1", "IIL. a1x", "IL. a2", "L. b"}));
    later.RemoveAllRows();
    EXPECT_EQ(later.GetRowCount(), 0);
    later.AddRow(std::make_unique<Node>("a"));
    EXPECT_EQ(later.Shown(), (std::vector<std::string>{"L- a", " T- a1", " IL. a1x", " L. a2"}));
}

TEST_F(TreeRows, TheSecondExpandKeepsItsKeyMarked) {
    Provider p;
    p.ExpandMarked(0);
    // The stored key carries a suffix, so a lookup of plain "a" misses it.
    EXPECT_EQ(Provider::ExpandedKeys(), (std::set<std::string>{"a[MOL]"}));
    EXPECT_EQ(p.GetRowCount(), 4);
    Provider later;
    EXPECT_EQ(later.GetRowCount(), 2) << "a marked key does not expand rows made again";
    // Collapsing removes the marked form of the key too.
    p.Collapse(0);
    EXPECT_TRUE(Provider::ExpandedKeys().empty());
}

TEST_F(TreeRows, TheWindowShowsTheRowsAndADoubleClickToggles) {
    IfListWindow window;
    window.Attach(new Provider, "TREE", "Tree");
    window.OnInitialUpdate();
    window.DoubleClickRow(0);
    // The double click must come first: it expands "a", which makes row 1 "a1" instead of "b".
    window.SelectRow(1);
    EXPECT_EQ(IfRenderShownWindow(window),
              "=== Tree ===\n"
              "  Name | Value\n"
              "    T- a | v\n"
              "  > IT+ a1 | v\n"
              "    IL. a2 | v\n"
              "    L. b | v\n");
}

TEST(ListWindowGraph, AGraphPrefixIsDrawnAsABar) {
    struct Case {
        std::string cell, shown;
    };
    // The bar has ten places, so 0.5 fills five, and 7 is capped at ten. Text after the braces is
    // kept as it is, hence two spaces before 0.00. A cell with no prefix or an unclosed one comes
    // back unchanged.
    for (const Case& c : std::vector<Case>{{"{{0.5}}50.00", "[#####     ] 50.00"},
                                           {"{{1}}100.00", "[##########] 100.00"},
                                           {"{{0}} 0.00", "[          ]  0.00"},
                                           {"{{7}}x", "[##########] x"},
                                           {"12.50", "12.50"},
                                           {"{{0.5", "{{0.5"}})
        EXPECT_EQ(IfListWindow::DrawGraphCell(c.cell), c.shown) << c.cell;
}

}  // namespace
