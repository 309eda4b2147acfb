// The path value: normalisation, its elements, output names, conversion
// and the file-system operations.
#include "foundation/ge_path.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

namespace stdfs = std::filesystem;

// A folder of this test of its own.
stdfs::path Folder() {
    // The folder name joins the process id and the running test's name, so tests running at once
    // do not share files. Call it inside a test body: outside one there is no current test and the
    // pointer is null.
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    const stdfs::path folder =
        stdfs::path(testing::TempDir()) / ("vireo_path_" + std::to_string(getpid()) + "_" + info->name());
    // Clears what an earlier process with the same id may have left. A second call within one test
    // would also wipe the files of the first, so tests call it once and keep the result.
    stdfs::remove_all(folder);
    stdfs::create_directories(folder);
    return folder;
}

// The stream is a temporary: it is flushed and closed at the end of the statement, so a size or
// content check on the next line sees the text.
void Touch(const stdfs::path& p, const std::string& text = "x") { std::ofstream(p) << text; }

// ctest runs this a second time with TEVRA_INTERNAL__NO_PATH_NORMALIZATION
// set; the switch is read once per process.
TEST(GePathNormalisation, FollowsTheEnvironment) {
    // The presence of the variable counts, not its value. Setting it from inside a test would come
    // too late, hence the second run of the whole program.
    const bool off = std::getenv("TEVRA_INTERNAL__NO_PATH_NORMALIZATION") != nullptr;
    struct Case {
        const char *text, *normalised;
    } cases[] = {
        {"a/b/../c", "a/c"}, {"a//b", "a/b"}, {"a/./b", "a/b"}, {"/x/../y", "/y"}, {"plain", "plain"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GePath(c.text).GetString(), off ? c.text : c.normalised) << c.text;
        // The wide text is made by widening byte by byte, which is right because the cases are
        // plain ASCII.
        EXPECT_EQ(GePath(std::wstring(c.text, c.text + std::char_traits<char>::length(c.text))).GetWideString(),
                  GePath(c.text).GetWideString());
    }
}

TEST(GePath, ElementsOfAPath) {
    // The extension starts at the last dot of the leaf: "archive.tar.gz" gives "archive.tar" and
    // ".gz", and ".profile" is all extension with an empty stem. A trailing separator makes the
    // leaf ".", which reads as an empty stem with the extension ".".
    struct Case {
        const char *path, *leaf, *branch, *stem, *extension;
    } cases[] = {
        {"src/prog.c", "prog.c", "src", "prog", ".c"}, {"archive.tar.gz", "archive.tar.gz", "", "archive.tar", ".gz"},
        {"x.hex", "x.hex", "", "x", ".hex"},           {"dir/Makefile", "Makefile", "dir", "Makefile", ""},
        {"/abs/dir/", ".", "/abs/dir", "", "."},       {"", "", "", "", ""},
        {"..", "..", "", ".", "."},                     {".profile", ".profile", "", "", ".profile"},
    };
    for (const Case& c : cases) {
        const GePath p(c.path);
        EXPECT_EQ(p.Leaf().GetString(), c.leaf) << c.path;
        EXPECT_EQ(p.BranchPath().GetString(), c.branch) << c.path;
        EXPECT_EQ(p.Stem().GetString(), c.stem) << c.path;
        EXPECT_EQ(p.GetExtension(), c.extension) << c.path;
        // The expected wide text passes through GePath too, so a lone "." has to survive
        // construction.
        EXPECT_EQ(p.GetWideExtension(), GePath(c.extension).GetWideString()) << c.path;
    }
    // The new extension replaces the old one and the folder stays. A leaf without an extension, as
    // "prog", simply gains it.
    EXPECT_EQ(GePath("src/prog.c").ChangeExtension(".log").GetString(), "src/prog.log");
    EXPECT_EQ(GePath("prog").ChangeExtension(std::wstring(L".hex")).GetString(), "prog.hex");
    EXPECT_EQ(GePath("dir/").ChangeExtension(".log").GetString(), "dir/.log") << "the leaf '.' has an empty stem";
    EXPECT_TRUE(GePath("").IsEmpty());
    EXPECT_FALSE(GePath("a").IsEmpty());
}

