// The Intel HEX writer and the download of a load image as one HEX file per
// code bank: the text written, the split by bank, the files' names and
// lifetime, and the refusals.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/adapter/intel_hex.h"
#include "target_memory/dbu_hex_upload.h"
#include "target_memory/td_download_image.h"
#include "tests/target_memory/ddf_test_support.h"

namespace {

using ddftest::Boxes;
using ddftest::Folder;

// Checks the way from a load image to HEX text: SaveAsIntel writes the records, TdHexBaseName and
// TdCodeBank settle file names and banks, and TdDownloadImage joins these steps and hands the
// results to a target. Recorder stands in for that target and keeps each file's text while it is
// being sent, because the files are normally gone once the download returns. The fixture supplies
// a folder, settings, a recorder and an image, and failures are judged by the return value, the
// message boxes and the files left on disk. The last test parses the sent text back and compares
// it with random images.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool Exists(const std::string& path) { return std::filesystem::exists(path); }

// Writes with a SaveAsIntel into a file and answers the file's text.
template <class Fn>
std::string Written(const Folder& dir, Fn fn) {
    const std::string path = dir.Path("out.hex");
    {
        SaveAsIntel writer(std::fopen(path.c_str(), "w"), 16);
        writer.WriteStart();
        fn(writer);
        writer.WriteEnd();
        // Close has to come before the file is read back, since stdio may hold text in its buffer
        // until the stream is flushed.
        EXPECT_EQ(writer.Close(), 0);
    }
    return ReadFile(path);
}

// Values count up from the first one and wrap after 0xFF through the cast.
std::vector<uint8_t> Bytes(size_t n, uint8_t first) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(first + i);
    return v;
}

TEST(HexWriter, GoldenTexts) {
    Folder dir("hex_golden");
    const auto twenty = Bytes(20, 0x00);
    // With 16 bytes per record, 20 bytes give one full record and one of 4. The last two digits
    // make the record's bytes sum to zero modulo 256: 04+01+10+10+11+12+13 is 0x5B, hence A5. The
    // end record has no newline after it.
    EXPECT_EQ(Written(dir, [&](SaveAsIntel& w) { w.WriteRange(DkLocation(3, 0x0100), 20, twenty.data()); }),
              ":020000040000FA\n"
              ":10010000000102030405060708090A0B0C0D0E0F77\n"
              ":0401100010111213A5\n"
              ":00000001FF");
    // A range across 64 KB is cut at the boundary, each part under its own
    // extended address.
    const auto sixteen = Bytes(16, 0xA0);
    // 0x1FFF8 leaves 8 bytes up to 0x1FFFF, and the other 8 start at offset 0 under extended
    // address 2.
    EXPECT_EQ(Written(dir, [&](SaveAsIntel& w) { w.WriteRange(DkLocation(3, 0x1FFF8), 16, sixteen.data()); }),
              ":020000040000FA\n"
              ":020000040001F9\n"
              ":08FFF800A0A1A2A3A4A5A6A7E5\n"
              ":020000040002F8\n"
              ":08000000A8A9AAABACADAEAF9C\n"
              ":00000001FF");
    const uint8_t two[] = {0xDE, 0xAD};
    EXPECT_EQ(Written(dir,
                      [&](SaveAsIntel& w) {
                          w.WriteRange(DkLocation(3, 0x8000), 2, two);
                          // A length of zero must add no record, so the expected text holds a
                          // single data record.
                          w.WriteRange(DkLocation(3, 0x8000), 0, two);
                      }),
              ":020000040000FA\n:02800000DEADF3\n:00000001FF");
}

