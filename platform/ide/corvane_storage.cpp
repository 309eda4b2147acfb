/*
 * Keeps named storages of typed values in memory and, once a file is in use, mirrors them to it.
 * An IfPersistentStorage has no data of its own: its address is the key under which the one
 * StorageRegistry holds its sections. Its methods take the registry's mutex, look up or change
 * that map, and after a change call WriteBack, which rewrites the whole file. UseFile goes the
 * other way: it parses a file completely and only then swaps the result in. Names and texts pass
 * through IfEscapeText and IfUnescapeText, so that blanks can separate the fields of a line.
 */
#include "platform/ide/corvane_storage.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <vector>

#include <boost/lexical_cast/try_lexical_convert.hpp>

#include "platform/ide/corvane_test_controls.h"

namespace {
// isInt decides which of the other two members counts; the unused one keeps its default.
struct Value {
    bool isInt = false;
    int number = 0;
    std::string text;
};
using Section = std::map<std::string, Value>;
using Contents = std::map<std::string, Section>;

// Compared with the whole first line on reading, so changing this text makes existing files
// unreadable.
const char kFileHeader[] = "# vireo persistent storage 1";
}  // namespace

// The mutex guards every other member. It is not recursive, so code holding it must not call a
// public storage function that locks it again.
struct StorageRegistry {
    std::mutex mutex;
    std::map<std::string, IfPersistentStorage*> storages;
    // Storage contents, kept apart so the public class stays without data.
    std::map<const IfPersistentStorage*, Contents> contents;
    // Removed storages stay allocated: a module may still hold the pointer.
    std::vector<IfPersistentStorage*> removed;
    std::string file;  // empty: memory only
    std::string fileError;
    std::map<std::string, int> lookups;  // GetStorage calls by name
    // The IDE's options of one session: no name, never in the file.
    IfPersistentStorage* session = nullptr;

    // Never destroyed: storages handed out stay valid for exit-time
    // destructors, and stay reachable for leak checkers.
    static StorageRegistry& Get() {
        static StorageRegistry* registry = new StorageRegistry;
        return *registry;
    }
    // The constructor is private and this struct is its friend, so storages are made through here.
    static IfPersistentStorage* Make() { return new IfPersistentStorage; }

    // With the mutex held, after every change.
    void WriteBack();
    // With the mutex held: the named storages go, the session's stays.
    void ForgetNamed() {
        for (auto& entry : storages) removed.push_back(entry.second);
        storages.clear();
        // This also drops contents that an already removed storage gained by a later Store. erase
        // returns the next iterator, which keeps the loop valid.
        for (auto it = contents.begin(); it != contents.end();)
            it = it->first == session ? std::next(it) : contents.erase(it);
    }
};

namespace {
using Lock = std::lock_guard<std::mutex>;

// Call with the mutex held, and use the result only while it is held. Searching with find instead
// of [] keeps a mere read from creating sections that WriteBack would then save.
const Value* Find(const IfPersistentStorage* s, const std::string& section, const std::string& key) {
    auto& contents = StorageRegistry::Get().contents;
    auto c = contents.find(s);
    if (c == contents.end()) return nullptr;
    auto sec = c->second.find(section);
    if (sec == c->second.end()) return nullptr;
    auto v = sec->second.find(key);
    return v == sec->second.end() ? nullptr : &v->second;
}

// Gives -1 for a character that is no hex digit. Lower case is accepted although IfEscapeText
// writes upper case.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The file's lines: "storage NAME", "section NAME", "int KEY NUMBER" and
// "str KEY TEXT", every name and text escaped.
bool ParseFile(std::istream& in, std::map<std::string, Contents>& out, std::string& error) {
    std::string line;
    if (!std::getline(in, line) || line != kFileHeader) {
        error = "not a vireo storage file";
        return false;
    }
    Contents* storage = nullptr;
    Section* section = nullptr;
    for (int number = 2; std::getline(in, line); ++number) {
        if (line.empty()) continue;
        std::istringstream fields(line);
        std::string kind, name, value, rest;
        fields >> kind >> name;
        // For "int Width 120" the fields are kind "int", name "Width" and value "120"; a fourth
        // field sets extra and makes the line malformed.
        const bool hasValue = static_cast<bool>(fields >> value);
        const bool extra = static_cast<bool>(fields >> rest);
        std::string plainName, plainValue;
        auto bad = [&](const char* why) {
            error = "line " + std::to_string(number) + ": " + why;
            return false;
        };
        if (name.empty() || extra || !IfUnescapeText(name, plainName)) return bad("malformed line");
        if (kind == "storage" && !hasValue) {
            // A repeated storage name continues the earlier one. The section is reset so that a
            // value cannot land in the previous storage. Both pointers stay good because map nodes
            // do not move on insertion.
            storage = &out[plainName];
            section = nullptr;
        } else if (kind == "section" && !hasValue) {
            if (!storage) return bad("a section outside any storage");
            section = &(*storage)[plainName];
        } else if (kind == "int" && hasValue) {
            if (!section) return bad("a value outside any section");
            int n = 0;
            // The whole field must be a number that fits an int: "12x" and "3000000000" are both
            // refused.
            if (!boost::conversion::try_lexical_convert(value, n)) return bad("a bad number");
            (*section)[plainName] = Value{true, n, {}};
        } else if (kind == "str") {
            if (!section) return bad("a value outside any section");
            // An empty text has no field at all.
            if (hasValue && !IfUnescapeText(value, plainValue)) return bad("a bad escape");
            (*section)[plainName] = Value{false, 0, plainValue};
        } else {
            return bad("malformed line");
        }
    }
    return true;
}
}  // namespace

