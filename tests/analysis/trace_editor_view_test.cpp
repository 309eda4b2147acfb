// The trace's editor plug-in over the recording text editor: views attached
// and let go, the context menu's items and the locations under the caret
// in the calls example, the item array as the editor receives it, and the
// editor and disassembly navigation.
#include <cstring>
#include <string>
#include <vector>

#include "analysis/dbu_trace_editor_view.h"
#include "platform/ide/corvane_argvars.h"
#include "platform/ide/corvane_test_controls.h"
#include "tests/analysis/trace_test_support.h"
#include "tests/kernel_client/user_fixture.h"

namespace {

using TraceEditor = DbuEditorInterface::Editor<TraceEditorView>;
using Calls = std::vector<std::string>;

// What the trace windows would answer; the tests set it.
DbuTraceModuleState g_trace;
// Installed as a function pointer and reading g_trace on each call, so a change a test makes to
// g_trace after installing it is seen at the next query.
DbuTraceModuleState TraceState() { return g_trace; }

// A comparable copy of one raw menu entry. With the text as a std::string, whole menus can be
// compared in one EXPECT_EQ, and the operator<< below prints them when they differ.
struct Item {
    uint32_t flags, id;
    std::string text;
    bool operator==(const Item& o) const { return flags == o.flags && id == o.id && text == o.text; }
};
std::ostream& operator<<(std::ostream& out, const Item& item) {
    return out << "{" << item.flags << ", " << item.id << ", \"" << item.text << "\"}";
}

// The editor's items as read from their fixed fields; an unterminated
// field fails the test instead of being read past its end.
std::vector<Item> Items(const std::vector<IfEditorMenuItem>& raw) {
    std::vector<Item> out;
    for (const IfEditorMenuItem& r : raw) {
        // The search is bounded by the field's size, so a text that fills its field without a
        // terminator gives null here instead of running into the next item.
        const void* end = std::memchr(r.text, '\0', sizeof r.text);
        EXPECT_NE(end, nullptr) << "item " << r.commandId << ": text without terminator";
        // EXPECT_NE does not stop the function, so an unterminated text still needs a length. The
        // whole field is taken, which keeps the copy inside the array.
        const size_t n = end ? static_cast<const char*>(end) - r.text : sizeof r.text;
        out.push_back(Item{r.flags, r.commandId, std::string(r.text, n)});
    }
    return out;
}

// The desktop, the trace query and the location list are global to the process. They are therefore
// put back both before and after each test, and a test that stops early at an ASSERT leaves
// nothing to the next one.
class TraceEditorViewTest : public UserFixture {
protected:
    void SetUp() override {
        UserFixture::SetUp();
        IfResetDesktop();
        IfInstallTextEditor();
        // This is the mode in which the plug-ins register. The tests that expect registration
        // calls depend on it, and those for the other modes switch away from it themselves.
        IfUsingModeSetQN();
        g_trace = DbuTraceModuleState();
        DbuSetTraceModuleQuery(nullptr);
        DbuTraceEditorLocations().clear();
    }
    void TearDown() override {
        IfResetDesktop();
        // g_trace may still point to a provider that was a local of the finished test. With the
        // query gone, nothing reaches that pointer through it, and the next SetUp resets g_trace.
        DbuSetTraceModuleQuery(nullptr);
        DbuTraceEditorLocations().clear();
        SettleKernelProcess();
        UserFixture::TearDown();
    }

