// Stand-in for the download progress window until it is built. Nothing is
// shown; in command-line mode nobody opens it anyway.
#pragma once

#include <string>

inline void ProgressStartRes(const std::string& title, int textId) {
    (void)title;
    (void)textId;
}
inline void ProgressFinish() {}
