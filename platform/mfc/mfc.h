// Substitute for the MFC resource chain: strings that the application and
// other extension modules supply, found by number when a module's own table
// lacks them.
#pragma once

#include <string>

#define MFC_API __attribute__((visibility("default")))

// CString::LoadString with the id alone: searches the chain.
MFC_API bool AfxLoadStringFromChain(unsigned id, std::string& out);
// The application's side of the chain (a host registers its own strings).
MFC_API void AfxRegisterAppString(unsigned id, const std::string& text);
MFC_API void AfxClearAppStrings();
