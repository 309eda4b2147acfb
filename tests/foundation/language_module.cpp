// A module with nothing of its own, beside which its language library lies.
extern "C" __attribute__((visibility("default"))) int DbuLanguageTestModule() { return 0; }
