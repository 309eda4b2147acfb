// The kernel's debug log as the command-line host shows it: each line to the
// error stream after "[log] " and, with --log, to a file, for as long as a
// DebugLogEcho lives. Control characters in a line are shown as "\xNN".
#pragma once

#include <functional>
#include <ostream>
#include <string>

namespace vkernel {
class SubstituteKernel;
}

namespace vhost {

// The kernel calls the echo without context, from whichever thread logs:
// one echo at a time.
class DebugLogEcho {
public:
    // An empty file: the error stream only.
    DebugLogEcho(vkernel::SubstituteKernel& kernel, std::ostream& err, const std::string& file = {});
    ~DebugLogEcho();
    DebugLogEcho(const DebugLogEcho&) = delete;
    DebugLogEcho& operator=(const DebugLogEcho&) = delete;

    // False when the file was named and cannot be written.
    bool FileOpen() const { return fileOpen_; }

    // Each line as it arrives, before it is shown, for as long as the echo
    // lives: the kernel keeps only the latest. Called from the thread that
    // logs, one line at a time; it must not log itself.
    using Watcher = std::function<void(int severity, const std::string& text)>;
    void Watch(Watcher watcher);

private:
    vkernel::SubstituteKernel& kernel_;
    bool fileOpen_ = true;
};

}  // namespace vhost
