/*
 * Formats messages for the user and routes them: to the error stream in command-line mode,
 * otherwise to a message box and the debug log. Information is dropped in command-line mode. While
 * deferral is on, information and warnings wait in one shared list until DbuFlushDeferred logs
 * them. User and fatal errors are shown first and then thrown, so the code that catches them needs
 * only the error code.
 */
#include "driver/core/dbu_messages.h"

#include <cstdarg>
#include <cstdio>
#include <iostream>
#include <list>

#include "foundation/ge_fatal_error.h"
#include "foundation/string_resources.h"
#include "kernel_abi/dk_abi_text.h"
#include "kernel_client/dk_events.h"
#include "platform/ide/corvane.h"
#include "platform/ide/corvane_gui.h"
#include "platform/win32/win32.h"

namespace {
bool g_deferInfo = false;
bool g_deferWarnings = false;
// Set together with a push to the list, which holds plain texts and cannot tell a warning from
// information.
bool g_warningQueued = false;

// Built on first call, so messages issued while other static objects are being constructed find a
// usable list; Caption works the same way.
std::list<std::string>& Deferred() {
    static std::list<std::string> list;
    return list;
}

std::string& Caption() {
    static std::string caption = "Driver";
    return caption;
}

// printf-style texts are bounded: a longer text is cut, never overrun.
std::string Format(const char* format, va_list args) {
    // At most 1999 characters and the terminating null fit. A negative count means the formatting
    // failed, and the buffer is then emptied because its content cannot be relied on.
    char buffer[2000];
    int n = std::vsnprintf(buffer, sizeof buffer, format ? format : "", args);
    if (n < 0) buffer[0] = 0;
    return buffer;
}

void ShowError(const std::string& shown) {
    if (IfUsingModeIsCLI()) {
        std::cerr << DkVisibleText(shown, true) << std::endl;
        return;
    }
    // The box has no owner window, so MB_TASKMODAL is what blocks the thread's other top-level
    // windows until the user answers.
    MessageBoxA(nullptr, shown.c_str(), Caption().c_str(), MB_ICONERROR | MB_TASKMODAL | MB_SETFOREGROUND);
    DkPrintError(DbuOneLine(shown));
}
}  // namespace

std::string DbuOneLine(const std::string& text) {
    std::wstring wide = IfM2U(text);
    for (wchar_t& c : wide)
        if (c == L'\n') c = L' ';
    return IfU2M(wide);
}

void DbuInfo(const std::string& text) {
    // Tested before the deferral flag, so command-line runs never fill the list with information.
    if (IfUsingModeIsCLI()) return;
    if (g_deferInfo)
        Deferred().push_back(text);
    else
        DkPrintInfo(text);
}

void DbuInfoF(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = Format(format, args);
    va_end(args);
    DbuInfo(text);
}

void DbuInfoRes(int id) { DbuInfo(LoadStr(id)); }

namespace {
// Shows a warning; dontAskKey selects the box the user may suppress.
void ShowWarning(const std::string& text, const std::string* dontAskKey) {
    // The heading is applied before the text is held back, so the flush can print it as it stands.
    std::string shown = (MsgFormat(25672) % text).Str();
    if (IfUsingModeIsCLI()) {
        std::cerr << DkVisibleText(shown, true) << std::endl;
    } else if (g_deferWarnings) {
        g_warningQueued = true;
        Deferred().push_back(shown);
    } else {
        if (dontAskKey) {
            IfDontAskMgr::Category category(*dontAskKey, 1);
            IfMessageBox(shown.c_str(), Caption().c_str(), 0x4000030, &category);
        } else {
            MessageBoxA(nullptr, shown.c_str(), Caption().c_str(), MB_ICONWARNING | MB_TASKMODAL | MB_SETFOREGROUND);
        }
        DkPrintWarning(DbuOneLine(shown));
    }
}
}  // namespace

void DbuWarning(const std::string& text) { ShowWarning(text, nullptr); }
void DbuWarningDontAsk(const std::string& key, const std::string& text) { ShowWarning(text, &key); }
void DbuWarningDontAskRes(const std::string& key, int id) { ShowWarning(LoadStr(id), &key); }

void DbuWarningF(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = Format(format, args);
    va_end(args);
    DbuWarning(text);
}

void DbuWarningRes(int id) { DbuWarning(LoadStr(id)); }

void DbuUserError(int code, const std::string& text) {
    ShowError((MsgFormat(25673) % text).Str());
    throw DbuErrorException(code);
}

void DbuUserErrorF(int code, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = Format(format, args);
    // Must come before DbuUserError, which throws and never returns here.
    va_end(args);
    DbuUserError(code, text);
}

void DbuUserErrorRes(int code, int id) { DbuUserError(code, LoadStr(id)); }

void DbuShowFatalError(const std::string& text) { ShowError((MsgFormat(25674) % text).Str()); }

void DbuFatalErrorText(const std::string& text) {
    DbuShowFatalError(text);
    throw DbuErrorException(DbuErrorException::kFatal);
}

void DbuFatalErrorF(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = Format(format, args);
    va_end(args);
    DbuFatalErrorText(text);
}

// A null text becomes an empty one, since a std::string must not be built from a null pointer.
void DbuFatalError(const char* text) { DbuFatalErrorText(text ? text : ""); }

namespace {
// Fatal errors of the layers below the driver are shown as the driver's own.
const bool g_fatalErrorRaiserInstalled = (GeInstallFatalErrorRaiser(&DbuFatalErrorText), true);
}  // namespace
void DbuFatalErrorRes(int id) { DbuFatalErrorText(LoadStr(id)); }
// Shows nothing, unlike the other throwing functions here.
void DbuAbortQuietly() { throw DbuErrorException(DbuErrorException::kQuietAbort); }

void DbuSetCaption(const std::string& text) { Caption() = text; }
void DbuSetCaptionRes(int id) { Caption() = LoadStr(id); }
// The reference is to the live caption, so a later DbuSetCaption changes what the holder sees.
const std::string& DbuGetCaption() { return Caption(); }

void DbuDeferInfo(bool on) { g_deferInfo = on; }
void DbuDeferWarnings(bool on) { g_deferWarnings = on; }

bool DbuFlushDeferred() {
    auto& list = Deferred();
    // No warning can be pending here, because the warning flag is only set along with a push.
    if (list.empty()) return false;
    // Held-back warnings are printed as information too, in order of arrival; only the return
    // value tells that there were some. The deferral flags stay as they are, so later messages are
    // still held while they are on.
    for (const std::string& text : list) DkPrintInfo(text);
    list.clear();
    bool warned = g_warningQueued;
    g_warningQueued = false;
    return warned;
}
