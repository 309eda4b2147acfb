/*
 * Sends each kernel log line to a watcher, an error stream and an optional file. The kernel's
 * callback carries no context, so these destinations sit in one process-wide sink under a mutex,
 * which the constructor fills and the destructor empties.
 */
#include "host/debug_log_echo.h"

#include <fstream>
#include <mutex>

#include "kernel_abi/dk_abi_text.h"
#include "platform/kernel/substitute_kernel.h"

namespace vhost {

namespace {

struct LogSink {
    std::mutex mutex;
    std::ostream* err = nullptr;
    std::ofstream file;
    DebugLogEcho::Watcher watcher;
};
LogSink g_sink;

// Log lines quote files and stored breakpoints: what reaches the terminal
// (or a file a person will cat) shows their control characters instead of
// obeying them.
void Echo(int severity, const std::string& text) {
    // A severity outside 0 to 3, such as 7, takes the empty name and prints without a label.
    static const char* const kNames[] = {"", "info: ", "warning: ", "error: "};
    const char* name = kNames[severity >= 0 && severity <= 3 ? severity : 0];
    const std::string shown = DkVisibleText(text);
    std::lock_guard<std::mutex> lock(g_sink.mutex);
    // The watcher gets the raw text and runs with the mutex held, so calling Watch from inside it
    // would lock the same mutex twice.
    if (g_sink.watcher) g_sink.watcher(severity, text);
    if (g_sink.err) *g_sink.err << "[log] " << name << shown << std::endl;
    if (g_sink.file.is_open()) g_sink.file << name << shown << std::endl;
}

}  // namespace

DebugLogEcho::DebugLogEcho(vkernel::SubstituteKernel& kernel, std::ostream& err, const std::string& file)
    : kernel_(kernel) {
    {
        std::lock_guard<std::mutex> lock(g_sink.mutex);
        g_sink.err = &err;
        if (!file.empty()) {
            g_sink.file.open(file, std::ios::out | std::ios::trunc);
            fileOpen_ = static_cast<bool>(g_sink.file);
        }
    }
    kernel_.SetLogEcho(Echo);
}

DebugLogEcho::~DebugLogEcho() {
    // Unhooked before the lock is taken; the lock then waits for an echo still writing.
    kernel_.SetLogEcho(nullptr);
    std::lock_guard<std::mutex> lock(g_sink.mutex);
    g_sink.err = nullptr;
    g_sink.watcher = nullptr;
    if (g_sink.file.is_open()) g_sink.file.close();
}

void DebugLogEcho::Watch(Watcher watcher) {
    std::lock_guard<std::mutex> lock(g_sink.mutex);
    g_sink.watcher = std::move(watcher);
}

}  // namespace vhost