TEST(HexWriter, RecordSizeIsKeptToWhatARecordCanSay) {
    Folder dir("hex_sizes");
    const std::string path = dir.Path("x.hex");
    // The length field of a HEX record is one byte, so 4096 is cut to 255; at the other end, 0 is
    // raised to 1.
    SaveAsIntel big(std::fopen(path.c_str(), "w"), 4096);
    EXPECT_EQ(big.BytesPerRecord(), 255);
    // A null stream is accepted: WriteStart does not crash on it, and the failure is reported by
    // Close.
    SaveAsIntel none(nullptr, 0);
    EXPECT_EQ(none.BytesPerRecord(), 1);
    none.WriteStart();
    EXPECT_EQ(none.Close(), -1) << "nothing reached a file";
}

TEST(HexWriter, BaseNamesComeFromTheLastPathComponent) {
    // The name is cut at its last dot, provided that dot comes after the last separator, '/' or
    // '\\'. So prog.v2.ihx loses just .ihx, while the dot in out.d belongs to a folder and gives
    // no base name.
    const struct {
        const char* load;
        const char* base;  // null: no base name
    } cases[] = {
        {"prog.ihx", "prog"},
        {"/work/prog.ihx", "/work/prog"},
        {"/work/prog.v2.ihx", "/work/prog.v2"},
        {"C:\\work\\prog.ihx", "C:\\work\\prog"},
        {"prog.", "prog"},
        {"prog", nullptr},
        {"", nullptr},
        {"/work/out.d/prog", nullptr},
        {"C:\\out.d\\prog", nullptr},
        {"out.d/sub\\prog", nullptr},
    };
    for (const auto& c : cases) {
        // The preset value shows that a refused name leaves the output argument as it was.
        std::string base = "untouched";
        EXPECT_EQ(TdHexBaseName(c.load, base), c.base != nullptr) << c.load;
        EXPECT_EQ(base, c.base ? c.base : "untouched") << c.load;
    }
}

