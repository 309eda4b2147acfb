// Messages to the user: information, warnings, user and fatal errors.
// Errors are reported first and then thrown as DbuErrorException.
#pragma once

#include <string>

#include "driver/core/dbu_error.h"

void DbuInfo(const std::string& text);
void DbuInfoF(const char* format, ...) __attribute__((format(printf, 1, 2)));
void DbuInfoRes(int id);
void DbuWarning(const std::string& text);
void DbuWarningF(const char* format, ...) __attribute__((format(printf, 1, 2)));
void DbuWarningRes(int id);
// A warning the user can choose not to see again (keyed by the key text).
void DbuWarningDontAsk(const std::string& key, const std::string& text);
void DbuWarningDontAskRes(const std::string& key, int id);
[[noreturn]] void DbuUserError(int code, const std::string& text);
[[noreturn]] void DbuUserErrorF(int code, const char* format, ...) __attribute__((format(printf, 2, 3)));
[[noreturn]] void DbuUserErrorRes(int code, int id);
void DbuShowFatalError(const std::string& text);
[[noreturn]] void DbuFatalErrorText(const std::string& text);
[[noreturn]] void DbuFatalErrorF(const char* format, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void DbuFatalError(const char* text);
[[noreturn]] void DbuFatalErrorRes(int id);
[[noreturn]] void DbuAbortQuietly();

void DbuSetCaption(const std::string& text);
void DbuSetCaptionRes(int id);
const std::string& DbuGetCaption();

void DbuDeferInfo(bool on);
void DbuDeferWarnings(bool on);
// Writes the held-back texts to the debug log; answers whether a warning
// was among them.
bool DbuFlushDeferred();

// Text with every line feed turned into a blank, for the debug log.
std::string DbuOneLine(const std::string& text);
