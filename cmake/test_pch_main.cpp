// Compiled only to produce the precompiled header the test executables share.
int main() { return 0; }