// Walks only the named storages, so the session's options never reach the file. The maps are
// ordered, so equal contents give the same text each time. When writing fails the change stays in
// memory, and the next change tries the full contents again.
void StorageRegistry::WriteBack() {
    if (file.empty()) return;
    std::ostringstream text;
    text << kFileHeader << '\n';
    for (const auto& named : storages) {
        text << "storage " << IfEscapeText(named.first) << '\n';
        for (const auto& section : contents[named.second]) {
            text << "section " << IfEscapeText(section.first) << '\n';
            for (const auto& entry : section.second) {
                if (entry.second.isInt)
                    text << "int " << IfEscapeText(entry.first) << ' ' << entry.second.number << '\n';
                else
                    text << "str " << IfEscapeText(entry.first) << ' ' << IfEscapeText(entry.second.text) << '\n';
            }
        }
    }
    // Written beside the file and renamed over it, so a failed write never
    // leaves half a file behind.
    const std::string temporary = file + ".tmp";
    {
        // Binary mode keeps line ends as plain '\n', matching the binary read in UseFile. The
        // enclosing block closes the stream before the rename.
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text.str();
        // Forces buffered bytes out now, so that a write error shows in the test below.
        out.flush();
        if (!out) {
            fileError = "cannot write " + temporary;
            std::remove(temporary.c_str());
            return;
        }
    }
    if (std::rename(temporary.c_str(), file.c_str()) != 0) {
        fileError = "cannot replace " + file;
        std::remove(temporary.c_str());
        return;
    }
    fileError.clear();
}

// Turns "a b%" into "a%20b%25". The result holds no blank or line break, so it is a single field
// in the file and a single token in a stream's text form.
std::string IfEscapeText(const std::string& text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    // Unsigned, so bytes from 0x80 up compare as large values and the shifted index stays within 0
    // to 15.
    for (unsigned char c : text) {
        if (c > 0x20 && c < 0x7F && c != '%') {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0xF]);
        }
    }
    return out;
}

// out is assigned only at the end, so a refused text leaves it unchanged.
bool IfUnescapeText(const std::string& text, std::string& out) {
    std::string plain;
    plain.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c != '%') {
            // A raw byte that IfEscapeText would have escaped is refused as well.
            if (c <= 0x20 || c >= 0x7F) return false;
            plain.push_back(static_cast<char>(c));
            continue;
        }
        // Two digits must follow: "%4" fails here, while "%41" passes and gives 4 * 16 + 1 = 65,
        // the letter A.
        if (i + 2 >= text.size()) return false;
        const int high = HexDigit(text[i + 1]), low = HexDigit(text[i + 2]);
        if (high < 0 || low < 0) return false;
        plain.push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    out = plain;
    return true;
}

// A miss is counted too, and the search does not create the storage.
IfPersistentStorage* IfPersistentStorage::GetStorage(const std::string& name) {
    StorageRegistry& r = StorageRegistry::Get();
    Lock lock(r.mutex);
    ++r.lookups[name];
    auto it = r.storages.find(name);
    return it == r.storages.end() ? nullptr : it->second;
}

IfPersistentStorage* IfPersistentStorage::CreateStorage(const std::string& name) {
    StorageRegistry& r = StorageRegistry::Get();
    Lock lock(r.mutex);
    // A reference into the map: a new name starts as null and is filled in below, a known name
    // yields the same pointer again without a write.
    IfPersistentStorage*& slot = r.storages[name];
    if (!slot) {
        slot = StorageRegistry::Make();
        // Enters empty contents, and the write that follows records the storage in the file even
        // before it has a section.
        r.contents[slot];
        r.WriteBack();
    }
    return slot;
}