    // The trace windows set up over provider, event 7 seen or not.
    void SetUpTrace(DbuTraceDataProvider* provider, bool sessionReady) {
        // The state is filled in before the query is installed, so the first answer is already
        // complete. The provider is only pointed to and must outlive every menu opened after this
        // call.
        g_trace.mainProvider = provider;
        g_trace.sessionReady = sessionReady;
        DbuSetTraceModuleQuery(&TraceState);
    }
};

// --- plug-in objects

TEST_F(TraceEditorViewTest, PlugInsAnswerOnlyTheirOwnInterfaceAndAreNotCounted) {
    IfUserOpensEditorView("calls.c");
    TraceEditor editor;
    ASSERT_EQ(editor.Views().size(), 1u);
    struct PlugIn {
        const char* name;
        IfUnknown* object;
        int own;
    } plugIns[] = {
        {"editor", editor.GetPlugIn(), IfTextEditorPlugInCLSID()},
        {"view", editor.Views()[0]->GetPlugIn(), IfEditorViewPlugInCLSID()},
    };
    // Both plug-ins are asked for the other one's id, for the ids of the editor's own view and
    // editor classes and for an id nobody has. Only the own id and the unknown interface may be
    // served.
    const int ids[] = {kIfIidUnknown,       IfTextEditorPlugInCLSID(), IfEditorViewPlugInCLSID(),
                       IfEditorViewCLSID(), IfTextEditorCLSID(),       0x7777};
    for (const PlugIn& p : plugIns) {
        for (int id : ids) {
            SCOPED_TRACE(std::string(p.name) + " asked for " + std::to_string(id));
            const bool served = id == p.own || id == kIfIidUnknown;
            // The pointer starts as its own address, which is not null. A refusal that left the
            // output untouched would thus fail the comparison with nullptr below.
            void* out = &out;  // something stale
            EXPECT_EQ(p.object->QueryInterface(id, &out), served);
            EXPECT_EQ(out, served ? static_cast<void*>(p.object) : nullptr);
        }
        // The second round shows that a Release that returned 0 left the object usable and that
        // the answers do not drift with the number of calls.
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(p.object->AddRef(), 1u);
            EXPECT_EQ(p.object->Release(), 0u) << "the owner deletes it, never a release";
        }
    }
}

TEST_F(TraceEditorViewTest, EveryEditorViewGetsATraceViewForItsLife) {
    IfUserOpensEditorView("a.c");
    IfUserOpensEditorView("b.c");
    {
        TraceEditor editor;
        // Taking the calls also empties the record, so each later expectation lists only what
        // happened since the previous take.
        EXPECT_EQ(IfTakeTextEditorCalls(),
                  (Calls{"RegisterPlugin", "RegisterViewPlugin a.c", "RegisterViewPlugin b.c"}))
            << "the views open at load, in the editor's order";
        ASSERT_EQ(editor.Views().size(), 2u);
        IfEditorView* first = editor.Views()[0]->GetEditorView();

        IfUserOpensEditorView("c.c");
        IfUserOpensEditorView("a.c");  // already open: no new view
        EXPECT_EQ(IfTakeTextEditorCalls(), (Calls{"RegisterViewPlugin c.c"}));
        ASSERT_EQ(editor.Views().size(), 3u);

        // A handle no view object has changes nothing.
        editor.GetPlugIn()->OnViewDestroyed(nullptr);
        // The address of a local int stands in for a view handle that no view object holds. The
        // plug-in may compare such a handle but must not dereference it.
        int stranger = 0;
        editor.GetPlugIn()->OnViewDestroyed(reinterpret_cast<IfEditorView*>(&stranger));
        EXPECT_EQ(editor.Views().size(), 3u);
        EXPECT_TRUE(IfTakeTextEditorCalls().empty());

        ASSERT_TRUE(IfUserClosesEditorView("b.c"));
        EXPECT_EQ(IfTakeTextEditorCalls(), (Calls{"UnregisterViewPlugin b.c"}));
        ASSERT_EQ(editor.Views().size(), 2u);
        EXPECT_EQ(editor.Views()[0]->GetEditorView(), first) << "the others keep their order";
    }
    // The end of the block destroys the editor. The editor plug-in is unregistered before the
    // views, so no new view can be announced while the remaining ones are let go, in their order.
    EXPECT_EQ(IfTakeTextEditorCalls(),
              (Calls{"UnregisterPlugin", "UnregisterViewPlugin a.c", "UnregisterViewPlugin c.c"}));
    IfUserOpensEditorView("d.c");
    EXPECT_TRUE(IfTakeTextEditorCalls().empty()) << "nothing is left registered";
}

