// What tests and hosts use to set up the MFC substitute: the application's
// strings and its GUI thread. Not for the system's own code.
#pragma once

#include <string>

#include "mfc.h"

// The application's side of the string chain (a host registers its own
// strings; the framework's own texts are there from the start).
MFC_API void AfxRegisterAppString(unsigned id, const std::string& text);
// Removes the strings a host registered; the framework's own stay.
MFC_API void AfxClearAppStrings();

// The application's GUI thread: the thread that called AfxSetGuiThread
// (a host calls it from its GUI thread), else none.
MFC_API void AfxSetGuiThread();
MFC_API void AfxClearGuiThread();

// How many wait cursors are up now (0: the normal cursor shows).
MFC_API int AfxWaitCursorDepth();
