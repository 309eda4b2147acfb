// Substitute for the framework's persistent storage: named storages (the
// IDE's "Debug" storage among them) holding sections of keyed values. A
// storage exists only once the host (or a test) has made it, as the IDE
// offers one only in a workspace. Values are typed: an int key read as text
// (or the other way round) is not found. Thread-safe.
#pragma once

#include <string>
#include <vector>

#include "corvane.h"

class IF_API IfPersistentStorage {
public:
    // The storage of that name, or null when there is none.
    static IfPersistentStorage* GetStorage(const std::string& name);
    // The host's side: makes the storage exist (empty when new); removes
    // every storage.
    static IfPersistentStorage* CreateStorage(const std::string& name);
    static void RemoveStorages();

    // False when the section or key is missing or holds another type.
    bool Load(const std::string& section, const std::string& key, int& value) const;
    bool Load(const std::string& section, const std::string& key, std::string& value) const;
    void Store(const std::string& section, const std::string& key, int value);
    void Store(const std::string& section, const std::string& key, const std::string& value);
    // False when there was no such section.
    bool DeleteSection(const std::string& section);
    bool HasSection(const std::string& section) const;
    std::vector<std::string> Keys(const std::string& section) const;

    IfPersistentStorage(const IfPersistentStorage&) = delete;
    IfPersistentStorage& operator=(const IfPersistentStorage&) = delete;

private:
    IfPersistentStorage() = default;
    ~IfPersistentStorage() = default;
    friend struct StorageRegistry;
};