TEST(GePath, AppendAndCompare) {
    GePath p("dir");
    p /= GePath("file.c");
    EXPECT_EQ(p.GetString(), "dir/file.c");
    // A separator is added just where one is lacking: "a/" brings its own, and an empty right side
    // adds none.
    EXPECT_EQ((GePath("a/") / GePath("b")).GetString(), "a/b");
    EXPECT_EQ(GePath("a").Appended(GePath("")).GetString(), "a");
    // std::filesystem differs here: its operator/ would drop "a" and answer "/abs".
    EXPECT_EQ(GePath("a").Appended(GePath("/abs")).GetString(), "a/abs") << "Boost.Filesystem v3 appends";

    // This needs normalisation on; with the switch set, "a/./b" reads back as it was written.
    EXPECT_TRUE(GePath("a/b") == GePath("a/./b")) << "compared as read back";
    EXPECT_TRUE(GePath("a/b") < GePath("a/c"));
    // Comparing the plain texts would give the opposite order, since '-' is 0x2D and '/' is 0x2F.
    EXPECT_TRUE(GePath("a/b") < GePath("a-b")) << "element by element: 'a' before 'a-b'";
    EXPECT_FALSE(GePath("a/c") < GePath("a/b"));
    EXPECT_TRUE(GePath("a") != GePath("b"));
    std::set<GePath> ordered{GePath("b"), GePath("a/z"), GePath("a")};
    EXPECT_EQ(ordered.begin()->GetString(), "a");

    GePath copy = p;
    copy = GePath("other");
    EXPECT_EQ(p.GetString(), "dir/file.c") << "assignment copies";
    std::ostringstream shown;
    // The text is written bare, whereas std::filesystem::path puts quotes around itself.
    shown << copy;
    EXPECT_EQ(shown.str(), "other");
}

TEST(GePath, CompletePaths) {
    EXPECT_TRUE(GePath("/usr/lib").IsComplete());
    EXPECT_FALSE(GePath("lib").IsComplete());
    // A relative path is completed from the current directory, so the expected value is computed
    // from it instead of being fixed.
    const GePath complete = GePath("lib").SystemComplete();
    EXPECT_TRUE(complete.IsComplete());
    EXPECT_EQ(complete.GetString(), (stdfs::current_path() / "lib").string());
}

TEST(GePath, MakeOutputPath) {
    const stdfs::path folder = Folder();
    const std::string out = (folder / "out").string();
    // The folder has to exist before the cases run: "out" has no extension, so as a missing name
    // it would be treated like "report" and become "out.log".
    stdfs::create_directories(out);
    // "-" passes through, an existing folder receives the input's stem with the new extension, and
    // a name lacking an extension gains it. An empty output gives "prog.log" without the input's
    // "src" folder.
    struct Case {
        std::string output, expected;
    } cases[] = {
        {"-", "-"},       {out, out + "/prog.log"},         {"report", "report.log"}, {"report.txt", "report.txt"},
        {"", "prog.log"}, {"dir/report", "dir/report.log"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GePath::MakeOutputPath(c.output, "src/prog.c", ".log").GetString(), c.expected) << c.output;
        EXPECT_EQ(GePath::MakeOutputPath(GePath(c.output), GePath("src/prog.c"), L".log").GetString(), c.expected);
    }
}

// A missing folder named with a trailing separator: its leaf "." has the
// extension ".", so the output is taken as it is, normalised or not.
TEST(GePathNormalisation, MakeOutputPathOfAFolderWithATrailingSeparator) {
    const bool off = std::getenv("TEVRA_INTERNAL__NO_PATH_NORMALIZATION") != nullptr;
    EXPECT_EQ(GePath::MakeOutputPath("nodir/", "src/prog.c", ".log").GetString(), off ? "nodir/" : "nodir/.");
    // Comparing paths instead of texts makes the expectation hold with the switch on or off, since
    // both sides are read back the same way.
    EXPECT_EQ(GePath::MakeOutputPath(GePath("nodir/"), GePath("src/prog.c"), L".log"), GePath("nodir/"));
}

TEST(GePath, WhatCannotBeConvertedReadsAsQuestionMarks) {
    // 0xFF cannot occur in UTF-8, so that one byte becomes one question mark and the rest of the
    // name is kept.
    EXPECT_EQ(GePath("bad\xff.c").GetWideString(), L"bad?.c");
    // The narrow text shows the replacement as well: the original byte is not handed back.
    EXPECT_EQ(GePath("bad\xff.c").GetString(), "bad?.c");
    EXPECT_EQ(GePath(std::wstring(L"s") + wchar_t(0xDC00)).GetString(), "s?");
    EXPECT_EQ(GePath("caf\xc3\xa9/x").GetWideString(), L"caf\u00e9/x");
    EXPECT_EQ(GePath(L"caf\u00e9").GetString(), "caf\xc3\xa9");
    // A null pointer counts as an empty path. The cast gives the null a character type, which a
    // bare nullptr lacks.
    EXPECT_EQ(GePath(static_cast<const char*>(nullptr)).GetString(), "");
}

