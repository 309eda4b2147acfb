/*
 * Keeps named, reference-counted components in a process-wide map and implements a source
 * breakpoint list that can be registered there. The map holds one reference per entry, and a
 * lookup adds another that the caller must release. Enumerating the list copies its entries into
 * an enumerator, which makes one item per entry, so later edits of the list reach neither.
 * Enumerators and items hold a reference on the list, which therefore outlives them even when its
 * creator lets go first.
 */
#include "platform/ide/corvane_components.h"

#include <algorithm>
#include <map>

namespace {
struct Registry {
    std::mutex mutex;
    std::map<std::string, IfUnknown*> components;
    // Never destroyed: components may be released by exit-time destructors.
    static Registry& Get() {
        static Registry* registry = new Registry;
        return *registry;
    }
};
}  // namespace

IfUnknown* IfComponentRegistry::Lookup(const std::string& name) {
    Registry& r = Registry::Get();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.components.find(name);
    if (it == r.components.end()) return nullptr;
    // Taken under the lock: otherwise another thread could unregister the component and drop its
    // last reference between the find and this call.
    it->second->AddRef();
    return it->second;
}

void IfComponentRegistry::Register(const std::string& name, IfUnknown* component) {
    if (!component) return Unregister(name);
    // Comes before the old entry's release, so registering a component again under its own name
    // cannot delete it on the way.
    component->AddRef();
    IfUnknown* before = nullptr;
    {
        Registry& r = Registry::Get();
        std::lock_guard<std::mutex> lock(r.mutex);
        IfUnknown*& slot = r.components[name];
        before = slot;
        slot = component;
    }
    // Released after the lock is gone: this may run the component's destructor, and the mutex is
    // not recursive, so a destructor using the registry would block.
    if (before) before->Release();
}

void IfComponentRegistry::Unregister(const std::string& name) {
    IfUnknown* before = nullptr;
    {
        Registry& r = Registry::Get();
        std::lock_guard<std::mutex> lock(r.mutex);
        auto it = r.components.find(name);
        if (it == r.components.end()) return;
        before = it->second;
        r.components.erase(it);
    }
    before->Release();
}

namespace ifdetail {

// What the list's enumerators and items share: a reference on the list for
// their whole life, a count of their own, and the one interface they answer.
template <class Interface, int Iid>
class ListChild : public Interface {
public:
    bool QueryInterface(int iid, void** out) override {
        if (!out) return false;
        if (iid != kIfIidUnknown && iid != Iid) {
            *out = nullptr;
            return false;
        }
        AddRef();
        *out = static_cast<Interface*>(this);
        return true;
    }
    unsigned long AddRef() override { return ++refs_; }
    unsigned long Release() override {
        // Decides on the value the atomic decrement returned; reading refs_ again could let two
        // threads both see zero.
        const unsigned long left = --refs_;
        if (left == 0) delete this;
        return left;
    }

protected:
    explicit ListChild(IfSourceBreakpointList* list) : list_(list) {
        list_->AddRef();
        ++list_->liveItems_;
    }
    ~ListChild() override {
        // Must precede the Release, which may delete the list and its counter with it.
        --list_->liveItems_;
        list_->Release();
    }
    IfSourceBreakpointList* const list_;

private:
    // Starts with the creator's reference, so Next and EnumBreakpoints hand out a new object
    // without a further AddRef.
    std::atomic<unsigned long> refs_{1};
};

// One breakpoint as it stood when the enumerator was made.
class SourceItem : public ListChild<IfSourceBreakpointItem, kIfIidSourceBreakpointItem> {
public:
    SourceItem(IfSourceBreakpointList* list, IfSourceBreakpointList::Entry entry)
        : ListChild(list), entry_(std::move(entry)) {}
    bool GetBreakpointId(int* id) override {
        if (!id) return false;
        *id = entry_.id;
        return true;
    }
    bool GetPosition(int* line, int* column) override {
        if (!line || !column) return false;
        *line = entry_.line;
        *column = entry_.column;
        return true;
    }
    bool GetFileName(std::string* file) override {
        if (!file) return false;
        *file = entry_.file;
        return true;
    }

private:
    const IfSourceBreakpointList::Entry entry_;
};

class SourceEnum : public ListChild<IfSourceBreakpointEnum, kIfIidSourceBreakpointEnum> {
public:
    explicit SourceEnum(IfSourceBreakpointList* list) : ListChild(list) {
        // The list's mutex is not recursive, so whoever creates an enumerator must not hold it.
        std::lock_guard<std::mutex> lock(list_->mutex_);
        entries_ = list_->entries_;
    }
    bool Next(IfUnknown** out) override {
        if (!out || next_ >= entries_.size()) return false;
        *out = new SourceItem(list_, entries_[next_++]);
        return true;
    }

private:
    std::vector<IfSourceBreakpointList::Entry> entries_;
    size_t next_ = 0;
};

}  // namespace ifdetail

IfSourceBreakpointList* IfSourceBreakpointList::Create() { return new IfSourceBreakpointList; }

// Ids stay unique, and a known one is overwritten in its place: with ids 3 and 7 stored, setting 3
// again leaves it first in the enumeration.
void IfSourceBreakpointList::Set(int id, const std::string& file, int line, int column) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (Entry& e : entries_) {
        if (e.id == id) {
            e = Entry{id, file, line, column};
            return;
        }
    }
    entries_.push_back(Entry{id, file, line, column});
}

void IfSourceBreakpointList::Remove(int id) {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.id == id; }),
                   entries_.end());
}

bool IfSourceBreakpointList::QueryInterface(int iid, void** out) {
    if (!out) return false;
    if (iid != kIfIidUnknown && iid != kIfIidSourceBreakpoints) {
        *out = nullptr;
        return false;
    }
    AddRef();
    *out = static_cast<IfSourceBreakpoints*>(this);
    return true;
}

unsigned long IfSourceBreakpointList::Release() {
    const unsigned long left = --refs_;
    if (left == 0) delete this;
    return left;
}

bool IfSourceBreakpointList::EnumBreakpoints(IfUnknown** out) {
    if (!out) return false;
    *out = new ifdetail::SourceEnum(this);
    return true;
}
