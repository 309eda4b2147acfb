// Observers keyed by subject: a handler subscribes to one subject and gets
// every event fired for it. The map is process-wide and ordered, so a
// subject's handlers are called in the order they subscribed.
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
            subject_ = subject;
            subscribed_ = true;
            Map()[subject].push_back(this);
        }
        void Unsubscribe() {
            if (!subscribed_) return;
            auto& list = Map()[subject_];
            list.erase(std::remove(list.begin(), list.end(), this), list.end());
            if (list.empty()) Map().erase(subject_);
            subscribed_ = false;
        }
        virtual void OnSubjectEvent(Subject subject, const Event& event) = 0;

    private:
        Subject subject_{};
        bool subscribed_ = false;
    };

    // Handlers that unsubscribe during the call are skipped after it.
    static void Fire(Subject subject, const Event& event) {
        auto it = Map().find(subject);
        if (it == Map().end()) return;
        const std::vector<Handler*> handlers = it->second;
        for (Handler* handler : handlers) {
            auto now = Map().find(subject);
            if (now == Map().end()) return;
            if (std::find(now->second.begin(), now->second.end(), handler) == now->second.end()) continue;
            handler->OnSubjectEvent(subject, event);
        }
    }

private:
    static std::map<Subject, std::vector<Handler*>>& Map() {
        static std::map<Subject, std::vector<Handler*>> map;
        return map;
    }
};
