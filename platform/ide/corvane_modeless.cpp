/*
 * Keeps a record of what each open modeless dialog would show, in one registry for the whole
 * process behind one mutex. A dialog object holds only an id: Create fills a record from the
 * dialog template and stores it under a new id, the other methods find it again by that id, and
 * DestroyWindow removes it. Calls on a dialog with no window change nothing.
 */
#include "platform/ide/corvane_modeless.h"

#include <algorithm>
#include <mutex>

#include "platform/ide/corvane_test_controls.h"
#include "resources/dialog_resources.h"

namespace {
struct Registry {
    std::mutex mutex;
    // Starts at 1 because id 0 means no window.
    unsigned nextId = 1;
    int created = 0;
    std::map<unsigned, IfModelessView> open;  // ids grow, so oldest first
};
// Never destroyed: a dialog that lives in a static may go after the
// registry would have.
Registry& R() {
    static Registry* registry = new Registry;
    return *registry;
}

// Runs fn on the dialog's view while it is open.
template <class Fn>
void WithView(unsigned id, Fn fn) {
    if (id == 0) return;
    std::lock_guard<std::mutex> lock(R().mutex);
    auto it = R().open.find(id);
    if (it != R().open.end()) fn(it->second);
}
}  // namespace

IfModelessDialog::~IfModelessDialog() { DestroyWindow(); }

bool IfModelessDialog::Create(int resourceId, void*) {
    // A dialog that is already open keeps its window and its id.
    if (id_ != 0) return false;
    const DlgResource* resource = FindDlgResource(std::to_string(resourceId));
    if (!resource) return false;
    IfModelessView view;
    view.resourceId = resourceId;
    view.caption = resource->caption;
    for (const DlgItemResource& item : resource->items) {
        // Each control starts out shown. It also gets either a bar or a text, never both, so text
        // sent to a progress bar is dropped, as is a bar message sent to any other control.
        view.controls[item.id] = true;
        if (item.kind == kDlgProgress)
            view.bars[item.id] = IfModelessView::Bar();
        else
            view.texts[item.id] = item.text;
    }
    std::lock_guard<std::mutex> lock(R().mutex);
    id_ = R().nextId++;
    ++R().created;
    R().open[id_] = view;
    return true;
}

void IfModelessDialog::DestroyWindow() {
    if (id_ == 0) return;
    std::lock_guard<std::mutex> lock(R().mutex);
    R().open.erase(id_);
    // Makes a second call harmless and lets Create open the dialog again under a new id.
    id_ = 0;
}

void IfModelessDialog::SetWindowText(const std::string& text) {
    WithView(id_, [&](IfModelessView& v) { v.caption = text; });
}

void IfModelessDialog::SetDlgItemText(int controlId, const std::string& text) {
    WithView(id_, [&](IfModelessView& v) {
        auto it = v.texts.find(controlId);
        if (it != v.texts.end()) it->second = text;
    });
}

intptr_t IfModelessDialog::SendDlgItemMessage(int controlId, unsigned message, uintptr_t wParam, intptr_t lParam) {
    if (message != PBM_SETRANGE && message != PBM_SETPOS) return 0;
    intptr_t answer = 0;
    WithView(id_, [&](IfModelessView& v) {
        auto it = v.bars.find(controlId);
        if (it == v.bars.end()) return;
        IfModelessView::Bar& bar = it->second;
        if (message == PBM_SETRANGE) {
            // Low word is the lower bound, high word the upper: 0x00640000 gives 0 to 100.
            bar.low = static_cast<int>(lParam & 0xFFFF);
            bar.high = static_cast<int>((lParam >> 16) & 0xFFFF);
            // The max keeps the bounds in order, as std::clamp requires: a range of 10 to 5 pins
            // the position at 10.
            bar.pos = std::clamp(bar.pos, bar.low, std::max(bar.low, bar.high));
        } else if (message == PBM_SETPOS) {
            // Read before the position changes; a range message leaves the answer at 0.
            answer = bar.pos;
            // The control keeps its position inside its range.
            bar.pos = std::clamp(static_cast<int>(wParam), bar.low, std::max(bar.low, bar.high));
        }
    });
    return answer;
}

void IfModelessDialog::ShowWindow(bool show) {
    WithView(id_, [&](IfModelessView& v) { v.visible = show; });
}

bool IfModelessDialog::HasDlgItem(int controlId) const {
    bool has = false;
    // Counts hidden controls too, since only the entry matters, not its value.
    WithView(id_, [&](IfModelessView& v) { has = v.controls.count(controlId) != 0; });
    return has;
}

void IfModelessDialog::ShowDlgItem(int controlId, bool show) {
    WithView(id_, [&](IfModelessView& v) {
        auto it = v.controls.find(controlId);
        if (it != v.controls.end()) it->second = show;
    });
}

// Tells the control's own state, which can be true while the dialog itself is hidden.
bool IfModelessDialog::IsDlgItemVisible(int controlId) const {
    bool visible = false;
    WithView(id_, [&](IfModelessView& v) {
        auto it = v.controls.find(controlId);
        visible = it != v.controls.end() && it->second;
    });
    return visible;
}

void IfModelessDialog::RedrawWindow() {
    WithView(id_, [&](IfModelessView& v) { ++v.repaints; });
}

// Answers copies, oldest dialog first, so later changes to a dialog don't show in them.
std::vector<IfModelessView> IfOpenModelessDialogs() {
    std::lock_guard<std::mutex> lock(R().mutex);
    std::vector<IfModelessView> out;
    for (const auto& entry : R().open) out.push_back(entry.second);
    return out;
}

// Counts every window made so far; closing one doesn't lower it.
int IfModelessDialogsCreated() {
    std::lock_guard<std::mutex> lock(R().mutex);
    return R().created;
}