TEST_F(TraceEditorViewTest, OutsideTheHostIdeNothingIsRegistered) {
    // One view is open before the editor is made and another is opened during its life, so both
    // ways of getting a view object are tried in each mode.
    IfUserOpensEditorView("a.c");
    for (void (*mode)() : {&IfUsingModeSetCLI, &IfUsingModeSetGUI}) {
        mode();
        {
            TraceEditor editor;
            IfUserOpensEditorView("b.c");
            EXPECT_TRUE(editor.Views().empty());
            ASSERT_TRUE(IfUserClosesEditorView("b.c"));
            IfUsingModeSetQN();  // a later change of mode does not unregister what never registered
        }
        // Checked only after the editor is destroyed, so one empty record covers load, the opening
        // and closing of b.c, and unload.
        EXPECT_TRUE(IfTakeTextEditorCalls().empty());
    }
}

// The editor must never keep a plug-in its module deleted.
TEST_F(TraceEditorViewTest, UnloadUnregistersWhatLoadRegisteredWhateverTheModeIsThen) {
    IfUserOpensEditorView("a.c");
    {
        TraceEditor editor;
        IfTakeTextEditorCalls();
        // The mode changes while the plug-ins are registered. Unloading has to go by what was
        // registered and not by the current mode, or the editor would keep pointers to destroyed
        // objects.
        IfUsingModeSetCLI();
    }
    EXPECT_EQ(IfTakeTextEditorCalls(), (Calls{"UnregisterPlugin", "UnregisterViewPlugin a.c"}));
    IfUserOpensEditorView("b.c");
    EXPECT_TRUE(IfTakeTextEditorCalls().empty());
}

// --- the context menu

// A view whose items the test chooses.
class ScriptedView : public DbuEditorInterface::View {
public:
    explicit ScriptedView(IfEditorView* view) : View(view) { Register(); }
    // Replaces the whole list instead of adding to it, so the menu holds exactly the script, and
    // keeps the word so that a test can see what was passed on.
    void AddContextMenuItems(const std::string& word, std::vector<DbuEditorMenuItem>* items) override {
        lastWord = word;
        *items = script;
    }
    // Static because Editor<ScriptedView> creates the view objects itself, so a test sets the
    // items through the class and not through an object. The value outlives the test, which clears
    // it at its end.
    static inline std::vector<DbuEditorMenuItem> script;
    static inline std::string lastWord;
};

TEST_F(TraceEditorViewTest, ItemsReachTheEditorsArrayWithTheirFlagsAndTerminatedTexts) {
    // Three lengths are cut from this text: 255, 256 and 300 characters. All of them must arrive
    // as 255 characters, which leaves one place for the terminator.
    const std::string letters(300, 'x');
    ScriptedView::script = {
        {0, 1, "Command"},
        {1, 0, ""},
        {2, 3, "Kind two"},
        {3, 4, "Kind three"},
        {7, 5, "Unknown kind"},
        {0, 6, letters.substr(0, 255)},  // fits exactly
        {0, 7, letters.substr(0, 256)},  // one too many
        {0, 8, letters},
    };
    IfUserOpensEditorView("a.c");
    DbuEditorInterface::Editor<ScriptedView> editor;
    // Kinds 0, 1 and 2 pass through as flags of the same value, kind 3 becomes flag 4, and the
    // unknown kind 7 becomes 0, an ordinary command. Order and ids stay as they were given.
    const std::vector<Item> expected = {
        {0, 1, "Command"},
        {1, 0, ""},
        {2, 3, "Kind two"},
        {4, 4, "Kind three"},
        {0, 5, "Unknown kind"},
        {0, 6, letters.substr(0, 255)},
        {0, 7, letters.substr(0, 255)},
        {0, 8, letters.substr(0, 255)},
    };
    EXPECT_EQ(Items(IfUserOpensEditorContextMenu("a.c", "fib")), expected);
    EXPECT_EQ(ScriptedView::lastWord, "fib");

    ScriptedView::script.clear();
    EXPECT_TRUE(IfUserOpensEditorContextMenu("a.c", "").empty());
}

