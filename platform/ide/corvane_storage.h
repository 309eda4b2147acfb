// Substitute for the framework's persistent storage: named storages (the
// IDE's "Debug" storage among them) holding sections of keyed values. A
// storage exists only once the host (or a test) has made it, as the IDE
// offers one only in a workspace. Values are typed: an int key read as text
// (or the other way round) is not found. Thread-safe.
//
// The host may keep every storage in a file (UseFile): the file's storages
// are read once, and every later change is written back at once, so a
// second session of another process finds what the first one stored.
#pragma once

#include <string>

#include "platform/ide/corvane.h"

class IF_API IfPersistentStorage {
public:
    // The storage of that name, or null when there is none.
    static IfPersistentStorage* GetStorage(const std::string& name);
    // The IDE's options of the running session (window placements): always
    // there, kept in no file, gone when the session ends.
    static IfPersistentStorage* GetSessionOptionStorage();
    // The host's side: makes the storage exist (empty when new); removes
    // every storage (a file in use keeps its contents).
    static IfPersistentStorage* CreateStorage(const std::string& name);
    static void RemoveStorages();

    // The host's side: the storages become those of the file (none when the
    // file does not exist yet) and every change is written to it from now
    // on. A file that is not a storage file is left alone: false with the
    // reason in error, and nothing changes.
    static bool UseFile(const std::string& path, std::string* error);
    // The reason the last write of the file failed; empty after a good one.
    static std::string FileError();

    // False when the section or key is missing or holds another type.
    bool Load(const std::string& section, const std::string& key, int& value) const;
    bool Load(const std::string& section, const std::string& key, std::string& value) const;
    void Store(const std::string& section, const std::string& key, int value);
    void Store(const std::string& section, const std::string& key, const std::string& value);
    // False when there was no such section.
    bool DeleteSection(const std::string& section);
    bool HasSection(const std::string& section) const;
    bool HasKey(const std::string& section, const std::string& key) const;

    IfPersistentStorage(const IfPersistentStorage&) = delete;
    IfPersistentStorage& operator=(const IfPersistentStorage&) = delete;

private:
    IfPersistentStorage() = default;
    ~IfPersistentStorage() = default;
    friend struct StorageRegistry;
};

// The escaping of the storage file and of the streams' text form: bytes
// outside the printable ASCII range, blanks and '%' become %XX.
IF_API std::string IfEscapeText(const std::string& text);
// False for a malformed escape.
IF_API bool IfUnescapeText(const std::string& text, std::string& out);
