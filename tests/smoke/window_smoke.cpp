// Opens the real SDL window (under a virtual display), runs a few frames
// with the reactive update mode and a cross-thread wake, and closes the
// window. Exit status 0 means the loop started, woke, ended and tore down.
#include "engine/engine.hpp"

#include <SDL.h>
#include <atomic>
#include <cstdio>
#include <thread>

using namespace engine;
using namespace std::chrono_literals;

namespace {
struct DropCheck {
    bool* dropped;
    explicit DropCheck(bool* d) : dropped(d) {}
    DropCheck(DropCheck&& o) noexcept : dropped(o.dropped) { o.dropped = nullptr; }
    DropCheck& operator=(DropCheck&& o) noexcept {
        std::swap(dropped, o.dropped);
        return *this;
    }
    ~DropCheck() {
        if (dropped) *dropped = true;
    }
};
} // namespace

int main() {
    bool dropped = false;
    int frames = 0;
    {
        App app;
        WindowSettings ws{"smoke", 320, 480, 200, 200, true};
        app.add_plugin(DefaultPlugins{ws, "assets", false, 1});
        // Reactive with a long wait: only the wake handle can bring frames.
        app.insert_resource(UpdateModes{UpdateMode::Reactive(60s), UpdateMode::Reactive(60s)});
        app.insert_resource(DropCheck(&dropped));
        app.world().spawn(Camera2d{});
        WakeHandle wake = app.world().resource<WakeHandle>();
        std::atomic<bool> done{false};
        // Wakes pile up while the window opens; keep waking until the loop ends.
        std::thread waker([wake, &done] {
            for (int i = 0; i < 200 && !done; ++i) {
                std::this_thread::sleep_for(50ms);
                wake.wake();
            }
        });
        app.add_systems(Update, System("count_and_close", [&frames](World&) {
                            if (++frames == 4) {
                                SDL_Event quit{};
                                quit.type = SDL_QUIT;
                                SDL_PushEvent(&quit);
                            }
                        }));
        int rc = app.run();
        done = true;
        waker.join();
        if (rc != 0) {
            std::fprintf(stderr, "window loop failed: %d\n", rc);
            return 1;
        }
    }
    if (frames < 4 || !dropped) {
        std::fprintf(stderr, "frames %d dropped %d\n", frames, int(dropped));
        return 1;
    }
    std::printf("window smoke: %d frames, resources dropped\n", frames);
    return 0;
}
