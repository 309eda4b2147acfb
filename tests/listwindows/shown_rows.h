// What a list window shows, read from its text rendering.
#pragma once

#include <string>
#include <vector>

#include "platform/ide/corvane_test_controls.h"

// The rows a window shows, below its title and column header.
inline std::vector<std::string> ShownRows(const std::string& title) {
    std::string out;
    if (!IfRenderOpenWindow(title, out)) return {"(not open)"};
    std::vector<std::string> lines;
    for (size_t at = 0; at < out.size();) {
        const size_t end = out.find('\n', at);
        lines.push_back(out.substr(at, end - at));
        at = end == std::string::npos ? out.size() : end + 1;
    }
    return lines.size() > 2 ? std::vector<std::string>(lines.begin() + 2, lines.end()) : std::vector<std::string>{};
}

// The row a window shows selected, -1 for none.
inline int SelectedRow(const std::vector<std::string>& rows) {
    for (size_t row = 0; row < rows.size(); ++row)
        if (rows[row].rfind("  > ", 0) == 0) return static_cast<int>(row);
    return -1;
}
