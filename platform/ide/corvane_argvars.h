// Substitute for the framework's argument variables: "$NAME$" tokens in
// option texts and paths, expanded from the framework's own variables (set
// by the host) and from the expanders that modules register.
#pragma once

#include <string>

#include "platform/ide/corvane.h"

// A module's expander of one or more variables; known to the framework for
// its whole life.
class IF_API IfArgVarExpander {
public:
    IfArgVarExpander();
    virtual ~IfArgVarExpander();
    IfArgVarExpander(const IfArgVarExpander&) = delete;
    IfArgVarExpander& operator=(const IfArgVarExpander&) = delete;

    // Asked with one whole token such as "$LIVE_READ_SUPPORTED$": replaces
    // it and answers true when it is this expander's, else leaves it alone.
    virtual bool ExpandArgVar(std::string& text) = 0;
};

// The framework's own variables ("$PROJ_DIR$", "$TOOLKIT_DIR$", ...). The
// name includes its dollar signs; an empty value removes the variable.
IF_API void IfSetArgVar(const std::string& name, const std::string& value);
IF_API void IfClearArgVars();

// Expands every "$NAME$" token of the text in place. A token nobody knows
// fails the whole expansion and leaves the text as it was; a text without
// tokens expands to itself.
IF_API bool IfExpandSingleArgVars(std::string& text);

// The other way: a path that begins with the folder of one of the
// framework's own variables gets that variable in its place (the longest
// such folder wins). Answers whether anything was replaced.
IF_API bool IfReverseExpandSingleArgVars(std::string& path);
// The same with that one variable only.
IF_API bool IfReverseExpandSingleArgVars(std::string& path, const std::string& variable);

// Writes in out the file relative to the folder the variable stands for,
// starting with the variable ("$PROJ_DIR$/src/main.c"). With insideOnly
// the file must lie inside that folder; otherwise ".." steps lead out of
// it. Answers the length of out, so the shorter of two forms is the smaller
// answer; when no relative form applies, out is the file unchanged and the
// answer is INT_MAX.
IF_API int IfMakeRelativePath(const std::string& file, const std::string& variable, bool insideOnly,
                              std::string* out);