TEST_F(TraceEditorViewTest, FindInTraceIsOfferedAfterEvent7AndCollectsTheCodeUnderTheCaret) {
    LOAD_CALLS_OR_SKIP();
    const std::vector<uint64_t> line6 = CdbAddresses("calls.c", 6);
    ASSERT_EQ(line6.size(), 1u);
    const std::vector<DkLocation> line6Code = {DkLocation(vkernel::kZoneCode, line6[0])};
    const std::vector<Item> findInTrace = {{1, 0, ""}, {0, kDbuCmdFindInTrace, "Find in Trace"}};

    ListProvider full, empty;
    full.entries = {{line6[0]}, {line6[0] + 1}};
    // Items and locations are separate expectations because they do not go together: before event
    // 7 the locations are already collected though no item is offered, and on a line without code
    // the item is offered with no locations.
    struct Case {
        const char* what;
        bool setUp;
        DbuTraceDataProvider* provider;
        bool ready;
        int line;
        std::vector<Item> items;
        std::vector<DkLocation> locations;
    } cases[] = {
        {"trace not set up", false, nullptr, true, 6, {}, {}},
        {"set up without a main provider", true, nullptr, true, 6, {}, {}},
        {"before event 7", true, &full, false, 6, {}, line6Code},
        {"after event 7", true, &full, true, 6, findInTrace, line6Code},
        {"empty trace", true, &empty, true, 6, findInTrace, {}},
        {"a line without code", true, &full, true, 3, findInTrace, {}},
    };
    IfUserOpensEditorView("calls.c");
    TraceEditor editor;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Takes away the query that an earlier case may have installed, so that a case with setUp
        // false really runs without one.
        DbuSetTraceModuleQuery(nullptr);
        if (c.setUp) SetUpTrace(c.provider, c.ready);
        ASSERT_TRUE(IfUserPlacesEditorCaret("calls.c", c.line, 0));
        DbuTraceEditorLocations() = {DkLocation(vkernel::kZoneCode, 0xDEAD)};  // an older menu's
        EXPECT_EQ(Items(IfUserOpensEditorContextMenu("calls.c", "fib")), c.items);
        EXPECT_EQ(DbuTraceEditorLocations(), c.locations);
    }
}

// --- navigation

TEST_F(TraceEditorViewTest, ShowingASourcePositionOpensTheFileAndMarksThePlace) {
    // Column 2 reaches the editor as 0x10000002, and column 0 in the next test as 0x10000000. The
    // current position is recorded before the file is opened, so the user can go back to it.
    EXPECT_TRUE(DbuShowSourcePosition(DkSourcePosition("calls.c", 6, 2)));
    EXPECT_EQ(IfTakeTextEditorCalls(), (Calls{"AddCurrentPosition TevraTextEditor", "OpenFile calls.c 1",
                                              "SetCaret calls.c line 6 column 0x10000002", "Activate calls.c"}));
    EXPECT_EQ(IfOpenEditorViews(), (std::vector<std::string>{"calls.c"}));

    // When opening fails, the position has already been recorded, but no caret is set and nothing
    // is activated, and the result is false.
    IfSetTextEditorOpenFails(true);
    EXPECT_FALSE(DbuShowSourcePosition(DkSourcePosition("other.c", 1, 0)));
    EXPECT_EQ(IfTakeTextEditorCalls(), (Calls{"AddCurrentPosition TevraTextEditor", "OpenFile other.c 1 failed"}));
}

