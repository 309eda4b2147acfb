/*
 * Shows download progress in a single modeless dialog that is created on first need and shared by
 * all functions here. ProgressOpen or ProgressStart must come first; updates without a window do
 * nothing. ProgressFinish and ProgressClose destroy it, after which it can be opened again.
 */
#include "driver/core/td_progress.h"

#include <algorithm>
#include <chrono>
#include <memory>

#include "foundation/string_resources.h"
#include "platform/ide/corvane.h"
#include "platform/ide/corvane_modeless.h"

namespace {
// A null pointer means that no window is open, the state the other functions test for.
std::unique_ptr<IfModelessDialog>& Window() {
    static std::unique_ptr<IfModelessDialog> window;
    return window;
}

void (*g_waitHook)(int) = nullptr;

// The message packs both limits into one value, the maximum in the high word and the minimum, 0,
// in the low: 100 becomes 0x640000.
void SetRange(IfModelessDialog& w, int upper) {
    w.SendDlgItemMessage(kTdProgressBar, PBM_SETRANGE, 0, static_cast<intptr_t>(upper & 0xFFFF) << 16);
}
}  // namespace

void ProgressOpen(const std::string& title, const std::string& text) {
    if (IfUsingModeIsCLI()) return;
    auto& w = Window();
    if (!w) {
        w = std::make_unique<IfModelessDialog>();
        if (!w->Create(kTdProgressDialog, nullptr)) {
            // Dropping the failed dialog keeps ProgressIsOpen false and lets the next call try
            // again.
            w.reset();
            return;
        }
        w->SetWindowText(title);
        w->ShowWindow(true);
    }
    w->SetDlgItemText(kTdProgressText, text);
    w->RedrawWindow();
}

void ProgressStart(const std::string& title, const std::string& text) {
    ProgressOpen(title, text);
    if (auto& w = Window()) {
        SetRange(*w, 100);
        w->SendDlgItemMessage(kTdProgressBar, PBM_SETPOS, 0, 0);
    }
}

void ProgressStartRes(const std::string& title, int textId) { ProgressStart(title, LoadStr(textId)); }

void ProgressStartRes2(int titleId, int textId) { ProgressStart(LoadStr(titleId), LoadStr(textId)); }

void ProgressSetTexts(const std::string& title, const std::string& text) {
    auto& w = Window();
    if (!w) return;
    w->SetWindowText(title);
    w->SetDlgItemText(kTdProgressText, text);
    w->RedrawWindow();
}

void ProgressSetTexts(const std::string& title, int textId) { ProgressSetTexts(title, LoadStr(textId)); }

void ProgressSetTexts(int titleId, int textId) { ProgressSetTexts(LoadStr(titleId), LoadStr(textId)); }

void ProgressSetPos(long long position, long long total) {
    auto& w = Window();
    if (!w) return;
    // Testing total first avoids a division by zero. 3 of 8 gives 37, and a position beyond the
    // total stays at 100.
    const long long percent = total > 0 ? std::clamp(position * 100 / total, 0LL, 100LL) : 0;
    SetRange(*w, 100);
    w->SendDlgItemMessage(kTdProgressBar, PBM_SETPOS, static_cast<uintptr_t>(percent), 0);
}

void ProgressSetRaw(int position, int upper) {
    auto& w = Window();
    if (!w) return;
    SetRange(*w, upper);
    w->SendDlgItemMessage(kTdProgressBar, PBM_SETPOS, static_cast<uintptr_t>(std::max(position, 0)), 0);
}

void ProgressFinish() {
    if (auto& w = Window()) {
        SetRange(*w, 100);
        w->SendDlgItemMessage(kTdProgressBar, PBM_SETPOS, 100, 0);
    }
    // The user sees the full bar before the window goes.
    ProgressWait(300);
    Window().reset();
}

void ProgressClose() { Window().reset(); }

// An installed hook replaces the loop entirely. The steady clock keeps changes of the system time
// from stretching the wait.
void ProgressWait(int milliseconds) {
    if (g_waitHook) {
        g_waitHook(milliseconds);
        return;
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (std::chrono::steady_clock::now() < until) {
    }
}

bool ProgressIsOpen() { return Window() != nullptr; }

void ProgressSetWaitHook(void (*hook)(int)) { g_waitHook = hook; }