TEST(HexWriter, CodeBanks) {
    TdDownloadSettings banked;
    banked.banked = true;
    banked.codeBankStart = 0x8000;
    banked.codeBankEnd = 0x10000;
    TdDownloadSettings near;
    TdDownloadSettings ext2;  // the extended2 core's bank area
    ext2.banked = true;
    ext2.codeBankStart = 0;
    ext2.codeBankEnd = 0xFFFF;
    // Inside the bank window the upper 16 bits give the bank: 0x28000 has the low part 0x8000 and
    // goes to bank 2. An address with zero upper bits in the window, such as 0x8000, counts as
    // bank 1, and one below the window, such as 0x0100, as bank 0.
    const struct {
        const TdDownloadSettings* s;
        uint32_t address;
        int bank;
    } cases[] = {
        {&near, 0x18000, 0},  {&banked, 0x0100, 0},  {&banked, 0x8000, 1},  {&banked, 0xFFFF, 1},
        {&banked, 0x18000, 1}, {&banked, 0x28000, 2}, {&banked, 0x3FFFF, 3},
        // No common area: every address goes to the linear file of bank 0.
        {&ext2, 0x0100, 0},    {&ext2, 0xFFFF, 0},    {&ext2, 0x10100, 0},   {&ext2, 0x3FFFF, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(TdCodeBank(c.address, *c.s), c.bank) << std::hex << c.address;
}

// Records every send with the file's text at that moment, and every write.
class Recorder : public TdDownloadTarget {
public:
    struct Sent {
        std::string path;
        int32_t bank;
        std::string text;
    };
    struct Written {
        int zone;
        uint64_t address;
        std::vector<uint8_t> data;
    };
    int32_t SendHexFile(const std::string& path, int32_t bank) override {
        // The file must be read here, during the call: unless HEX files are preserved, the
        // downloader deletes it before it returns.
        sent.push_back({path, bank, ReadFile(path)});
        return sendResult;
    }
    int16_t WriteNonCode(const DkLocation& at, uint32_t length, const uint8_t* data) override {
        // The bytes are copied so that later checks do not depend on the caller's buffer.
        written.push_back({at.GetZoneId(), at.GetAddress(), std::vector<uint8_t>(data, data + length)});
        return writeResult;
    }
    std::vector<Sent> sent;
    std::vector<Written> written;
    // What the target answers; a test sets a negative value here or in writeResult to play a
    // failing adapter.
    int32_t sendResult = 0;
    int16_t writeResult = 0;
};

// An image whose records point into storage of its own.
struct Image {
    std::vector<std::vector<uint8_t>> storage;
    std::vector<TdImageChunk> records;
    void Add(int zone, uint32_t start, std::vector<uint8_t> bytes) {
        storage.push_back(std::move(bytes));
        // Pointer and size come from the stored vector, because the argument has been moved from
        // by now. Since records point into storage, a copied Image would still refer to the first
        // one's bytes; pass it by reference.
        records.push_back({zone, start, storage.back().data(), static_cast<uint32_t>(storage.back().size())});
    }
    // With this room reserved, adding up to 4096 chunks never relocates the stored vectors.
    Image() { storage.reserve(4096); }
};

class HexDownload : public ddftest::DdfTest {
protected:
    void SetUp() override {
        DdfTest::SetUp();
        settings.loadFileName = dir.Path("app.ihx");
    }
    // Mirrors the naming rule of the download: base name, then _bank and the number, so app.ihx
    // gives app_bank0.hex.
    std::string HexPath(int bank) const { return dir.Path("app_bank" + std::to_string(bank) + ".hex"); }
    // The banked code model with this bank area.
    void Banked(uint32_t start, uint32_t end) {
        settings.banked = true;
        settings.codeBankStart = start;
        settings.codeBankEnd = end;
    }

    // gtest builds a new fixture for each test, so each one starts with an emptied folder.
    Folder dir{"hex_download"};
    TdDownloadSettings settings;
    Recorder target;
    Image image;
};

TEST_F(HexDownload, OneFilePerBankSentInOrderThenRemoved) {
    Banked(0x8000, 0x10000);
    // Zone 3 is code and goes into HEX files, while the zone 1 record goes straight to
    // WriteNonCode. The higher bank is added first to show that the sending order does not follow
    // the order of the records.
    image.Add(3, 0x18000, {0xDE, 0xAD});
    image.Add(1, 0x0040, {1, 2, 3});
    image.Add(3, 0x0100, {0x12, 0x34});
    std::vector<TdHexFile> files;
    EXPECT_EQ(TdDownloadImage(image.records, settings, target, &files), 0);
    ASSERT_EQ(target.sent.size(), 2u);
    EXPECT_EQ(target.sent[0].path, HexPath(0));
    EXPECT_EQ(target.sent[0].bank, -1) << "bank 0 is sent as -1";
    EXPECT_EQ(target.sent[0].text, ":020000040000FA\n:020100001234B7\n:00000001FF");
    EXPECT_EQ(target.sent[1].path, HexPath(1));
    EXPECT_EQ(target.sent[1].bank, 1);
    EXPECT_EQ(target.sent[1].text, ":020000040000FA\n:02800000DEADF3\n:00000001FF") << "at its 16-bit address";
    // The list still names the files after they have been removed from disk.
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[1].bank, 1);
    EXPECT_FALSE(Exists(HexPath(0)));
    EXPECT_FALSE(Exists(HexPath(1)));
    ASSERT_EQ(target.written.size(), 1u);
    EXPECT_EQ(target.written[0].zone, 1);
    EXPECT_EQ(target.written[0].address, 0x40u);
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(HexDownload, PreservedFilesStay) {
    settings.preserveHexFiles = true;
    image.Add(3, 0x0000, Bytes(20, 0));
    EXPECT_EQ(TdDownloadImage(image.records, settings, target), 0);
    ASSERT_TRUE(Exists(HexPath(0)));
    // The sent text was taken before the download ended, so equality shows the kept file was not
    // changed afterwards.
    EXPECT_EQ(ReadFile(HexPath(0)), target.sent[0].text);
}

// A failed download says why, sends nothing more, and takes the HEX files
// it wrote with it unless they are to be preserved.
TEST_F(HexDownload, AFailedDownloadSaysWhyAndRemovesItsFiles) {
    struct Case {
        const char* name;
        // Arranging is deferred because it has to act after the folder, settings and target of a
        // round were reset; the expected text is built later still, from the fixture's paths.
        std::function<void()> arrange;
        std::function<std::string()> why;
        size_t sent;
    };
    const std::vector<Case> cases = {
        {"the adapter refuses the first file", [this] { target.sendResult = -8; },
         [this] {
             // Bank 0 is reported as -1, the value it was sent with. The count of 1 below includes
             // the refused send itself.
             return "The debug adapter did not program the HEX file '" + HexPath(0) +
                    "' (code bank -1): it answered -8. The download stopped there.";
         },
         1},
        {"the folder is missing", [this] { settings.loadFileName = dir.Path("missing/app.ihx"); },
         [this] {
             return "The HEX file '" + dir.Path("missing/app_bank0.hex") +
                    "' cannot be written: No such file or directory. Nothing was downloaded.";
         },
         0},
        {"the second file cannot be made",
         [this] { std::filesystem::create_directories(HexPath(1)); },
         [this] {
             // A directory sits where the bank 1 file should go, so opening it fails. That nothing
             // was sent, not even bank 0, shows that the files are all written before the first
             // send.
             return "The HEX file '" + HexPath(1) + "' cannot be written: Is a directory. Nothing was downloaded.";
         },
         0},
        {"the disk is full", [this] { std::filesystem::create_symlink("/dev/full", HexPath(0)); },
         [this] {
             // On Linux /dev/full opens normally but fails writes with a no-space error, so this
             // case passes the open and fails while the text is being written out.
             return "The HEX file '" + HexPath(0) + "' could not be written whole. Nothing was downloaded.";
         },
         0},
    };
    for (bool preserve : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (preserve ? ", preserved" : ""));
            // Earlier rounds may leave a directory, a link or preserved files at these paths,
            // which would spoil the next case.
            std::filesystem::remove_all(dir.Root());
            std::filesystem::create_directories(dir.Root());
            settings = TdDownloadSettings();
            settings.loadFileName = dir.Path("app.ihx");
            settings.preserveHexFiles = preserve;
            // Has to follow the reset of the settings, which would otherwise wipe the bank area
            // again.
            Banked(0x8000, 0x10000);
            // Drops the former sends and also sets the results back to 0, undoing the -8 of the
            // first case.
            target = Recorder();
            Image img;
            img.Add(3, 0x0100, {1});
            img.Add(3, 0x18000, {2});
            img.Add(1, 0x0000, {3});
            c.arrange();
            std::vector<TdHexFile> files;
            EXPECT_EQ(TdDownloadImage(img.records, settings, target, &files), -1);
            EXPECT_EQ(Boxes(), std::vector<std::string>{"Warning: " + c.why()});
            EXPECT_EQ(target.sent.size(), c.sent) << "nothing after the failure";
            // Non-code data is written after the HEX files were sent, so a failure before or
            // during sending leaves it untouched.
            EXPECT_TRUE(target.written.empty());
            // The list may name just those files that were really opened: with preserving on, a
            // listed missing/app_bank0.hex would fail this check. symlink_status looks at the
            // entry itself, so the link to /dev/full is judged and not the device behind it.
            for (const TdHexFile& file : files)
                EXPECT_EQ(std::filesystem::exists(std::filesystem::symlink_status(file.path)), preserve) << file.path;
        }
    }
}

