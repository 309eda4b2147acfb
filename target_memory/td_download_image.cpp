#include "target_memory/td_download_image.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>

#include "driver/core/dbu_messages.h"
#include "driver/core/td_sidebug.h"
#include "target_memory/dbu_hex_upload.h"

namespace {
constexpr uint64_t kNearCodeSize = 0x10000;
}  // namespace

bool TdHexBaseName(const std::string& loadFileName, std::string& base) {
    // Only the last component counts: a '.' in a folder name must not make
    // the files land beside that folder.
    const size_t slash = loadFileName.find_last_of("\\/");
    const size_t dot = loadFileName.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
    base = loadFileName.substr(0, dot);
    return true;
}

namespace {
// With the whole 64 KB banked there is no common area: the driver reads a
// banked address at its own linear address, and only the linear file of
// bank 0 can put the code there.
bool AllLinear(const TdDownloadSettings& s) { return s.banked && s.codeBankStart == 0; }

uint32_t FileAddress(uint32_t address, const TdDownloadSettings& s) {
    return AllLinear(s) ? TdLinearCodeAddress(address, true, 0) : address & 0xFFFF;
}
}  // namespace

int TdCodeBank(uint32_t address, const TdDownloadSettings& s) {
    if (!s.banked || AllLinear(s)) return 0;
    if (address >= s.codeBankStart && address < s.codeBankEnd) return 1;
    if (address >= s.codeBankStart) return static_cast<int>(address >> 16);
    return 0;
}

int16_t TdDownloadImage(const std::vector<TdImageChunk>& records, const TdDownloadSettings& settings,
                        TdDownloadTarget& target, std::vector<TdHexFile>* filesOut) {
    std::string base;
    if (!TdHexBaseName(settings.loadFileName, base)) {
        DbuWarning("The HEX files cannot be named after the load file '" + settings.loadFileName +
                   "': its name has no extension. Nothing was downloaded.");
        return -1;
    }
    std::vector<TdImageChunk> sorted = records;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const TdImageChunk& a, const TdImageChunk& b) { return a.start < b.start; });

    // Near code has 16-bit addresses: code above them would be written over
    // the code at the truncated address.
    if (!settings.banked) {
        for (const TdImageChunk& r : sorted) {
            if (r.zone == settings.codeZone && uint64_t(r.start) + r.length > kNearCodeSize) {
                const uint64_t first = std::max<uint64_t>(r.start, kNearCodeSize);
                DbuWarningF("Code at address 0x%llX lies outside the 64 KB code space of the near code model. "
                            "Nothing was downloaded.",
                            static_cast<unsigned long long>(first));
                return -1;
            }
        }
    }

    // A bank file has 16-bit addresses: the part of a record past its 64 KB
    // boundary would go to an address the adapter refuses, or to another
    // place than the record's.
    if (settings.banked && !AllLinear(settings)) {
        for (const TdImageChunk& r : sorted) {
            if (r.zone != settings.codeZone || (r.start & 0xFFFF) + uint64_t{r.length} <= kNearCodeSize) continue;
            const uint64_t boundary = (uint64_t{r.start} | 0xFFFF) + 1;
            DbuWarningF("Code from address 0x%X to 0x%llX crosses the 64 KB boundary at 0x%llX: no code bank holds "
                        "it whole. Nothing was downloaded.",
                        r.start, static_cast<unsigned long long>(uint64_t{r.start} + r.length - 1),
                        static_cast<unsigned long long>(boundary));
            return -1;
        }
    }

    // One file per bank, in the order the banks first appear; a bank that
    // comes back after another one goes on in its own file.
    std::vector<int> bankOrder;
    std::map<int, std::vector<const TdImageChunk*>> byBank;
    for (const TdImageChunk& r : sorted) {
        if (r.zone != settings.codeZone) continue;
        const int bank = TdCodeBank(r.start, settings);
        auto& list = byBank[bank];
        if (list.empty()) bankOrder.push_back(bank);
        list.push_back(&r);
    }

    std::vector<TdHexFile> files;
    // A failed download says why and takes the files it wrote with it.
    auto fail = [&](const std::string& why) -> int16_t {
        if (!settings.preserveHexFiles)
            for (const TdHexFile& file : files) std::remove(file.path.c_str());
        if (filesOut) *filesOut = files;
        DbuWarning(why);
        return -1;
    };
    for (int bank : bankOrder) {
        char name[32];
        std::snprintf(name, sizeof name, "_bank%d.hex", bank);
        const std::string path = base + name;
        FILE* f = std::fopen(path.c_str(), "w");
        if (!f) {
            const std::string why = std::strerror(errno);
            return fail("The HEX file '" + path + "' cannot be written: " + why + ". Nothing was downloaded.");
        }
        files.push_back({bank == 0 ? -1 : bank, path});
        SaveAsIntel writer(f, 16);
        writer.WriteStart();
        for (const TdImageChunk* r : byBank[bank])
            writer.WriteRange(DkLocation(settings.codeZone, FileAddress(r->start, settings)), r->length, r->data);
        writer.WriteEnd();
        // A file that did not reach the disk whole must not be programmed.
        if (writer.Close() != 0)
            return fail("The HEX file '" + path + "' could not be written whole. Nothing was downloaded.");
    }
    if (filesOut) *filesOut = files;

    for (const TdHexFile& file : files) {
        if (const int32_t status = target.SendHexFile(file.path, file.bank))
            return fail("The debug adapter did not program the HEX file '" + file.path + "' (code bank " +
                        std::to_string(file.bank) + "): it answered " + std::to_string(status) +
                        ". The download stopped there.");
        if (!settings.preserveHexFiles) std::remove(file.path.c_str());
    }

    // A program whose data did not reach the target would run with holes:
    // the download fails, after every record was tried.
    bool written = true;
    for (const TdImageChunk& r : sorted) {
        if (r.zone == settings.codeZone) continue;
        if (target.WriteNonCode(DkLocation(r.zone, r.start), r.length, r.data) != 0) {
            DbuWarning("Failed to write none code memory during download.");
            written = false;
        }
    }
    return written ? 0 : -1;
}
