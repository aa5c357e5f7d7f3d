// Allocations the platform libraries keep for the life of the process are
// not leaks of ours; the leak checker is told so here, in every test program.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libSDL2\n"
           "leak:libSDL2_ttf\n"
           "leak:libSDL2_image\n"
           "leak:libfontconfig\n"
           "leak:libfreetype\n"
           "leak:libX11\n"
           "leak:libdbus\n";
}