// A bank file has 16-bit addresses: code across a 64 KB boundary fits no
// bank and is refused before any file is made.
TEST_F(HexDownload, BankedCodeAcrossSixtyFourKilobytesIsRefused) {
    Banked(0x8000, 0x10000);
    // The last address is start + length - 1, so 0xFFF8 with 16 bytes ends at 0x10007, and two
    // bytes at 0x1FFFF are enough to cross.
    const struct {
        uint32_t start;
        size_t length;
        const char* why;
    } cases[] = {
        {0xFFF8, 16, "Code from address 0xFFF8 to 0x10007 crosses the 64 KB boundary at 0x10000"},
        {0x1FFFF, 2, "Code from address 0x1FFFF to 0x20000 crosses the 64 KB boundary at 0x20000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        Image img;
        // This record alone would be fine; it proves that one bad record stops the files for the
        // good ones too.
        img.Add(3, 0x0000, {0x02, 0x00, 0x10});
        img.Add(3, c.start, Bytes(c.length, 0));
        Recorder t;
        EXPECT_EQ(TdDownloadImage(img.records, settings, t), -1);
        EXPECT_TRUE(t.sent.empty());
        EXPECT_FALSE(Exists(HexPath(0)));
        EXPECT_EQ(Boxes(), std::vector<std::string>{std::string("Warning: ") + c.why +
                                                    ": no code bank holds it whole. Nothing was downloaded."});
    }
    image.Add(3, 0x1FFF0, Bytes(16, 0));  // up to the bank's last byte is fine
    EXPECT_EQ(TdDownloadImage(image.records, settings, target), 0);
    EXPECT_TRUE(Boxes().empty());
}

// With the whole 64 KB banked the driver reads a banked address at its own
// linear address: one file, sent as linear, holds every bank at those
// addresses, across 64 KB boundaries too.
TEST_F(HexDownload, WholeSpaceBankedCodeGoesToOneLinearFile) {
    Banked(0, 0xFFFF);
    image.Add(3, 0x10100, {0xAA});
    image.Add(3, 0x0100, {0x55});
    // The first byte is the last one below 0x30000 and the second lies on it, so the pair is split
    // into two records, each under its own extended address.
    image.Add(3, 0x2FFFF, {0x01, 0x02});
    EXPECT_EQ(TdDownloadImage(image.records, settings, target), 0);
    ASSERT_EQ(target.sent.size(), 1u);
    EXPECT_EQ(target.sent[0].path, HexPath(0));
    EXPECT_EQ(target.sent[0].bank, -1);
    EXPECT_EQ(target.sent[0].text,
              ":020000040000FA\n:0101000055A9\n"
              ":020000040001F9\n:01010000AA54\n"
              ":020000040002F8\n:01FFFF000100\n"
              ":020000040003F7\n:0100000002FD\n:00000001FF");
    EXPECT_TRUE(Boxes().empty());
}

// Data that did not reach the target fails the download, once every record
// was tried and each failure warned about.
TEST_F(HexDownload, FailedNonCodeWritesFailTheDownload) {
    // Zone 0 has the higher address, so an order by zone would write 0x20 first; the check below
    // expects 0x10.
    image.Add(0, 0x20, {1});
    image.Add(1, 0x10, {2});
    image.Add(3, 0x00, {3});
    target.writeResult = -1;
    EXPECT_EQ(TdDownloadImage(image.records, settings, target), -1);
    ASSERT_EQ(target.written.size(), 2u);
    EXPECT_EQ(target.written[0].address, 0x10u) << "in address order";
    const std::string warning = "Warning: Failed to write none code memory during download.";
    EXPECT_EQ(Boxes(), (std::vector<std::string>{warning, warning}));
    // The code still goes out, since the HEX file is sent before the non-code writes are tried.
    EXPECT_EQ(target.sent.size(), 1u);
}

// A load file without extension in a folder whose name has a '.' must not
// make files beside that folder (where they could overwrite and then
// delete someone else's file).
TEST_F(HexDownload, ALoadFileWithoutExtensionIsRefused) {
    // Cutting at the last dot of the whole path would turn out.d/prog into out, and the bank 0
    // file would be this very out_bank0.hex.
    const std::string foreign = dir.Write("out_bank0.hex", "someone else's file");
    settings.loadFileName = dir.Path("out.d/prog");
    image.Add(3, 0x0100, {1});
    EXPECT_EQ(TdDownloadImage(image.records, settings, target), -1);
    EXPECT_TRUE(target.sent.empty());
    EXPECT_EQ(ReadFile(foreign), "someone else's file");
    EXPECT_FALSE(Exists(dir.Path("out.d/prog_bank0.hex")));
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Warning: The HEX files cannot be named after the load file '" +
                                                settings.loadFileName +
                                                "': its name has no extension. Nothing was downloaded."});
}

