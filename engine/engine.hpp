// The engine's default facilities in one module, and the headless driver
// that runs the same App without a window for tests and screenshots.
#pragma once

#include "engine/app/app.hpp"
#include "engine/assets/assets.hpp"
#include "engine/input/gather.hpp"
#include "engine/input/input.hpp"
#include "engine/render/render.hpp"
#include "engine/ui/ui.hpp"
#include "engine/window/events.hpp"
#include "engine/window/loop.hpp"
#include "engine/window/window.hpp"

#include <chrono>
#include <string>

namespace engine {

// Window (or headless window), asset server, input, 2D drawing and UI.
struct DefaultPlugins {
    WindowSettings window;
    std::string asset_root = "assets";
    bool headless = false;
    float scale_factor = 1; // headless only
    void build(App& app);
};

// Hands finished background loads to the main thread (First schedule).
void poll_assets(World& w);

// Drives a headless App: a manual clock, injected input, one update() per frame.
class Headless {
  public:
    // Builds `app` with the default facilities, headless, at the given logical size.
    Headless(App& app, float width, float height, float scale_factor = 1, std::string asset_root = "assets");

    // Advances the clock by `dt` and runs one frame.
    void frame(std::chrono::nanoseconds dt = std::chrono::nanoseconds(16'666'667));
    void frames(int n, std::chrono::nanoseconds dt = std::chrono::nanoseconds(16'666'667));

    void key_down(KeyCode key, std::string logical = {}, bool repeat = false);
    void key_up(KeyCode key);
    // A press in one frame and the release in the next.
    void tap(KeyCode key, std::string logical = {});
    void type_text(const std::string& text); // one tap per character, with its key where known

    void move_cursor(float x, float y);
    void cursor_left();
    void mouse_down(MouseButton b = MouseButton::Left);
    void mouse_up(MouseButton b = MouseButton::Left);
    // Moves there, presses in one frame and releases in the next.
    void click(float x, float y, MouseButton b = MouseButton::Left);
    void wheel(float dx, float dy);
    void touch(InputEvent::Kind kind, std::uint64_t id, float x, float y);

    void set_focused(bool focused);
    void resize(float width, float height);

    // Whether the last frame wrote a redraw request.
    bool redraw_requested() const { return redraw_; }
    // Waits for every started asset load and hands them over.
    void finish_loading();
    bool save_png(const std::string& path);

    App& app() { return app_; }
    World& world() { return app_.world(); }

  private:
    App& app_;
    MessageCursor<RequestRedraw> redraws_;
    bool redraw_ = false;
};

} // namespace engine