TEST_F(TraceEditorViewTest, TheSourceOfALocationIsShownOrTheMarkCleared) {
    LOAD_CALLS_OR_SKIP();
    const uint64_t line6 = CdbAddresses("calls.c", 6).at(0);
    uint64_t fib = 0;
    // The address is looked up by symbol, apart from the line lookup above, and serves below as
    // the location that the context menu must find.
    ASSERT_TRUE(CdbSymbolAddress("fib", fib));

    // No view is open yet: nothing to clear.
    EXPECT_FALSE(DbuGoToSourceOfLocation(DkLocation(vkernel::kZoneXdata, 0)));
    EXPECT_TRUE(IfTakeTextEditorCalls().empty());

    // The block holding line 6's code is fib's body, from line 4.
    EXPECT_TRUE(DbuGoToSourceOfLocation(DkLocation(vkernel::kZoneCode, line6)));
    EXPECT_EQ(IfTakeTextEditorCalls(), (Calls{"AddCurrentPosition TevraTextEditor", "OpenFile calls.c 1",
                                              "SetCaret calls.c line 4 column 0x10000000", "Activate calls.c"}));

    // The caret is now where a context menu finds fib's code.
    ListProvider provider;
    provider.entries = {{line6}};
    SetUpTrace(&provider, true);
    // Created after navigation has opened calls.c, so the view object comes from the views that
    // the editor already has at load.
    TraceEditor editor;
    IfUserOpensEditorContextMenu("calls.c", "");
    EXPECT_EQ(DbuTraceEditorLocations(), (std::vector<DkLocation>{DkLocation(vkernel::kZoneCode, fib)}));

    // Drops the registration calls of the editor made above, so that the next expectation sees
    // only the navigation.
    IfTakeTextEditorCalls();
    // The same location without source as at the start, but now a view is open. The result is
    // still false, and this time the mark in that view is cleared.
    EXPECT_FALSE(DbuGoToSourceOfLocation(DkLocation(vkernel::kZoneXdata, 0)));
    EXPECT_EQ(IfTakeTextEditorCalls(), (Calls{"SetCaret calls.c cleared"}));
}

// Records the tokens the disassembly window is given.
class DisassemblyWindow : public IfArgVarExpander {
public:
    // Claims only texts that begin with the navigation prefix and returns false for others,
    // leaving them unchanged. The token is copied before the text is cleared, since both are the
    // same string.
    bool ExpandArgVar(std::string& text) override {
        if (text.rfind("$DISASM_NAVIGATE_", 0) != 0) return false;
        tokens.push_back(text);
        text.clear();
        return true;
    }
    std::vector<std::string> tokens;
};

// The token carries the mark as 1 or 0, then the zone in decimal, then the address in lower-case
// hex without padding. Zone 12 at 0x1FFFF with the mark thus gives 1_12_1ffff.
TEST_F(TraceEditorViewTest, DisassemblyNavigationGoesThroughArgumentVariables) {
    const struct {
        int zone;
        uint64_t address;
        bool mark;
        std::string text;
    } cases[] = {
        {3, 0x1A2B, true, "$DISASM_NAVIGATE_1_3_1a2b$"},
        {3, 0x1A2B, false, "$DISASM_NAVIGATE_0_3_1a2b$"},
        {0, 0, true, "$DISASM_NAVIGATE_1_0_0$"},
        {12, 0x1FFFF, true, "$DISASM_NAVIGATE_1_12_1ffff$"},  // banked code past 64 KB
        {3, 0xFEDCBA9876543210ull, false, "$DISASM_NAVIGATE_0_3_fedcba9876543210$"},
    };
    // The window is not passed to anything. Constructing it is enough for the navigation calls
    // below to reach its ExpandArgVar.
    DisassemblyWindow window;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(DbuDisassemblyNavigationVariable(DkLocation(c.zone, c.address), c.mark), c.text);
        DbuNavigateDisassembly(DkLocation(c.zone, c.address), c.mark);
        // back() on an empty vector is undefined, so the test has to stop here if no token
        // arrived.
        ASSERT_FALSE(window.tokens.empty());
        EXPECT_EQ(window.tokens.back(), c.text);
    }
    DbuHideDisassemblyNavigation();
    EXPECT_EQ(window.tokens.back(), "$DISASM_NAVIGATE_UNSHOW$");
    // Five navigations and one hide make six tokens. Building a variable's text on its own must
    // therefore send nothing, and no navigation may be sent twice.
    EXPECT_EQ(window.tokens.size(), std::size(cases) + 1);
}

}  // namespace
