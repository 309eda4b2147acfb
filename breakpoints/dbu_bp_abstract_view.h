// The Breakpoints window's model: every user breakpoint of this module's
// categories with its text, enabled state and whether it stopped the target
// at the last stop; the window's commands on them; and the change event to
// the window.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <list>
#include <string>
#include <vector>

#include "foundation/dbu_notify.h"
#include "foundation/ge_subject_event.h"
#include "platform/ide/corvane_gui.h"

class BfUserBreakpointDescr;
class DkUserBreakCategoryProvider;
class DbuBpAbstractView;

struct DbuBpAbstractViewEvent {
    enum Kind { kChanged } kind = kChanged;
};
using DbuBpAbstractViewSubject = GeSubjectEvent<DbuBpAbstractViewEvent, DbuBpAbstractView*>;

struct DbuSourcePosition {
    int32_t line = 0;
    int32_t column = 0;
    std::string file;
};

class DbuBpAbstractView : public DbuNotifySubscriber, public IfIdleChore {
public:
    struct Row {
        bool enabled;
        std::string text;
        BfUserBreakpointDescr* descr;
        DkUserBreakCategoryProvider* category;
        bool hit;
    };
    // Seconds since the epoch, as _time64 answers.
    using Clock = std::function<int64_t()>;

    explicit DbuBpAbstractView(Clock clock = Clock());
    ~DbuBpAbstractView() override;

    unsigned GetRowCount() const { return static_cast<unsigned>(state_.rows.size()); }
    bool GetRow(unsigned index, Row& out) const;
    bool IsRowEnabled(unsigned index) const;
    void SetRowEnabled(unsigned index, bool on);
    void SetRowsEnabled(const std::vector<unsigned>& indices, bool on);
    void SetAllEnabled(bool on);
    void ToggleRow(unsigned index);
    void DeleteRow(unsigned index);
    void DeleteRows(const std::vector<unsigned>& indices);
    bool GetRowSourcePosition(unsigned index, DbuSourcePosition* out) const;

    void Rebuild();
    void RefreshIfChanged();

    void OnNotify(int event) override;
    bool OnIdle() override;

private:
    struct State {
        struct Entry {
            BfUserBreakpointDescr* descr;
            DkUserBreakCategoryProvider* category;
            bool hit;
        };
        std::vector<Entry> rows;
        std::vector<std::string> texts;
        std::list<int> hits;
        int64_t lastRefresh = 0;
    };
    void Clear();
    // Applies one row's new enabled state; whether it changed.
    bool Enable(unsigned index, bool on);
    bool Remove(unsigned index);
    void Fire();

    Clock clock_;
    State state_;
};