TEST(GePath, FileSystemQueries) {
    const stdfs::path folder = Folder();
    // The name holds a two-byte UTF-8 character, so the queries below also depend on the path
    // reaching the system with its bytes intact.
    const stdfs::path file = folder / "f\xc3\xa9.txt";
    Touch(file, "12345");
    const GePath p(file.string());
    EXPECT_TRUE(p.Exists());
    EXPECT_FALSE(p.IsDirectory());
    EXPECT_TRUE(GePath(folder.string()).IsDirectory());
    EXPECT_EQ(p.FileSize(), 5u);
    EXPECT_GT(p.LastWriteTime(), 0);
    EXPECT_FALSE(GePath((folder / "none").string()).Exists());
    EXPECT_FALSE(GePath((folder / "none").string()).IsDirectory());
    // A missing file is an ordinary "no" for Exists and IsDirectory, but it has no size to report,
    // so FileSize throws.
    EXPECT_THROW(GePath((folder / "none").string()).FileSize(), std::exception) << "size failures pass through";
    EXPECT_TRUE(p.Remove());
    EXPECT_FALSE(p.Exists());
    // Remove answers whether something was removed; a file already gone is false, not an
    // exception.
    EXPECT_FALSE(p.Remove());
}

TEST(GePath, RenameRefusesAnExistingTargetAndAMissingSource) {
    const stdfs::path folder = Folder();
    Touch(folder / "a", "first");
    Touch(folder / "b", "second");
    const GePath a((folder / "a").string()), b((folder / "b").string()), c((folder / "c").string());
    // POSIX rename would silently replace the target, so the refusal has to come from Rename
    // itself. The content of b is read back because a false answer alone would not show that b
    // survived.
    EXPECT_FALSE(a.Rename(b));
    std::ifstream inB(folder / "b");
    std::string text;
    inB >> text;
    EXPECT_EQ(text, "second") << "nothing changed";
    EXPECT_TRUE(a.Exists());
    // Here c serves as the missing source, so this has to run before the next rename creates it.
    EXPECT_FALSE(c.Rename(GePath((folder / "d").string())));
    EXPECT_TRUE(a.Rename(c));
    EXPECT_FALSE(a.Exists());
    EXPECT_TRUE(c.Exists());
}

TEST(GePath, StreamsOnThePath) {
    const stdfs::path folder = Folder();
    const GePath p((folder / "\xc3\xa9t\xc3\xa9.log").string());
    {
        // The inner block destroys the stream, which flushes and closes the file before it is
        // opened for reading.
        std::unique_ptr<std::ofstream> out = p.OpenOutput(std::ios::trunc);
        ASSERT_TRUE(out && out->is_open());
        *out << "line\n";
    }
    std::unique_ptr<std::ifstream> in = p.OpenInput();
    ASSERT_TRUE(in && in->is_open());
    std::string line;
    std::getline(*in, line);
    EXPECT_EQ(line, "line");
    // A failed open still returns a stream object, just not an open one, so callers have to check
    // is_open as well as the pointer.
    EXPECT_FALSE(GePath((folder / "none" / "x").string()).OpenOutput()->is_open());
}

TEST(GePath, IteratesElementsAndDirectories) {
    // The GePath is a temporary that is gone after this statement, so Elements must keep whatever
    // its iterators need.
    const GePath::Elements elements = GePath("/a/b/c.txt").GetElements();
    std::vector<std::string> names;
    for (auto it = *elements.begin; it != *elements.end; ++it) names.push_back(it->string());
    EXPECT_EQ(names, (std::vector<std::string>{"/", "a", "b", "c.txt"}));

    const stdfs::path folder = Folder();
    Touch(folder / "one");
    Touch(folder / "two");
    // Directory order is unspecified, so the names are collected in a set.
    std::set<std::string> listed;
    const GePath::DirectoryHandle end = GePath::DirectoryEnd();
    // The handles are dereferenced both to compare and to advance, because the iterators are
    // behind them.
    for (GePath::DirectoryHandle it = GePath(folder.string()).DirectoryBegin(); *it != *end; ++*it)
        listed.insert((*it)->path().filename().string());
    EXPECT_EQ(listed, (std::set<std::string>{"one", "two"}));
    // A missing folder throws at the start of the listing; it does not pass for an empty one.
    EXPECT_THROW(GePath((folder / "none").string()).DirectoryBegin(), std::exception);
}

TEST(GePath, ExecutableIsThisProgramWhateverTheText) {
    // Wide and narrow arguments, empty or naming something else, have to lead to the same running
    // program.
    for (const GePath& self : {GePath::Executable(L""), GePath::Executable(L"other.exe"), GePath::Executable("x"),
                               GePath::Executable(std::string())}) {
        ASSERT_FALSE(self.IsEmpty());
        EXPECT_TRUE(self.Exists());
        // This is the file name of the test binary, so renaming the build target means changing it
        // here.
        EXPECT_EQ(self.Leaf().GetString(), "foundation_tests");
    }
}

}  // namespace
