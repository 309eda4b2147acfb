// A language library for the resource tests: one translated string.
extern "C" __attribute__((visibility("default"))) const char* DbuLanguageString(unsigned id) {
    return id == 25673 ? "Benutzerfehler: %1%" : nullptr;
}