// Made on first request and kept out of storages, so GetStorage cannot find it by name and
// ForgetNamed spares it.
IfPersistentStorage* IfPersistentStorage::GetSessionOptionStorage() {
    StorageRegistry& r = StorageRegistry::Get();
    Lock lock(r.mutex);
    if (!r.session) {
        r.session = StorageRegistry::Make();
        r.contents[r.session];
    }
    return r.session;
}

void IfClearSessionOptionStorage() {
    // Fetched before locking, since the call takes the same mutex and would deadlock under it.
    // Only the contents go; the pointer modules hold stays usable.
    IfPersistentStorage* session = IfPersistentStorage::GetSessionOptionStorage();
    StorageRegistry& r = StorageRegistry::Get();
    Lock lock(r.mutex);
    r.contents[session].clear();
}

// The file name is dropped without a WriteBack, which is why the file on disk keeps its contents.
// The lookup counts also survive.
void IfPersistentStorage::RemoveStorages() {
    StorageRegistry& r = StorageRegistry::Get();
    Lock lock(r.mutex);
    r.ForgetNamed();
    r.file.clear();
    r.fileError.clear();
}

bool IfPersistentStorage::UseFile(const std::string& path, std::string* error) {
    // Parsed into a local map without the lock, so a bad file leaves the current storages and file
    // untouched.
    std::map<std::string, Contents> loaded;
    std::string why;
    if (path.empty()) {
        why = "no file name";
    } else {
        std::ifstream in(path, std::ios::binary);
        // A file that cannot be opened counts as having no storages. Nothing is written here, so a
        // new file first appears with the next change.
        if (in.is_open() && !ParseFile(in, loaded, why)) why = path + ": " + why;
    }
    if (!why.empty()) {
        if (error) *error = why;
        return false;
    }
    StorageRegistry& r = StorageRegistry::Get();
    Lock lock(r.mutex);
    r.ForgetNamed();
    for (auto& named : loaded) {
        // Each storage gets a new object even when its name was known before. Pointers from before
        // this call no longer lead to the file's data, and what is stored through them is not
        // saved, so callers must ask GetStorage again.
        IfPersistentStorage* storage = StorageRegistry::Make();
        r.storages[named.first] = storage;
        r.contents[storage] = std::move(named.second);
    }
    r.file = path;
    r.fileError.clear();
    return true;
}

std::string IfPersistentStorage::FileError() {
    StorageRegistry& r = StorageRegistry::Get();
    Lock lock(r.mutex);
    return r.fileError;
}

bool IfPersistentStorage::Load(const std::string& section, const std::string& key, int& value) const {
    Lock lock(StorageRegistry::Get().mutex);
    const Value* v = Find(this, section, key);
    // On a missing key or the other type, value keeps what the caller put in, so a default can be
    // set beforehand.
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
    // Creates a missing section or key and replaces an old value whole, whatever its type. A
    // failed write is not reported here but through FileError.
    r.contents[this][section][key] = Value{true, value, {}};
    r.WriteBack();
}

void IfPersistentStorage::Store(const std::string& section, const std::string& key, const std::string& value) {
    StorageRegistry& r = StorageRegistry::Get();
    Lock lock(r.mutex);
    r.contents[this][section][key] = Value{false, 0, value};
    r.WriteBack();
}

// The file is rewritten only when a section was really erased.
bool IfPersistentStorage::DeleteSection(const std::string& section) {
    StorageRegistry& r = StorageRegistry::Get();
    Lock lock(r.mutex);
    auto c = r.contents.find(this);
    if (c == r.contents.end() || c->second.erase(section) == 0) return false;
    r.WriteBack();
    return true;
}

// True for a section without keys too, which a file can contain.
bool IfPersistentStorage::HasSection(const std::string& section) const {
    StorageRegistry& r = StorageRegistry::Get();
    Lock lock(r.mutex);
    auto c = r.contents.find(this);
    return c != r.contents.end() && c->second.count(section) > 0;
}

// Ignores the type, so it can be true for a key that one of the Load overloads does not find.
bool IfPersistentStorage::HasKey(const std::string& section, const std::string& key) const {
    Lock lock(StorageRegistry::Get().mutex);
    return Find(this, section, key) != nullptr;
}

// Asking for the count does not itself count as a lookup.
int IfStorageLookups(const std::string& name) {
    StorageRegistry& r = StorageRegistry::Get();
    Lock lock(r.mutex);
    auto it = r.lookups.find(name);
    return it == r.lookups.end() ? 0 : it->second;
}
