/*
 * Keeps one description for the whole process: a load replaces the path and the values, and the
 * other functions answer from what the last load left. The file is parsed once into a map keyed by
 * section and key, so a lookup reads memory, not the file.
 */
#include "target_memory_standin.h"

#include <fstream>
#include <map>
#include <utility>

#include "dbu_messages.h"

namespace {
struct Ddf {
    std::string path;
    bool exists = false;
    bool loaded = false;
    std::map<std::pair<std::string, std::string>, std::string> values;
};
Ddf& Store() {
    static Ddf ddf;
    return ddf;
}

std::string Trim(const std::string& s) {
    const size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return "";
    // For " ab " the first kept index is 1 and the last is 2, so the length is 2 - 1 + 1 = 2.
    return s.substr(b, s.find_last_not_of(" \t\r") - b + 1);
}

// Sections in brackets, key = value lines, ';' comments; the first value
// of a key stays.
void ReadValues(std::istream& in, Ddf& ddf) {
    std::string line, section;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == ';') continue;
        if (line[0] == '[') {
            const size_t close = line.find(']');
            // An unclosed bracket ends the parse, and the values read so far stay.
            if (close == std::string::npos) return;
            section = line.substr(1, close - 1);
            continue;
        }
        const size_t eq = line.find('=');
        if (eq == std::string::npos || section == "Sfr" || section == "SfrReset") continue;
        // The split is at the first '=', so "a = b=c" stores "b=c" under "a".
        ddf.values.emplace(std::make_pair(section, Trim(line.substr(0, eq))), Trim(line.substr(eq + 1)));
    }
}
}  // namespace

int16_t DbuDdfLoad(const std::string& path, bool) {
    Ddf& ddf = Store();
    ddf.path = path;
    ddf.values.clear();
    std::ifstream in(path);
    ddf.exists = in.is_open();
    if (!ddf.exists) return 0;
    // Nothing clears this flag, so it stays true when a later load fails, while exists turns
    // false.
    ddf.loaded = true;
    ReadValues(in, ddf);
    return 0;
}

bool DbuDdfIsLoaded() { return Store().loaded; }

bool DbuDdfGetValue(const std::string& section, const std::string& key, std::string* value) {
    auto it = Store().values.find({section, key});
    if (it == Store().values.end()) return false;
    if (value) *value = it->second;
    return true;
}

bool DbuDdfCheckExists() {
    if (Store().exists) return true;
    DbuWarning("The device description file: " + Store().path +
               " \ndefined on the Project->Options->Debugger page does not exist. Unable to continue.");
    return false;
}

std::string DbuDdfGetPath() { return Store().path; }
