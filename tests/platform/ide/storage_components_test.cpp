// The framework substitute's persistent storage kept in a file, the
// streams on storage keys and their text form, and the component registry
// with an editor's source breakpoints.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "platform/ide/corvane_components.h"
#include "platform/ide/corvane_storage.h"
#include "platform/ide/corvane_streams.h"
#include "platform/ide/corvane_test_controls.h"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// Gives a test its own directory and file path, and empties the process-wide storages and session
// options before and after it. That state sits behind static functions, so what one test stored
// would otherwise be visible to the next.
class StorageFile : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test's name keep concurrent runs and neighbouring tests apart; a
        // directory left under the same name is removed first, so the file starts out missing.
        dir = fs::temp_directory_path() / ("vireo-storage-" + std::to_string(getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        file = (dir / "session.storage").string();
        IfPersistentStorage::RemoveStorages();
        // The session options need their own call, because RemoveStorages leaves them as they are.
        IfClearSessionOptionStorage();
    }
    void TearDown() override {
        IfPersistentStorage::RemoveStorages();
        IfClearSessionOptionStorage();
        fs::remove_all(dir);
    }
    // Reads in binary so that comparisons are byte for byte; a file that cannot be opened gives an
    // empty string.
    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    fs::path dir;
    std::string file;
};

// The session's options stay out of the file and outlive the workspace's
// storages; the end of the session empties them.
TEST_F(StorageFile, TheSessionOptionStorageIsKeptApart) {
    IfPersistentStorage* session = IfPersistentStorage::GetSessionOptionStorage();
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(IfPersistentStorage::GetSessionOptionStorage(), session) << "one for the session";
    ASSERT_TRUE(IfPersistentStorage::UseFile(file, nullptr));
    // An ordinary Store goes straight to the file, so there is written text to search for the
    // session's section below.
    IfPersistentStorage::CreateStorage("Debug")->Store("Breakpoints", "Count", 0);
    {
        // The braces matter: the record is stored when the stream closes, here in its destructor,
        // and that has to happen before the file is examined.
        IfPerOStream out(session, "BreakpointUsageDialog", "Placement");
        out << 1 << 2 << 3 << 4;
    }
    EXPECT_EQ(Read(file).find("BreakpointUsageDialog"), std::string::npos) << Read(file);
    IfPersistentStorage::RemoveStorages();
    ASSERT_TRUE(IfPersistentStorage::UseFile(file, nullptr));
    EXPECT_NE(IfPersistentStorage::GetStorage("Debug"), nullptr);
    // The session pointer was taken before RemoveStorages and is still used here: the storage
    // object itself must survive, not just its values.
    IfPerIStream in(session, "BreakpointUsageDialog", "Placement");
    int l = 0, t = 0, r = 0, b = 0;
    in >> l >> t >> r >> b;
    // AtEnd after four reads shows that the record holds exactly the four numbers written.
    EXPECT_TRUE(in.good() && in.AtEnd());
    EXPECT_EQ((std::vector<int>{l, t, r, b}), (std::vector<int>{1, 2, 3, 4}));
    IfClearSessionOptionStorage();
    EXPECT_FALSE(session->HasSection("BreakpointUsageDialog"));
}