// Near code has 16-bit addresses; code above 0xFFFF would have been written
// over the code at the truncated address.
TEST_F(HexDownload, NearCodeAboveSixtyFourKilobytesIsRefused) {
    // The message names the first address outside the space, not the start of the record: 32 bytes
    // from 0xFFF0 begin inside and are reported at 0x10000.
    const struct {
        uint32_t start;
        size_t length;
        const char* address;
    } cases[] = {{0x10000, 4, "0x10000"}, {0xFFF0, 32, "0x10000"}, {0x18000, 1, "0x18000"}};
    for (const auto& c : cases) {
        Image img;
        // Truncated to 16 bits, 0x10000 would become 0 and fall on this record.
        img.Add(3, 0x0000, {0x02, 0x00, 0x10});
        img.Add(3, c.start, Bytes(c.length, 0));
        Recorder t;
        EXPECT_EQ(TdDownloadImage(img.records, settings, t), -1) << std::hex << c.start;
        EXPECT_TRUE(t.sent.empty());
        EXPECT_FALSE(Exists(HexPath(0)));
        EXPECT_EQ(Boxes(), std::vector<std::string>{std::string("Warning: Code at address ") + c.address +
                                                    " lies outside the 64 KB code space of the near code model. "
                                                    "Nothing was downloaded."});
    }
    image.Add(3, 0xFFF0, Bytes(16, 0));  // up to the last byte is fine
    EXPECT_EQ(TdDownloadImage(image.records, settings, target), 0);
}

