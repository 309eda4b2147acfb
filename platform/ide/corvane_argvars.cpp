/*
 * Expands "$NAME$" tokens in texts and paths, and turns known folders back into tokens. One
 * process-wide registry behind a recursive mutex holds a map of set values and a list of
 * expanders, which join and leave it in their constructors and destructors. Forward expansion and
 * relative paths both go through ExpandToken, which tries the map before the expanders. The
 * reverse direction reads the map alone, so a folder that only an expander knows is not turned
 * back.
 */
#include "platform/ide/corvane_argvars.h"

#include <algorithm>
#include <climits>
#include <filesystem>
#include <map>
#include <mutex>
#include <vector>

namespace {
struct Registry {
    std::recursive_mutex mutex;  // an expander may expand while being asked
    std::map<std::string, std::string> variables;
    std::vector<IfArgVarExpander*> expanders;
};

// Built on first use, so an expander that is itself a static object can register before main,
// whatever the initialisation order.
Registry& R() {
    static Registry registry;
    return registry;
}

// Expanders are asked in the order they were built, and the first to answer true ends the search.
bool ExpandToken(std::string& token) {
    Registry& r = R();
    std::lock_guard<std::recursive_mutex> lock(r.mutex);
    auto it = r.variables.find(token);
    if (it != r.variables.end()) {
        token = it->second;
        return true;
    }
    for (IfArgVarExpander* e : r.expanders)
        if (e->ExpandArgVar(token)) return true;
    return false;
}

std::string Generic(const std::filesystem::path& p) { return p.generic_string(); }
}  // namespace

IfArgVarExpander::IfArgVarExpander() {
    std::lock_guard<std::recursive_mutex> lock(R().mutex);
    R().expanders.push_back(this);
}

IfArgVarExpander::~IfArgVarExpander() {
    std::lock_guard<std::recursive_mutex> lock(R().mutex);
    auto& list = R().expanders;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

void IfSetArgVar(const std::string& name, const std::string& value) {
    std::lock_guard<std::recursive_mutex> lock(R().mutex);
    // The map thus holds no empty value; one would match in ExpandToken and hide an expander for
    // the same name.
    if (value.empty())
        R().variables.erase(name);
    else
        R().variables[name] = value;
}

void IfClearArgVars() {
    std::lock_guard<std::recursive_mutex> lock(R().mutex);
    R().variables.clear();
}

// Builds the result in out and assigns it last, so a failure leaves the text alone. With "$A$" set
// to "/p", "$A$/x" has the token at 0 to 2, out becomes "/p", and the closing append adds "/x".
bool IfExpandSingleArgVars(std::string& text) {
    std::string out;
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t open = text.find('$', pos);
        if (open == std::string::npos) break;
        const size_t close = text.find('$', open + 1);
        // A dollar without a partner is plain text: the append after the loop copies it.
        if (close == std::string::npos) break;
        std::string token = text.substr(open, close - open + 1);
        if (!ExpandToken(token)) return false;
        out.append(text, pos, open - pos);
        out += token;
        // Scanning goes on behind the token in the source text, so dollars inside a value are not
        // expanded again and a value naming itself cannot loop.
        pos = close + 1;
    }
    out.append(text, pos, std::string::npos);
    text = out;
    return true;
}

// Works on the path texts alone, without looking at the disk. With "$PROJ_DIR$" as "/p/app", the
// file "/p/lib/a.c" gives "$PROJ_DIR$/../lib/a.c" and 21; with insideOnly it stays unchanged and
// gives INT_MAX.
int IfMakeRelativePath(const std::string& file, const std::string& variable, bool insideOnly, std::string* out) {
    namespace fs = std::filesystem;
    std::string result = file;
    bool relative = false;
    std::string folder = variable;
    if (ExpandToken(folder) && !folder.empty() && !file.empty()) {
        const fs::path base = fs::path(folder).lexically_normal();
        const fs::path target = fs::path(file).lexically_normal();
        if (base.is_absolute() == target.is_absolute() && base.root_name() == target.root_name()) {
            const fs::path inner = target.lexically_relative(base);
            const bool leaves = !inner.empty() && *inner.begin() == "..";
            if (!inner.empty() && !(insideOnly && leaves)) {
                result = variable;
                // "." means the file is the folder itself, which the bare variable already names.
                if (inner != ".") result += "/" + Generic(inner);
                relative = true;
            }
        }
    }
    if (out) *out = result;
    return relative ? static_cast<int>(result.size()) : INT_MAX;
}

bool IfReverseExpandSingleArgVars(std::string& path) {
    std::lock_guard<std::recursive_mutex> lock(R().mutex);
    const std::map<std::string, std::string>* best = nullptr;
    std::string bestName, bestFolder;
    for (const auto& variable : R().variables) {
        std::string folder = Generic(std::filesystem::path(variable.second).lexically_normal());
        while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
        if (folder.empty() || path.compare(0, folder.size(), folder) != 0) continue;
        // Whole folder names only: "/a/bc" does not begin in "/a/b".
        if (path.size() > folder.size() && path[folder.size()] != '/' && path[folder.size()] != '\\') continue;
        // Strictly longer, so of two variables with the same folder the first by name stays.
        if (folder.size() > bestFolder.size()) {
            best = &R().variables;
            bestName = variable.first;
            bestFolder = folder;
        }
    }
    if (!best) return false;
    path = bestName + path.substr(bestFolder.size());
    return true;
}

bool IfReverseExpandSingleArgVars(std::string& path, const std::string& variable) {
    std::lock_guard<std::recursive_mutex> lock(R().mutex);
    auto it = R().variables.find(variable);
    if (it == R().variables.end()) return false;
    std::string folder = Generic(std::filesystem::path(it->second).lexically_normal());
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    if (folder.empty() || path.compare(0, folder.size(), folder) != 0) return false;
    // Whole folder names only, as above.
    if (path.size() > folder.size() && path[folder.size()] != '/' && path[folder.size()] != '\\') return false;
    path = variable + path.substr(folder.size());
    return true;
}
