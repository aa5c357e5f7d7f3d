// Tolvane Games: the desktop game collection. Installs the crash hook first,
// assembles the app from the environment and hands the main thread to the
// window loop until the window is closed.
#include "app/crashlog/report.hpp"
#include "app/shell/startup.hpp"

#include <cstdlib>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

int main() {
#if defined(__GLIBC__)
    // Blocks of 512 KiB and more (decoded posters, texture uploads, the GL
    // driver's buffers) get pages of their own that go back to the system when
    // freed. Left to itself the allocator raises that bound after the first
    // such block is freed and keeps the later ones in its heap, so start-up
    // would peak some 6 MiB above where the app settles. The heap keeps up to
    // 8 MiB free at its top, so a frame's own allocations never make it shrink
    // and grow again (a page fault for every page, every frame).
    // The number of heaps is left to the allocator: with one heap for every
    // thread, the GL driver's threads wait on each other while they build the
    // first frame's shaders, which costs start-up several milliseconds for
    // half a MiB of pages.
    mallopt(M_MMAP_THRESHOLD, 512 * 1024);
    mallopt(M_TRIM_THRESHOLD, 8 * 1024 * 1024);
#endif
    crashlog::install_crash_hook();
    engine::App app;
    shell::StartOptions options;
    options.window = shell::window_settings(shell::window_size_from(std::getenv("TG_WINDOW")));
    options.asset_root = shell::asset_root_from(std::getenv("TG_ASSET_ROOT"), shell::executable_path());
    shell::build_app(app, options);
    app.run(); // the loop's own exit value is not used
    return 0;
}