TEST_F(StorageFile, ASecondRunFindsWhatTheFirstStored) {
    ASSERT_TRUE(IfPersistentStorage::UseFile(file, nullptr)) << "a missing file is a new, empty one";
    EXPECT_EQ(IfPersistentStorage::GetStorage("Debug"), nullptr) << "no storage until the host makes one";
    IfPersistentStorage* debug = IfPersistentStorage::CreateStorage("Debug");
    debug->Store("Breakpoints", "Count", 2);
    // The s suffix makes a std::string of the full length; a plain literal would end at the NUL.
    // Blanks, the percent sign, the quote, the newline and the NUL must all survive a file that is
    // organised in lines.
    debug->Store("Breakpoints", "Bp0", "with blanks, %, a \"quote\"\nand\0bytes"s);
    // An empty value is still a stored key: Load must later return true for it, not treat it as
    // missing.
    debug->Store("Breakpoints", "Bp1", std::string());
    debug->Store("Other section", "key with blank", -7);
    {
        IfPerOStream record(debug, "Breakpoints", "Bp2");
        record << true << std::string("STD_LOG") << 5ul;
    }
    EXPECT_EQ(IfPersistentStorage::FileError(), "");

    // Another process: memory forgotten, the file read again.
    IfPersistentStorage::RemoveStorages();
    // With the memory shown to be empty, whatever is found after the next UseFile can only come
    // from the file.
    EXPECT_EQ(IfPersistentStorage::GetStorage("Debug"), nullptr);
    std::string error;
    ASSERT_TRUE(IfPersistentStorage::UseFile(file, &error)) << error;
    // The storage is fetched again because the pointer from the first run belonged to the storages
    // just removed.
    debug = IfPersistentStorage::GetStorage("Debug");
    ASSERT_NE(debug, nullptr);
    int count = 0, other = 0;
    std::string bp0, bp1;
    EXPECT_TRUE(debug->Load("Breakpoints", "Count", count));
    EXPECT_EQ(count, 2);
    EXPECT_TRUE(debug->Load("Breakpoints", "Bp0", bp0));
    EXPECT_EQ(bp0, "with blanks, %, a \"quote\"\nand\0bytes"s);
    EXPECT_TRUE(debug->Load("Breakpoints", "Bp1", bp1));
    EXPECT_EQ(bp1, "");
    EXPECT_TRUE(debug->Load("Other section", "key with blank", other));
    EXPECT_EQ(other, -7);
    IfPerIStream record(debug, "Breakpoints", "Bp2");
    bool enabled = false;
    std::string name;
    unsigned long n = 0;
    // Items are read in the order and with the types they were written: bool, string, unsigned
    // long.
    record >> enabled >> name >> n;
    EXPECT_TRUE(record.good());
    EXPECT_TRUE(enabled);
    EXPECT_EQ(name, "STD_LOG");
    EXPECT_EQ(n, 5ul);

    // Deleting a section reaches the file too.
    EXPECT_TRUE(debug->DeleteSection("Breakpoints"));
    // Forgetting the memory and reading the file again proves the deletion was written, while the
    // other section is kept.
    IfPersistentStorage::RemoveStorages();
    ASSERT_TRUE(IfPersistentStorage::UseFile(file, nullptr));
    EXPECT_FALSE(IfPersistentStorage::GetStorage("Debug")->HasSection("Breakpoints"));
    EXPECT_TRUE(IfPersistentStorage::GetStorage("Debug")->HasSection("Other section"));
    EXPECT_FALSE(fs::exists(file + ".tmp"));
}

