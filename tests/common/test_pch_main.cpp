// The binary that owns the test binaries' precompiled header; never run.
int main() { return 0; }
