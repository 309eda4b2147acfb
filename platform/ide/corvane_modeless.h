// Substitute for the framework's modeless dialogs (a dialog made from a
// dialog resource and left open while the caller works on). Headless: each
// open dialog keeps what its window would show, so that hosts and tests can
// look at it (corvane_test_controls.h).
#pragma once

#include <cstdint>
#include <string>

#include "platform/ide/corvane.h"

// Progress-bar control messages: the range's upper bound goes in the high
// word of the second parameter, the position in the first parameter.
enum : unsigned { PBM_SETRANGE = 0x0401, PBM_SETPOS = 0x0402 };

class IF_API IfModelessDialog {
public:
    IfModelessDialog() = default;
    // Destroys the window when it is still open.
    ~IfModelessDialog();
    IfModelessDialog(const IfModelessDialog&) = delete;
    IfModelessDialog& operator=(const IfModelessDialog&) = delete;

    // Makes the window and its controls from the module's dialog template,
    // hidden; parent may be null. False, with no window, when there is no
    // such template.
    bool Create(int resourceId, void* parent);
    void DestroyWindow();
    bool IsOpen() const { return id_ != 0; }

    // What goes to a control the window does not have is dropped.
    void SetWindowText(const std::string& text);
    void SetDlgItemText(int controlId, const std::string& text);
    // PBM_SETRANGE and PBM_SETPOS on a progress-bar control; PBM_SETPOS
    // answers the previous position. Other messages answer 0.
    intptr_t SendDlgItemMessage(int controlId, unsigned message, uintptr_t wParam, intptr_t lParam);
    void ShowWindow(bool show);
    bool HasDlgItem(int controlId) const;
    void ShowDlgItem(int controlId, bool show);
    bool IsDlgItemVisible(int controlId) const;
    void RedrawWindow();

private:
    unsigned id_ = 0;  // 0 while no window exists
};
