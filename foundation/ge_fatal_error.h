// The system's fatal error, raised from the lowest layer. The driver's
// message service installs the raiser that shows the text and throws; with
// none installed the error is thrown unseen.
#pragma once

#include <string>

#include "foundation/dbu_error_exception.h"

// Shows the text and throws DbuErrorException (kFatal); must not return.
using GeFatalErrorRaiser = void (*)(const std::string& text);
void GeInstallFatalErrorRaiser(GeFatalErrorRaiser raiser);

// Always ends in DbuErrorException (kFatal).
[[noreturn]] void GeFatalError(const std::string& text);