TEST_F(StorageFile, AFileThatIsNotAStorageIsLeftAlone) {
    const std::string header = "# vireo persistent storage 1\n";
    const struct Case {
        const char* what;
        std::string text;
        const char* reason;
    } cases[] = {
        {"no header", "storage Debug\n", "not a vireo storage file"},
        {"a value outside a section", header + "storage Debug\nint Count 1\n", "line 3"},
        {"a section outside a storage", header + "section Breakpoints\n", "line 2"},
        {"a bad number", header + "storage Debug\nsection S\nint Count 12x\n", "line 4"},
        {"a number too large", header + "storage Debug\nsection S\nint Count 4294967296\n", "line 4"},
        {"a bad escape", header + "storage Debug\nsection S\nstr Bp0 %G1\n", "line 4"},
        {"a cut escape", header + "storage Debug\nsection S\nstr Bp0 ab%4\n", "line 4"},
        {"an unknown line", header + "storage Debug\nsection S\nfloat x 1.5\n", "line 4"},
    };
    // Made before any file is in use, this storage lives in memory only; a refused UseFile must
    // neither drop nor replace it.
    IfPersistentStorage::CreateStorage("Debug")->Store("S", "kept", 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        { std::ofstream(file, std::ios::binary | std::ios::trunc) << c.text; }
        std::string error;
        EXPECT_FALSE(IfPersistentStorage::UseFile(file, &error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        EXPECT_EQ(Read(file), c.text) << "the file is not overwritten";
        int kept = 0;
        ASSERT_NE(IfPersistentStorage::GetStorage("Debug"), nullptr) << "the storages in memory stay";
        EXPECT_TRUE(IfPersistentStorage::GetStorage("Debug")->Load("S", "kept", kept));
        // A Store after the refusal changes memory alone. If the refused path had been kept as the
        // target, this call would overwrite a file that belongs to something else.
        IfPersistentStorage::GetStorage("Debug")->Store("S", "later", 2);
        EXPECT_EQ(Read(file), c.text) << "a refused file is not written later either";
    }
}

TEST_F(StorageFile, AFailedWriteIsReportedAndTheOldFileStays) {
    ASSERT_TRUE(IfPersistentStorage::UseFile(file, nullptr));
    IfPersistentStorage* debug = IfPersistentStorage::CreateStorage("Debug");
    debug->Store("S", "a", 1);
    const std::string before = Read(file);
    // New contents are written to the .tmp path first, so a directory standing there makes the
    // write fail before the real file is touched.
    fs::create_directories(file + ".tmp");  // the temporary file cannot be made
    debug->Store("S", "b", 2);
    EXPECT_NE(IfPersistentStorage::FileError(), "");
    EXPECT_EQ(Read(file), before);
    fs::remove_all(file + ".tmp");
    // The next Store tries the file again, and its success clears the earlier error. In the file a
    // value is a line of type, key and number, here "int c 3".
    debug->Store("S", "c", 3);
    EXPECT_EQ(IfPersistentStorage::FileError(), "");
    EXPECT_NE(Read(file).find("int c 3"), std::string::npos);
}

TEST(StorageStreams, RecordsOfKeysAndTheirFailures) {
    IfPersistentStorage::RemoveStorages();
    IfPersistentStorage* debug = IfPersistentStorage::CreateStorage("Debug");
    {
        // SetFailed comes after a good write, so closing at the end of the scope must discard the
        // whole record, including the item already accepted.
        IfPerOStream failed(debug, "S", "failed");
        failed << 1;
        failed.SetFailed();
    }
    EXPECT_FALSE(debug->HasKey("S", "failed")) << "a failed record is not stored";
    IfPerOStream out(debug, "S", "rec");
    out << 4;
    EXPECT_FALSE(debug->HasKey("S", "rec")) << "stored when closed";
    EXPECT_TRUE(out.Close());
    EXPECT_FALSE(out.Close()) << "once";
    // Writing after the close fails the stream but does not disturb the stored record, which still
    // reads back as the single number 4.
    out << 5;
    EXPECT_FALSE(out.good()) << "nothing reaches the storage after the close";
    IfPerIStream in(debug, "S", "rec");
    int n = 0;
    in >> n;
    EXPECT_TRUE(in.good() && in.AtEnd());
    EXPECT_EQ(n, 4);

    IfPerIStream missing(debug, "S", "none");
    EXPECT_FALSE(missing.good());
    // A null storage gives a failed stream in both directions, so callers can test good() instead
    // of checking the pointer first.
    IfPerIStream noStorage(nullptr, "S", "rec");
    EXPECT_FALSE(noStorage.good());
    IfPerOStream nowhere(nullptr, "S", "rec");
    EXPECT_FALSE(nowhere.good());
    IfPersistentStorage::RemoveStorages();
}

TEST(StreamText, TheTextFormRoundTrips) {
    IfPerOStream out;
    // The argument's type picks the tag: b for bool, s for string, i for int, u for unsigned int,
    // l for unsigned long. A blank separates the items, so blanks inside a string become %20, and
    // the escape sign itself becomes %25. The empty string is a lone s at the end.
    out << true << std::string("STD_CODE") << -3 << 4u << 4294967295ul << std::string("a b%c\n") << std::string();
    std::string text;
    ASSERT_TRUE(out.Get(text));
    EXPECT_EQ(text, "b1 sSTD_CODE i-3 u4 l4294967295 sa%20b%25c%0A s");
    IfPerIStream in(IfTextForm{}, text);
    bool b = false;
    // The last string starts as "x", so finding it empty proves that the read assigned it.
    std::string name, odd, empty = "x";
    int i = 0;
    unsigned int u = 0;
    unsigned long l = 0;
    in >> b >> name >> i >> u >> l >> odd >> empty;
    EXPECT_TRUE(in.good() && in.AtEnd());
    EXPECT_EQ(name, "STD_CODE");
    EXPECT_EQ(i, -3);
    EXPECT_EQ(l, 4294967295ul);
    EXPECT_EQ(odd, "a b%c\n");
    EXPECT_EQ(empty, "");

    IfPerOStream failed;
    failed << 1;
    failed.SetFailed();
    EXPECT_FALSE(failed.Get(text));
}

TEST(StreamText, AMalformedTextGivesAFailedStream) {
    // The text is checked as a whole on construction: the stream has failed before anything is
    // extracted. 2147483648 is one above the largest 32-bit int, and 4294967296 one above the
    // 32-bit unsigned range, which is the limit for l even where unsigned long is wider.
    for (const char* text : {"b2", "x1", "i", "i1.5", "u-1", "l4294967296", "i2147483648", "s%zz", "b"}) {
        IfPerIStream in(IfTextForm{}, text);
        EXPECT_FALSE(in.good()) << text;
    }
    // Empty text is a valid record of no items; only the attempt to read one fails the stream.
    IfPerIStream empty(IfTextForm{}, "");
    EXPECT_TRUE(empty.good() && empty.AtEnd());
    bool b = false;
    empty >> b;
    EXPECT_FALSE(empty.good());
}

TEST(Components, TheEditorsSourceBreakpoints) {
    EXPECT_EQ(IfComponentRegistry::Lookup("SrcDriver"), nullptr);
    IfSourceBreakpointList* list = IfSourceBreakpointList::Create();
    list->Set(3, "a.c", 10, 1);
    list->Set(5, "b.c", 20, 2);
    list->Set(3, "a.c", 12, 4);  // moved
    IfComponentRegistry::Register("SrcDriver", list);

    IfUnknown* component = IfComponentRegistry::Lookup("SrcDriver");
    ASSERT_NE(component, nullptr);
    void* raw = nullptr;
    EXPECT_FALSE(component->QueryInterface(kIfIidSourceBreakpointItem, &raw));
    // A successful QueryInterface hands out a reference that must be released, and raw must be
    // cast to the interface just asked for, since a cast from void* checks nothing. The refused
    // query above leaves nothing to release.
    ASSERT_TRUE(component->QueryInterface(kIfIidSourceBreakpoints, &raw));
    auto* breakpoints = static_cast<IfSourceBreakpoints*>(raw);
    IfUnknown* enumerator = nullptr;
    ASSERT_TRUE(breakpoints->EnumBreakpoints(&enumerator));
    list->Remove(5);  // the enumerator shows the list as it was
    ASSERT_TRUE(enumerator->QueryInterface(kIfIidSourceBreakpointEnum, &raw));
    auto* items = static_cast<IfSourceBreakpointEnum*>(raw);
    std::vector<std::string> seen;
    IfUnknown* next = nullptr;
    // Next yields one reference and the query for the item interface another, so both are released
    // in every round; missing either would keep LiveItems above zero at the end.
    while (items->Next(&next)) {
        ASSERT_TRUE(next->QueryInterface(kIfIidSourceBreakpointItem, &raw));
        auto* item = static_cast<IfSourceBreakpointItem*>(raw);
        int id = 0, line = 0, column = 0;
        std::string file;
        EXPECT_TRUE(item->GetBreakpointId(&id) && item->GetPosition(&line, &column) && item->GetFileName(&file));
        seen.push_back(std::to_string(id) + " " + file + ":" + std::to_string(line) + "." + std::to_string(column));
        item->Release();
        next->Release();
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"3 a.c:12.4", "5 b.c:20.2"}));
    // The enumerator is still held here, so the count must be above zero; this gives the later
    // check for zero its meaning.
    EXPECT_GT(list->LiveItems(), 0);
    items->Release();
    enumerator->Release();
    breakpoints->Release();
    component->Release();
    EXPECT_EQ(list->LiveItems(), 0) << "every enumerator and item released";

    IfComponentRegistry::Unregister("SrcDriver");
    EXPECT_EQ(IfComponentRegistry::Lookup("SrcDriver"), nullptr);
    // The reference from Create is given up last, because LiveItems is still read through the list
    // after the other references are gone.
    list->Release();
}

}  // namespace
