// What tests and hosts use to script and read the headless Win32
// substitute: message boxes, posted messages and beeps. Not for the system's
// own code, which sees only win32.h.
#pragma once

#include <string>
#include <vector>

#include "platform/win32/win32.h"

struct W32MessageBoxRecord {
    std::string caption;
    std::string text;
    UINT flags;
    std::string dontAskKey;  // set for boxes the user may suppress
};
// Records a box and answers it from the script. The framework substitute
// shows its boxes through here so that the record keeps their don't-ask key.
W32_API int W32ShowMessageBox(const char* text, const char* caption, UINT flags, const std::string& dontAskKey);
// The boxes shown since the last call, oldest first.
W32_API std::vector<W32MessageBoxRecord> W32TakeMessageBoxes();
// The answer every box gets; 0 (the default) answers the default button.
W32_API void W32SetMessageBoxAnswer(int answer);

struct W32PostedMessage {
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};
// Posted messages and beeps since the last call.
W32_API std::vector<W32PostedMessage> W32TakePostedMessages();
W32_API int W32TakeBeepCount();

// A key a person holds down (or lets go of), as GetKeyState reads it.
W32_API void W32HoldKey(int virtualKey, bool down);

// While on, GetModuleFileNameA finds no module's file, as for a module the
// system cannot name.
W32_API void W32FailModuleFileNames(bool on);

// The monitors: the primary one's size, and the virtual screen's origin and
// size; 0 monitors stands for a system without multiple-monitor metrics.
struct W32Screen {
    int width = 1920, height = 1080;
    int virtualX = 0, virtualY = 0, virtualWidth = 1920, virtualHeight = 1080;
    int monitors = 1;
};
W32_API void W32SetScreen(const W32Screen& screen);
