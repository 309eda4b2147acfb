// A modeless progress dialog for long loops, shown only once the work has
// taken longer than a delay, so that short runs show nothing. The loop calls
// Step very often: the clock is read every check-interval calls and the bar
// redrawn at most every 500 ms. A cancellable dialog keeps the thread's
// messages flowing and reports a press of its Cancel button.
//
// The dialog is headless: it keeps what its window shows (caption, bar,
// Cancel button) for hosts and tests to read, and is registered with the
// framework's modeless dialogs. Clicks reach it through the thread's message
// queue, which Step pumps.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>

class IfModelessDialog;

// Dialog resources and the ids of the controls the bar talks to.
enum : int {
    kDbuProgressDialog = 5132,        // bar only
    kDbuProgressDialogCancel = 5136,  // bar and Cancel button
    kDbuProgressControl = 11608,
    kDbuProgressCancel = 2,
};

// What the dialog's window shows.
struct DbuProgressDialogState {
    bool created = false;
    int resourceId = 0;
    std::string caption;
    bool visible = false;
    int barLow = 0, barHigh = 100, barPos = 0;  // the control's own range: 0..100 until shown
    bool cancelPresent = false;                 // the resource has a Cancel button
    bool cancelVisible = false;
};

class DbuDelayedProgressBar {
public:
    // Milliseconds of a steady clock.
    using Clock = std::function<uint64_t()>;
    static uint64_t SteadyMilliseconds();

    // Becomes the current bar. Outside command-line mode the clock is read
    // and the dialog made, hidden.
    DbuDelayedProgressBar(const std::string& title, uint64_t low, uint64_t high, int delaySeconds,
                          uint64_t checkInterval, bool cancellable, Clock clock = SteadyMilliseconds);
    ~DbuDelayedProgressBar();
    DbuDelayedProgressBar(const DbuDelayedProgressBar&) = delete;
    DbuDelayedProgressBar& operator=(const DbuDelayedProgressBar&) = delete;

    void SetRange(uint64_t low, uint64_t high);
    // True once the user pressed Cancel.
    bool Step(uint64_t position);
    // The Cancel button's handler: the dialog stays.
    void OnCancel();

    // A user's click on a control of the shown dialog; it waits in the
    // thread's queue until the dialog pumps its messages. Clicks on what is
    // hidden, disabled or absent go nowhere.
    void PostClick(int controlId);
    size_t WaitingMessages() const { return queue_.size(); }

    const DbuProgressDialogState& Dialog() const { return state_; }
    bool IsShown() const { return shown_; }
    bool CancelPressed() const { return cancelPressed_; }

private:
    void Show();
    void PumpMessages();
    void SetBarRange(int low, int high);
    void SetBarPos(int pos);

    std::string title_;
    uint64_t low_, high_;
    uint64_t delay_;
    uint64_t checkInterval_;
    uint64_t calls_ = 0;
    uint64_t lastLook_ = 0;
    bool shown_ = false;
    bool cancellable_;
    bool cancelPressed_ = false;
    Clock clock_;
    DbuProgressDialogState state_;
    std::unique_ptr<IfModelessDialog> window_;
    std::deque<int> queue_;
};

// The newest bar alive, or null.
DbuDelayedProgressBar* DbuCurrentProgressBar();
// Steps the current bar; false when there is none.
bool DbuStepProgressBar(uint64_t position);
