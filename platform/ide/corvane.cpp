#include "platform/ide/corvane.h"

#include <atomic>
#include <codecvt>
#include <locale>

#include "platform/ide/corvane_test_controls.h"

namespace {
// Unset reads as command line: a host that never chose has no GUI.
std::atomic<int> g_mode{0};
std::atomic<void*> g_module{nullptr};
std::atomic<bool> g_vireoServer{false};

using Converter = std::wstring_convert<std::codecvt_utf8<wchar_t>, wchar_t>;
}  // namespace

void IfUsingModeSetCLI() { g_mode = 0; }
void IfUsingModeSetGUI() { g_mode = 1; }
void IfUsingModeSetQN() { g_mode = 2; }
bool IfUsingModeIsCLI() { return g_mode == 0; }
bool IfUsingModeIsGUI() { return g_mode == 1; }
bool IfUsingModeIsQN() { return g_mode == 2; }
bool IfUsingModeIsVireoServer() { return g_vireoServer; }
void IfUsingModeSetVireoServer(bool on) { g_vireoServer = on; }

std::wstring IfM2U(const std::string& text) {
    // Taken byte by byte so nothing is lost: an invalid text (the converter
    // answers its empty error text) whole, and the bytes of a character cut
    // off at the end, which it leaves unconverted.
    Converter conv("", L"");
    std::wstring out = conv.from_bytes(text);
    const size_t taken = out.empty() ? 0 : conv.converted();
    for (size_t i = taken; i < text.size(); ++i) out.push_back(static_cast<wchar_t>(static_cast<unsigned char>(text[i])));
    return out;
}

std::string IfU2M(const std::wstring& text) {
    Converter conv("?", L"");
    return conv.to_bytes(text);
}

bool IfCompareStubFrameworkGeneration(void* module, int generation) {
    g_module = module;
    return generation == kIfFrameworkGeneration;
}

void* IfLastRegisteredModule() { return g_module; }
