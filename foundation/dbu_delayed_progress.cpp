/*
 * Drives a progress dialog from inside a working loop. The constructor makes the window hidden and
 * notes the time; Step then counts calls, looks at the clock once per interval, shows the window
 * after the delay and moves the bar. Clicks wait in a queue that Step empties for cancellable
 * bars, and a Cancel click makes Step return true. In command-line mode there is no window and
 * Step returns false.
 */
#include "foundation/dbu_delayed_progress.h"

#include <chrono>

#include "platform/ide/corvane.h"
#include "platform/ide/corvane_modeless.h"

namespace {
DbuDelayedProgressBar* g_current = nullptr;

constexpr uint64_t kRedrawMs = 500;
constexpr int kPerMille = 1000;
}  // namespace

uint64_t DbuDelayedProgressBar::SteadyMilliseconds() {
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// An empty clock falls back to SteadyMilliseconds, and a zero or negative delay becomes 0.
DbuDelayedProgressBar::DbuDelayedProgressBar(const std::string& title, uint64_t low, uint64_t high, int delaySeconds,
                                             uint64_t checkInterval, bool cancellable, Clock clock)
    : title_(title),
      low_(low),
      high_(high),
      delay_(delaySeconds > 0 ? static_cast<uint64_t>(delaySeconds) * 1000 : 0),
      checkInterval_(checkInterval),
      cancellable_(cancellable),
      clock_(clock ? std::move(clock) : Clock(SteadyMilliseconds)) {
    g_current = this;
    if (IfUsingModeIsCLI()) return;
    // The delay is measured from here, not from the first Step.
    lastLook_ = clock_();
    state_.resourceId = cancellable_ ? kDbuProgressDialogCancel : kDbuProgressDialog;
    window_ = std::make_unique<IfModelessDialog>();
    state_.created = window_->Create(state_.resourceId, nullptr);
    state_.cancelPresent = window_->HasDlgItem(kDbuProgressCancel);
    state_.cancelVisible = window_->IsDlgItemVisible(kDbuProgressCancel);
}

DbuDelayedProgressBar::~DbuDelayedProgressBar() {
    // An older bar going must not take the newer one's place away.
    if (g_current == this) g_current = nullptr;
    if (window_) window_->DestroyWindow();
}

// Redraws nothing; the new range counts from the next redraw in Step.
void DbuDelayedProgressBar::SetRange(uint64_t low, uint64_t high) {
    low_ = low;
    high_ = high;
}

bool DbuDelayedProgressBar::Step(uint64_t position) {
    if (IfUsingModeIsCLI() || !window_ || !window_->IsOpen()) return false;
    // With an interval of 100, 99 calls return here and the 100th looks at the clock. An interval
    // of 0 or 1 looks on every call.
    if (++calls_ < checkInterval_) return false;
    calls_ = 0;
    const uint64_t now = clock_();
    // A clock that went back counts as no time passed, as the unsigned difference would otherwise
    // be huge.
    const uint64_t elapsed = now > lastLook_ ? now - lastLook_ : 0;
    if (!shown_) {
        if (elapsed < delay_) return false;
        Show();
        // elapsed keeps its value from before the dialog was shown, so a delay of one second or
        // more also draws the bar on this same pass.
        lastLook_ = now;
    }
    if (cancellable_) {
        PumpMessages();
        // Nothing clears the flag, so later looks report the cancel again.
        if (cancelPressed_) return true;
    }
    if (elapsed <= kRedrawMs) return false;
    // An empty range shows nothing done; a position outside it is held at
    // its ends.
    int perMille = 0;
    if (high_ > low_) {
        // The range is scaled to 0..1000: low 100, high 300 and position 150 give 250. Multiplying
        // as double avoids overflow of the 64-bit product.
        const uint64_t pos = position < low_ ? low_ : position > high_ ? high_ : position;
        perMille = static_cast<int>(static_cast<double>(pos - low_) * kPerMille / static_cast<double>(high_ - low_));
    }
    SetBarPos(perMille);
    lastLook_ = now;
    return false;
}

void DbuDelayedProgressBar::OnCancel() { cancelPressed_ = true; }

void DbuDelayedProgressBar::PostClick(int controlId) {
    if (!state_.visible) return;
    if (controlId == kDbuProgressCancel && !(state_.cancelPresent && state_.cancelVisible)) return;
    queue_.push_back(controlId);
}

void DbuDelayedProgressBar::Show() {
    SetBarRange(0, kPerMille);
    state_.caption = title_;
    window_->SetWindowText(title_);
    // A resource without the button has nothing to hide.
    if (!cancellable_) window_->ShowDlgItem(kDbuProgressCancel, false);
    // Read back after the hiding above, because PostClick uses it to decide whether Cancel can be
    // clicked.
    state_.cancelVisible = window_->IsDlgItemVisible(kDbuProgressCancel);
    state_.visible = true;
    window_->ShowWindow(true);
    shown_ = true;
}

// Every message waiting for the thread is dispatched before the loop goes on.
void DbuDelayedProgressBar::PumpMessages() {
    while (!queue_.empty()) {
        const int control = queue_.front();
        queue_.pop_front();
        if (control == kDbuProgressCancel) OnCancel();
    }
}

void DbuDelayedProgressBar::SetBarRange(int low, int high) {
    state_.barLow = low;
    state_.barHigh = high;
    // The range travels in one value, low end in the lower 16 bits and high end in the upper 16.
    window_->SendDlgItemMessage(kDbuProgressControl, PBM_SETRANGE, 0,
                                static_cast<intptr_t>(((high & 0xFFFF) << 16) | (low & 0xFFFF)));
}

void DbuDelayedProgressBar::SetBarPos(int pos) {
    state_.barPos = pos;
    window_->SendDlgItemMessage(kDbuProgressControl, PBM_SETPOS, static_cast<uintptr_t>(pos), 0);
    window_->RedrawWindow();
}

DbuDelayedProgressBar* DbuCurrentProgressBar() { return g_current; }

bool DbuStepProgressBar(uint64_t position) { return g_current ? g_current->Step(position) : false; }
