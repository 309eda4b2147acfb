// Fuzz target for the breakpoints kept in the debugger's storage and for
// the breakpoint texts of driver-table entries 36 and 37. The input is a
// storage file, optionally followed by "\n\0\0" and entry-36 texts, one a
// line. The file is used as the host uses it: its breakpoint records are
// loaded by the categories, armed when the session is ready, fetched as
// texts through entry 37 into buffers of every size, and saved back, after
// which the file must read again. Then each text is given to entry 36.
// Every input starts from a fresh kernel with a small program loaded and
// the Code and Log categories over a driver with four hardware
// breakpoints, so a finding replays alone. The file is read a second time
// by the breakpoint processor, from its own section.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <set>
#include <streambuf>
#include <string>
#include <unistd.h>
#include <vector>

#include "breakpoints/dbp_processor.h"
#include "breakpoints/dbu_bp_persistence.h"
#include "breakpoints/dbu_bp_registry.h"
#include "breakpoints/dbu_bp_session.h"
#include "breakpoints/dbu_low_level_break.h"
#include "breakpoints/dbu_system_macros.h"
#include "driver/entry/driver_table.h"
#include "fuzz/fuzz_support.h"
#include "kernel_client/dk_kernel.h"
#include "kernel_client/dk_macros.h"
#include "kernel_client/dk_userbp.h"
#include "kernel_client/dk_zones.h"
#include "platform/ide/corvane.h"
#include "platform/ide/corvane_storage.h"
#include "platform/kernel/debug_file.h"
#include "platform/kernel/kernel_tasks.h"
#include "platform/kernel/kernel_values.h"
#include "platform/kernel/substitute_kernel.h"

namespace {
std::filesystem::path g_dir;

// Two functions with a line each, and a variable.
const char kDebugRecords[] =
    "M:prog\n"
    "F:G$main$0_0$0({2}DF,SV:S),C,0,0,0,0,0\n"
    "F:G$step$0_0$0({2}DF,SC:U),C,0,0,0,0,0\n"
    "S:G$counter$0_0$0({1}SC:U),E,0,0\n"
    "L:G$main$0_0$0:0\n"
    "L:XG$main$0_0$0:1F\n"
    "L:G$step$0_0$0:20\n"
    "L:XG$step$0_0$0:2F\n"
    "L:C$prog.c$5$0_0$1:0\n"
    "L:C$prog.c$9$0_0$2:20\n"
    "L:G$counter$0_0$0:30\n";
const char kImage[] = ":0300000002000AF1\n:00000001FF\n";

// The device's four hardware breakpoints.
class FourUnits : public DbuBreakTarget {
public:
    int16_t SetBreak(const TduBreakRequest& r, uint32_t) override {
        if (armed.size() >= 4) return -1;
        armed.insert({r.access, r.location.GetAddress()});
        return 0;
    }
    int16_t ClearBreak(const TduBreakRequest& r, uint32_t) override {
        return armed.erase({r.access, r.location.GetAddress()}) ? 0 : -1;
    }
    int16_t NormalizeLocation(TduBreakRequest&) override { return 0; }
    int16_t ListBreakUsage(std::vector<TduBreakUsage>&) override { return 0; }
    bool AccessKindCovers(int existing, int asked) override { return existing == asked; }
    std::set<std::pair<int, uint64_t>> armed;
};

std::vector<std::string> Lines(const uint8_t* data, size_t size) {
    std::vector<std::string> lines(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == '\n')
            lines.emplace_back();
        else
            lines.back().push_back(static_cast<char>(data[i]));
    }
    return lines;
}

// Every breakpoint's text through entry 37, into buffers too short, just
// long enough and longer; a buffer is never written past its end.
void FetchTexts() {
    const DkDriverFunctions_1& table = *TdDriverTable();
    for (DkUserBreakpointBase* bp : DkGetAllUserBreakpoints()) {
        const int needed = table.SaveBreak(bp->GetId(), 0, nullptr);
        if (needed < 0) continue;
        for (int size : {0, 1, 19, 20, needed - 1, needed, needed + 1}) {
            if (size < 0) continue;
            std::unique_ptr<char[]> buffer(new char[static_cast<size_t>(size) + 1]);
            vfuzz::Check(table.SaveBreak(bp->GetId(), size, buffer.get()) == needed);
        }
    }
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_dir = vfuzz::QuietStart("storage_fuzz");
    std::ofstream(g_dir / "prog.cdb") << kDebugRecords;
    std::ofstream(g_dir / "prog.ihx") << kImage;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const uint8_t kSplit[] = {'\n', 0, 0};
    const uint8_t* split = static_cast<const uint8_t*>(memmem(data, size, kSplit, sizeof kSplit));
    const size_t fileSize = split ? static_cast<size_t>(split - data) : size;
    const std::string file = (g_dir / "debug.storage").string();
    std::ofstream(file, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data),
                                                                  static_cast<std::streamsize>(fileSize));

    auto& kernel = vkernel::SubstituteKernel::Instance();
    kernel.Reset();
    DkAttachKernel(kernel.Table());
    DkLoadZones();
    IfUsingModeSetCLI();
    vkernel::TaskSpace::Instance().Reset();
    FourUnits target;
    DbuSetBreakTarget(&target);
    DbuResetBreakpointSession();
    vfuzz::Check(vkernel::LoadProgram((g_dir / "prog.ihx").string()).ok());
    IfPersistentStorage::RemoveStorages();
    DbuCreateBpCategory(kDbuBpCode, 0, 0);
    DbuCreateBpCategory(kDbuBpLog, 0, 0);
    DkSetMacroFunctions(DbuSystemMacroTable);
    vkernel::RegisterModuleMacros();

    if (IfPersistentStorage::UseFile(file, nullptr)) {
        IfPersistentStorage::CreateStorage("Debug");
        DbuLoadBreakpoints();
        kernel.PostEvent(7);
        FetchTexts();
        DbuSaveBreakpoints();
        // What was saved reads back.
        IfPersistentStorage::RemoveStorages();
        std::string error;
        vfuzz::Check(IfPersistentStorage::UseFile(file, &error));
        IfPersistentStorage::RemoveStorages();
    }
    // The same file read by the breakpoint processor, from its own section.
    DbpSetProcessorMode(true);
    if (IfPersistentStorage::UseFile(file, nullptr)) {
        IfPersistentStorage::CreateStorage("Debug");
        DbpLoadBreakpoints();
        kernel.PostEvent(7);
        DbpSaveBreakpoints();
        IfPersistentStorage::RemoveStorages();
        std::string error;
        vfuzz::Check(IfPersistentStorage::UseFile(file, &error));
        IfPersistentStorage::RemoveStorages();
    }
    DbpSetProcessorMode(false);
    if (split) {
        const DkDriverFunctions_1& table = *TdDriverTable();
        for (const std::string& text : Lines(split + sizeof kSplit, size - fileSize - sizeof kSplit))
            table.RestoreBreak(text.c_str());
        FetchTexts();
    }

    DbuRemoveBpCategory(kDbuBpCode);
    DbuRemoveBpCategory(kDbuBpLog);
    vfuzz::Check(DkGetAllUserBreakpoints().empty());
    DkSetMacroFunctions(nullptr);
    DbuResetBreakpointSession();
    DbuSetBreakTarget(nullptr);
    IfPersistentStorage::RemoveStorages();
    return 0;
}
