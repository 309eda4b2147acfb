// Substitute for the IDE framework library: the pieces this driver calls.
#pragma once

#include <string>

#if defined(__GNUC__)
#define IF_API __attribute__((visibility("default")))
#else
#define IF_API
#endif

// Process-wide usage mode: command line, GUI, or inside the host IDE itself
// (QN: the IDE's editor and menus are there to plug into).
IF_API void IfUsingModeSetCLI();
IF_API void IfUsingModeSetGUI();
IF_API void IfUsingModeSetQN();
IF_API bool IfUsingModeIsCLI();
IF_API bool IfUsingModeIsGUI();
IF_API bool IfUsingModeIsQN();
// Whether the IDE runs as the debugger server (no user's project behind it).
IF_API bool IfUsingModeIsVireoServer();

// Narrow (UTF-8) <-> wide text.
IF_API std::wstring IfM2U(const std::string& text);
IF_API std::string IfU2M(const std::wstring& text);

// The framework's check that a module was built for its generation; answers
// true when the generation matches.
IF_API bool IfCompareStubFrameworkGeneration(void* module, int generation);
enum { kIfFrameworkGeneration = 7 };
