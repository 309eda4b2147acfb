// Nothing but one function, so the library unloads once its last reference goes.
extern "C" __attribute__((visibility("default"))) int ProbeAnswer() { return 42; }
