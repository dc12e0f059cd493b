// The session bus library that Qt's X11 platform loads keeps a buffer for
// the life of the process; the leak checker is told so for these tests only.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }
