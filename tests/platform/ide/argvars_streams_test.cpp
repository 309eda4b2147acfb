// The framework substitute's argument variables and persistent streams.
#include <climits>
#include <string>

#include <gtest/gtest.h>

#include "platform/ide/corvane_argvars.h"
#include "platform/ide/corvane_streams.h"

namespace {

// Only a text that is exactly the token, dollar signs included, is answered; it relies on being
// handed one token at a time. Anything else returns false with the text untouched.
class Feature : public IfArgVarExpander {
public:
    bool ExpandArgVar(std::string& text) override {
        if (text != "$FEATURE$") return false;
        text = "TRUE";
        return true;
    }
};

class ArgVars : public ::testing::Test {
protected:
    // The variables are set through free functions, not held by the fixture, so TearDown has to
    // clear them or they would reach the next test.
    void SetUp() override {
        IfSetArgVar("$PROJ_DIR$", "/w/proj");
        IfSetArgVar("$TOOLKIT_DIR$", "/opt/tk");
    }
    void TearDown() override { IfClearArgVars(); }
};

// A failed expansion leaves the text as it was: callers that expand one
// token at a time rely on it.
TEST_F(ArgVars, ExpandsEveryTokenOrNothing) {
    // Nothing is passed on or registered by hand: being alive is enough for $FEATURE$ to be
    // expanded.
    Feature feature;
    struct Case {
        std::string text;
        bool ok;
        std::string out;
    } cases[] = {
        {"$PROJ_DIR$/src/main.c", true, "/w/proj/src/main.c"},
        {"$TOOLKIT_DIR$:$FEATURE$", true, "/opt/tk:TRUE"},
        {"no variables", true, "no variables"},
        {"a lone $ sign", true, "a lone $ sign"},
        {"$PROJ_DIR$/$UNKNOWN$", false, "$PROJ_DIR$/$UNKNOWN$"},
        {"$UNKNOWN$", false, "$UNKNOWN$"},
    };
    for (const Case& c : cases) {
        // The call rewrites its argument, so each case works on a copy. In "$PROJ_DIR$/$UNKNOWN$"
        // the first token is known, yet the text must not come back as "/w/proj/$UNKNOWN$".
        std::string text = c.text;
        EXPECT_EQ(IfExpandSingleArgVars(text), c.ok) << c.text;
        EXPECT_EQ(text, c.out);
    }
}

TEST_F(ArgVars, AnExpanderIsKnownForItsLife) {
    std::string text = "$FEATURE$";
    {
        Feature feature;
        EXPECT_TRUE(IfExpandSingleArgVars(text));
    }
    // The first expansion turned the text into TRUE. Without the token put back there would be no
    // variable left, and a text without variables expands successfully.
    text = "$FEATURE$";
    EXPECT_FALSE(IfExpandSingleArgVars(text));
}

TEST_F(ArgVars, RelativePaths) {
    struct Case {
        std::string file, variable;
        bool insideOnly;
        std::string out;
        bool relative;
    } cases[] = {
        {"/w/proj/src/a.c", "$PROJ_DIR$", false, "$PROJ_DIR$/src/a.c", true},
        {"/w/proj", "$PROJ_DIR$", false, "$PROJ_DIR$", true},
        {"/w/other/a.c", "$PROJ_DIR$", false, "$PROJ_DIR$/../other/a.c", true},
        {"/w/other/a.c", "$PROJ_DIR$", true, "/w/other/a.c", false},
        {"relative/a.c", "$PROJ_DIR$", false, "relative/a.c", false},
        {"/w/proj/a.c", "$UNKNOWN$", false, "/w/proj/a.c", false},
    };
    for (const Case& c : cases) {
        std::string out;
        // The result is the length of the relative path, such as 10 for "$PROJ_DIR$", or INT_MAX
        // when none could be made. In that case out still receives the file as it was given.
        const int size = IfMakeRelativePath(c.file, c.variable, c.insideOnly, &out);
        EXPECT_EQ(out, c.out) << c.file;
        EXPECT_EQ(size, c.relative ? static_cast<int>(c.out.size()) : INT_MAX) << c.file;
    }
}

TEST(PersistentStreams, ValuesComeBackInTheirTypes) {
    IfPerOStream out;
    // The suffixes choose the type that is written, and the reads below must follow in the same
    // order. The literal "more" is read back as a std::string.
    out << true << -5 << 7u << 9ul << std::string("text") << "more";
    ASSERT_TRUE(out.good());
    IfPerIStream in(out.Data());
    bool b = false;
    int i = 0;
    unsigned int u = 0;
    unsigned long l = 0;
    std::string s, t;
    in >> b >> i >> u >> l >> s >> t;
    EXPECT_TRUE(in.good());
    EXPECT_TRUE(in.AtEnd());
    EXPECT_EQ(b, true);
    EXPECT_EQ(i, -5);
    EXPECT_EQ(u, 7u);
    EXPECT_EQ(l, 9ul);
    EXPECT_EQ(s, "text");
    EXPECT_EQ(t, "more");
}

TEST(PersistentStreams, AWrongTypeOrAShortRecordFailsForGood) {
    IfPerOStream out;
    out << 1 << std::string("abcdef");
    bool b = true;
    IfPerIStream wrongType(out.Data());
    wrongType >> b;
    EXPECT_FALSE(wrongType.good());
    EXPECT_TRUE(b) << "left as it was";
    int i = 0;
    // The record does start with an int, 1, so i staying 0 shows that the earlier failure blocks
    // even a read of the fitting type.
    wrongType >> i;
    EXPECT_EQ(i, 0) << "a failed stream stays failed";

    std::string s = "kept";
    // The string was written last, so losing two bytes cuts into it and leaves the int before it
    // whole: i is read, s keeps its old value.
    IfPerIStream cut(out.Data().substr(0, out.Data().size() - 2));
    cut >> i >> s;
    EXPECT_EQ(i, 1);
    EXPECT_FALSE(cut.good());
    EXPECT_EQ(s, "kept");

    IfPerOStream failed;
    failed.SetFailed();
    failed << 3;
    EXPECT_TRUE(failed.Data().empty());
}

}  // namespace
