#include "corvane_storage.h"

#include <map>
#include <memory>
#include <mutex>

namespace {
struct Value {
    bool isInt = false;
    int number = 0;
    std::string text;
};
using Section = std::map<std::string, Value>;
}  // namespace

struct StorageRegistry {
    std::mutex mutex;
    std::map<std::string, IfPersistentStorage*> storages;
    // Storage contents, kept apart so the public class stays without data.
    std::map<const IfPersistentStorage*, std::map<std::string, Section>> contents;
    // Removed storages stay allocated: a module may still hold the pointer.
    std::vector<IfPersistentStorage*> removed;

    static StorageRegistry& Get() {
        static StorageRegistry registry;
        return registry;
    }
    static IfPersistentStorage* Make() { return new IfPersistentStorage; }
};

namespace {
using Lock = std::lock_guard<std::mutex>;

const Value* Find(const IfPersistentStorage* s, const std::string& section, const std::string& key) {
    auto& contents = StorageRegistry::Get().contents;
    auto c = contents.find(s);
    if (c == contents.end()) return nullptr;
    auto sec = c->second.find(section);
    if (sec == c->second.end()) return nullptr;
    auto v = sec->second.find(key);
    return v == sec->second.end() ? nullptr : &v->second;
}
}  // namespace

IfPersistentStorage* IfPersistentStorage::GetStorage(const std::string& name) {
    StorageRegistry& r = StorageRegistry::Get();
    Lock lock(r.mutex);
    auto it = r.storages.find(name);
    return it == r.storages.end() ? nullptr : it->second;
}

IfPersistentStorage* IfPersistentStorage::CreateStorage(const std::string& name) {
    StorageRegistry& r = StorageRegistry::Get();
    Lock lock(r.mutex);
    IfPersistentStorage*& slot = r.storages[name];
    if (!slot) {
        slot = StorageRegistry::Make();
        r.contents[slot];
    }
    return slot;
}

void IfPersistentStorage::RemoveStorages() {
    StorageRegistry& r = StorageRegistry::Get();
    Lock lock(r.mutex);
    for (auto& entry : r.storages) r.removed.push_back(entry.second);
    r.storages.clear();
    r.contents.clear();
}

bool IfPersistentStorage::Load(const std::string& section, const std::string& key, int& value) const {
    Lock lock(StorageRegistry::Get().mutex);
    const Value* v = Find(this, section, key);
    if (!v || !v->isInt) return false;
    value = v->number;
    return true;
}

bool IfPersistentStorage::Load(const std::string& section, const std::string& key, std::string& value) const {
    Lock lock(StorageRegistry::Get().mutex);
    const Value* v = Find(this, section, key);
    if (!v || v->isInt) return false;
    value = v->text;
    return true;
}

void IfPersistentStorage::Store(const std::string& section, const std::string& key, int value) {
    StorageRegistry& r = StorageRegistry::Get();
    Lock lock(r.mutex);
    Value& v = r.contents[this][section][key];
    v = Value{true, value, {}};
}

void IfPersistentStorage::Store(const std::string& section, const std::string& key, const std::string& value) {
    StorageRegistry& r = StorageRegistry::Get();
    Lock lock(r.mutex);
    r.contents[this][section][key] = Value{false, 0, value};
}

bool IfPersistentStorage::DeleteSection(const std::string& section) {
    StorageRegistry& r = StorageRegistry::Get();
    Lock lock(r.mutex);
    auto c = r.contents.find(this);
    return c != r.contents.end() && c->second.erase(section) > 0;
}

bool IfPersistentStorage::HasSection(const std::string& section) const {
    StorageRegistry& r = StorageRegistry::Get();
    Lock lock(r.mutex);
    auto c = r.contents.find(this);
    return c != r.contents.end() && c->second.count(section) > 0;
}

std::vector<std::string> IfPersistentStorage::Keys(const std::string& section) const {
    StorageRegistry& r = StorageRegistry::Get();
    Lock lock(r.mutex);
    std::vector<std::string> keys;
    auto c = r.contents.find(this);
    if (c == r.contents.end()) return keys;
    auto s = c->second.find(section);
    if (s == c->second.end()) return keys;
    for (const auto& entry : s->second) keys.push_back(entry.first);
    return keys;
}