// A bank that comes back after another one (a bank area that ends below
// 0x10000) goes on in its file instead of starting it anew.
TEST_F(HexDownload, ABankThatComesBackKeepsItsEarlierCode) {
    Banked(0x8000, 0xF000);
    // Taken by address, the banks run 0, 1, 0: 0x0100 lies below the area, 0x9000 in it, and
    // 0xF800 above its end at 0xF000. Both bank 0 bytes must end up in one file, which is sent
    // once.
    image.Add(3, 0xF800, {0xCC});
    image.Add(3, 0x9000, {0xBB});
    image.Add(3, 0x0100, {0xAA});
    EXPECT_EQ(TdDownloadImage(image.records, settings, target), 0);
    ASSERT_EQ(target.sent.size(), 2u);
    EXPECT_EQ(target.sent[0].bank, -1);
    EXPECT_EQ(target.sent[0].text, ":020000040000FA\n:01010000AA54\n:01F80000CC3B\n:00000001FF");
    EXPECT_EQ(target.sent[1].bank, 1);
}

// Parsing what was sent, bank by bank, gives the image back.
TEST_F(HexDownload, WhatIsSentIsTheImageSplitByBank) {
    for (bool banked : {false, true}) {
        settings.banked = banked;
        settings.codeBankStart = banked ? 0x8000 : 0;
        settings.codeBankEnd = banked ? 0x10000 : 0;
        for (unsigned seed = 1; seed <= 40; ++seed) {
            // Fixed seeds make a failure repeatable with the same standard library, and the seed
            // is named in the failure message.
            std::mt19937 rng(seed);
            Image img;
            std::map<uint64_t, uint8_t> code;  // original address -> byte
            std::map<std::pair<int, uint64_t>, uint8_t> other;
            const int count = std::uniform_int_distribution<int>(1, 24)(rng);
            for (int i = 0; i < count; ++i) {
                const int zone = std::uniform_int_distribution<int>(0, 3)(rng) == 0 ? 1 : 3;
                // Code lies in the common area or, banked, in a bank's window.
                const int bank = banked && zone == 3 ? std::uniform_int_distribution<int>(0, 3)(rng) : 0;
                // Bank 2, for example, gets 0x28000 to 0x2FFFF; bank 0 starts at 0.
                const uint32_t low = bank ? (uint32_t(bank) << 16) | 0x8000 : 0;
                // Banked common code stops at 0x7FFF, because 0x8000 would count as bank 1 and
                // share a file address with 0x18000.
                const uint32_t high = bank ? (uint32_t(bank) << 16) | 0xFFFF : (banked && zone == 3 ? 0x7FFF : 0xFFFF);
                const uint32_t start = std::uniform_int_distribution<uint32_t>(low, high)(rng);
                // Capping at high - start + 1 keeps a chunk within its area, so no 64 KB boundary
                // is crossed and the download is never refused on that account.
                const uint32_t length =
                    std::uniform_int_distribution<uint32_t>(1, std::min<uint32_t>(512, high - start + 1))(rng);
                bool free = true;
                for (uint32_t a = start; a < start + length && free; ++a)
                    free = zone == 3 ? !code.count(a) : !other.count({zone, a});
                // Overlapping chunks are dropped, as two values for one address would leave no
                // single expected byte. The first chunk always fits, so the image is never empty.
                if (!free) continue;
                std::vector<uint8_t> bytes(length);
                for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng());
                // The expected maps are filled before the bytes are moved into the image.
                for (uint32_t k = 0; k < length; ++k) {
                    if (zone == 3)
                        code[start + k] = bytes[k];
                    else
                        other[{zone, start + k}] = bytes[k];
                }
                img.Add(zone, start, std::move(bytes));
            }
            // Just the records are shuffled; the storage they point into stays put.
            std::shuffle(img.records.begin(), img.records.end(), rng);
            Recorder t;
            ASSERT_EQ(TdDownloadImage(img.records, settings, t), 0) << "seed " << seed;

            std::map<uint64_t, uint8_t> back;
            std::set<int32_t> banks;
            for (const Recorder::Sent& s : t.sent) {
                EXPECT_TRUE(banks.insert(s.bank).second) << "one file per bank";
                EXPECT_EQ(s.text.rfind(SaveAsIntel::kStartText, 0), 0u);
                // The end text is 11 characters long; a shorter string would make the subtraction
                // below wrap around.
                ASSERT_GE(s.text.size(), 11u);
                EXPECT_EQ(s.text.substr(s.text.size() - 11), SaveAsIntel::kEndText);
                const sim8051::HexImage parsed = sim8051::ParseIntelHex(s.text);
                ASSERT_TRUE(parsed.ok()) << parsed.error;
                // Undoes the split by bank: in bank 2, file address 0x8000 becomes 0x28000 again.
                // Bank 0 arrives as -1 and adds no bits.
                const uint64_t bankBits = s.bank > 0 ? uint64_t(s.bank) << 16 : 0;
                for (const sim8051::HexChunk& chunk : parsed.chunks) {
                    EXPECT_LE(chunk.data.size(), 16u);
                    for (size_t k = 0; k < chunk.data.size(); ++k) {
                        const uint64_t a = chunk.address + k;
                        ASSERT_LT(a, 0x10000u) << "16-bit addresses in every file";
                        // emplace refuses an address that is already there, which exposes a byte
                        // sent twice.
                        EXPECT_TRUE(back.emplace(bankBits | a, chunk.data[k]).second) << "each byte once";
                    }
                }
            }
            // Comparing whole maps finds missing, extra and altered bytes alike.
            EXPECT_EQ(back, code) << "seed " << seed << (banked ? " banked" : " near");
            std::map<std::pair<int, uint64_t>, uint8_t> written;
            for (const Recorder::Written& w : t.written)
                for (size_t k = 0; k < w.data.size(); ++k) written[{w.zone, w.address + k}] = w.data[k];
            EXPECT_EQ(written, other) << "seed " << seed;
        }
    }
}

}  // namespace
