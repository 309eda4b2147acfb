#include "foundation/ge_fatal_error.h"

#include <atomic>

namespace {
std::atomic<GeFatalErrorRaiser> g_raiser{nullptr};
}  // namespace

void GeInstallFatalErrorRaiser(GeFatalErrorRaiser raiser) { g_raiser = raiser; }

void GeFatalError(const std::string& text) {
    if (GeFatalErrorRaiser raiser = g_raiser.load()) raiser(text);
    // A raiser that returns still ends the operation.
    throw DbuErrorException(DbuErrorException::kFatal);
}
