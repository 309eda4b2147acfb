/*
 * Fills a text table from the registered profilers while holding the profiling lock, then writes
 * it out as HTML once the lock is released.
 */
#include "analysis/dbu_profiling_report.h"

#include <fstream>
#include <mutex>
#include <vector>

#include "analysis/dbu_function_profiling.h"
#include "foundation/ge_text_table.h"

void WriteProfilingReport(const std::string& path, uint64_t total) {
    std::ofstream out(path, std::ios::out | std::ios::trunc);
    if (!out) return;
    GeTextTable2::TextTable table("Breakpoint Profiling Report");
    table << GeTextTable2::PutHeaderRow << GeTextTable2::PutHAlign(GeTextTable2::kLeft)
          << "Function\tCallee\t#Calls\tCycles\tPercent\f";
    {
        // The live profilers as they stand: hits may come in meanwhile.
        std::lock_guard<std::recursive_mutex> lock(DbuProfilingLock());
        // These are bare pointers into the registry, so they may be used only while the lock is
        // held.
        std::vector<DbuProfiler*> profilers;
        DbuCopyRegistry(profilers);
        for (const DbuProfiler* p : profilers) p->WriteReportLine(table, total);
    }
    // Three tabs leave Callee and #Calls empty, putting total under Cycles; it is the caller's
    // figure, not a sum of the rows.
    table << GeTextTable2::PutFooterRow << "Total\t"
          << "\t\t" << total << "\f";
    table.WriteHtml(out, 0xE0E0E0, 1, 2, 0);
}
