// The download progress window: one small modeless window with a caption, a
// line of text and a bar from 0 to 100 percent, shown while an application
// is loaded and downloaded in GUI mode. In command-line mode it is never
// opened.
#pragma once

#include <string>

// Dialog resource and the ids of its controls.
enum : int { kTdProgressDialog = 25601, kTdProgressBar = 50201, kTdProgressText = 50202 };

// Opens the window unless one is open (which then only gets the new text).
void ProgressOpen(const std::string& title, const std::string& text);
// ProgressOpen, then the bar at 0 of 0..100.
void ProgressStart(const std::string& title, const std::string& text);
void ProgressStartRes(const std::string& title, int textId);
void ProgressStartRes2(int titleId, int textId);
void ProgressSetTexts(const std::string& title, const std::string& text);
void ProgressSetTexts(const std::string& title, int textId);
void ProgressSetTexts(int titleId, int textId);
// The bar at position * 100 / total percent; a total of 0 or less shows 0.
void ProgressSetPos(long long position, long long total);
// The bar's range 0..upper with the position as given.
void ProgressSetRaw(int position, int upper);
// The full bar held for 300 ms, then the window goes.
void ProgressFinish();
void ProgressClose();
// Busy wait on the processor clock.
void ProgressWait(int milliseconds);
bool ProgressIsOpen();

// Replaces the wait (null restores the busy wait); for hosts that must not
// spin, and for tests.
void ProgressSetWaitHook(void (*hook)(int milliseconds));
