// Observers keyed by subject: a handler subscribes to one subject and gets
// every event fired for it. The map is process-wide and ordered, so a
// subject's handlers are called in the order they subscribed. It exists
// only while someone subscribes: made at the first subscription and
// deleted with the last, so handlers that outlive the module's other
// statics (windows closed at unload) still find it or find none.
#pragma once

#include <algorithm>
#include <map>
#include <vector>

template <class Event, class Subject>
class GeSubjectEvent {
public:
    class Handler {
    public:
        Handler() = default;
        virtual ~Handler() { Unsubscribe(); }
        Handler(const Handler&) = delete;
        Handler& operator=(const Handler&) = delete;

        void Subscribe(Subject subject) {
            Unsubscribe();
            if (!Map()) Map() = new std::multimap<Subject, Handler*>;
            Map()->emplace(subject, this);
            subscribed_ = true;
        }
        // Removes this handler's entry; the map goes with its last entry.
        void Unsubscribe() {
            if (!subscribed_ || !Map()) return;
            subscribed_ = false;
            for (auto it = Map()->begin(); it != Map()->end(); ++it)
                if (it->second == this) {
                    Map()->erase(it);
                    break;
                }
            if (Map()->empty()) {
                delete Map();
                Map() = nullptr;
            }
        }
        virtual void OnSubjectEvent(Subject subject, const Event& event) = 0;

    private:
        bool subscribed_ = false;
    };

    // Handlers that unsubscribe during the call are skipped after it.
    static void Fire(Subject subject, const Event& event) {
        if (!Map()) return;
        std::vector<Handler*> handlers;
        const auto range = Map()->equal_range(subject);
        for (auto it = range.first; it != range.second; ++it) handlers.push_back(it->second);
        for (Handler* handler : handlers)
            if (Subscribed(subject, handler)) handler->OnSubjectEvent(subject, event);
    }

private:
    static bool Subscribed(Subject subject, Handler* handler) {
        if (!Map()) return false;
        const auto range = Map()->equal_range(subject);
        return std::any_of(range.first, range.second, [handler](const auto& entry) { return entry.second == handler; });
    }
    // Plain pointer: nothing of it is destroyed at exit.
    static std::multimap<Subject, Handler*>*& Map() {
        static std::multimap<Subject, Handler*>* map = nullptr;
        return map;
    }
};
