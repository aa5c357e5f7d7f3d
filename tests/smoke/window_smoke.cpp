// Opens the real SDL window (under a virtual display), runs a few frames
// with the reactive update mode and a cross-thread wake, then gives the window
// the focus back (a window event) while the loop waits out a long idle wait,
// and closes the window. Exit status 0 means the loop started, woke on both,
// ended and tore down, and that the window was gone before the app's resources
// were dropped (a resource may take its time on the way out; the window must
// not wait for it).
#include "engine/engine.hpp"

#include <SDL.h>
#include <atomic>
#include <cstdio>
#include <thread>

using namespace engine;
using namespace std::chrono_literals;

namespace {
bool any_window() {
    for (Uint32 id = 0; id < 64; ++id)
        if (SDL_GetWindowFromID(id)) return true;
    return false;
}

struct DropCheck {
    bool* dropped;
    bool* window_was_gone;
    DropCheck(bool* d, bool* gone) : dropped(d), window_was_gone(gone) {}
    DropCheck(DropCheck&& o) noexcept : dropped(o.dropped), window_was_gone(o.window_was_gone) {
        o.dropped = nullptr;
    }
    DropCheck& operator=(DropCheck&& o) noexcept {
        std::swap(dropped, o.dropped);
        std::swap(window_was_gone, o.window_was_gone);
        return *this;
    }
    ~DropCheck() {
        if (!dropped) return;
        *dropped = true;
        *window_was_gone = !any_window();
    }
};
} // namespace

int main() {
    bool dropped = false;
    bool window_was_gone = false;
    int frames = 0;
    bool focus_woke = false;
    {
        App app;
        WindowSettings ws{"smoke", 320, 480, 200, 200, true};
        app.add_plugin(DefaultPlugins{ws, "assets", false, 1});
        // Reactive with a long wait: only the wake handle can bring frames.
        app.insert_resource(UpdateModes{UpdateMode::Reactive(60s), UpdateMode::Reactive(60s)});
        app.insert_resource(DropCheck(&dropped, &window_was_gone));
        app.world().spawn(Camera2d{});
        WakeHandle wake = app.world().resource<WakeHandle>();
        std::atomic<bool> done{false};
        std::atomic<int> woken{0};          // frames run by the wake handle
        std::atomic<bool> refocused{false}; // the focus-gained event is queued
        std::atomic<bool> gave_up{false};   // the focus did not wake the loop in time
        // Wakes pile up while the window opens; keep waking for four frames.
        // Then, with the loop asleep, the window gets the focus back. Should
        // that not wake the loop, the run ends after 20 s and fails.
        std::thread waker([wake, &done, &woken, &refocused, &gave_up] {
            for (int i = 0; i < 200 && !done && woken < 4; ++i) {
                std::this_thread::sleep_for(50ms);
                wake.wake();
            }
            std::this_thread::sleep_for(300ms);
            SDL_Event focus{};
            focus.type = SDL_WINDOWEVENT;
            focus.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
            refocused = true;
            SDL_PushEvent(&focus);
            for (int i = 0; i < 400 && !done; ++i)
                std::this_thread::sleep_for(50ms);
            if (!done) {
                gave_up = true;
                SDL_Event quit{};
                quit.type = SDL_QUIT;
                SDL_PushEvent(&quit);
            }
        });
        MessageCursor<WindowFocused> focus_messages;
        app.add_systems(Update, System("count_and_close", [&](World& w) {
                            ++frames;
                            if (woken < 4) ++woken;
                            bool gained = false;
                            for (const WindowFocused* m : focus_messages.read(w))
                                gained = gained || m->focused;
                            if (gained && refocused && !gave_up && !focus_woke) {
                                focus_woke = true;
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
    if (frames < 4 || !focus_woke || !dropped || !window_was_gone) {
        std::fprintf(stderr, "frames %d woken by the focus %d dropped %d window gone first %d\n", frames,
                     int(focus_woke), int(dropped), int(window_was_gone));
        return 1;
    }
    std::printf("window smoke: %d frames, resources dropped\n", frames);
    return 0;
}
