// The primary window as the app sees it, the update modes of the frame loop,
// and the settings the window facility is started with. The SDL window loop
// and the headless runner both drive an App through these.
#pragma once

#include "engine/ecs/world.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace engine {

struct Vec2 {
    float x = 0;
    float y = 0;
    friend bool operator==(const Vec2&, const Vec2&) = default;
};

// The primary window resource: logical size (physical over scale factor),
// scale factor, focus, and the cursor in logical pixels (none outside).
struct Window {
    std::string title;
    float width = 430;  // logical
    float height = 880; // logical
    float scale_factor = 1;
    bool focused = true;
    bool occluded = false;
    std::optional<Vec2> cursor;

    float physical_width() const { return width * scale_factor; }
    float physical_height() const { return height * scale_factor; }
    bool operator==(const Window&) const = default;
};

// An sRGB colour with alpha, 0..1 each (what UI colours and the clear colour use).
struct Color {
    float r = 0, g = 0, b = 0, a = 1;
    static constexpr Color srgb8(int r, int g, int b, float a = 1) {
        return Color{float(r) / 255.f, float(g) / 255.f, float(b) / 255.f, a};
    }
    friend bool operator==(const Color&, const Color&) = default;
};

// The clear colour of the window.
struct ClearColor {
    Color color = Color::srgb8(0, 0, 0);
    bool operator==(const ClearColor&) const = default;
};

// How the loop waits between frames. Continuous runs frame after frame;
// Reactive waits up to `wait` counted from the start of the previous frame,
// and wakes early on the events it is told to.
struct UpdateMode {
    bool continuous = false;
    std::chrono::nanoseconds wait{std::chrono::seconds(5)};
    bool react_to_device = true; // input devices
    bool react_to_user = true;   // the wake handle
    bool react_to_window = true; // window events

    static UpdateMode Continuous() { return UpdateMode{true, std::chrono::nanoseconds{0}, true, true, true}; }
    static UpdateMode Reactive(std::chrono::nanoseconds wait, bool device = true, bool user = true,
                               bool window = true) {
        return UpdateMode{false, wait, device, user, window};
    }
    bool operator==(const UpdateMode&) const = default;
};

// The frame pacing resource: one mode while the window is focused, one while not.
struct UpdateModes {
    UpdateMode focused = UpdateMode::Reactive(std::chrono::nanoseconds(16'666'668));
    UpdateMode unfocused = UpdateMode::Reactive(std::chrono::seconds(1), false, true, true);
    bool operator==(const UpdateModes&) const = default;
};

// Message: a request for one more frame, whatever the update mode.
struct RequestRedraw {};

// Thread-safe handle that wakes the loop for one frame from another thread.
class WakeHandle {
  public:
    WakeHandle() = default;
    explicit WakeHandle(std::function<void()> wake)
        : wake_(std::make_shared<std::function<void()>>(std::move(wake))) {}
    void wake() const {
        if (wake_ && *wake_) (*wake_)();
    }

  private:
    std::shared_ptr<std::function<void()>> wake_;
};

// What the window facility starts with.
struct WindowSettings {
    std::string title = "window";
    unsigned width = 430;  // logical
    unsigned height = 880; // logical
    unsigned min_width = 0;
    unsigned min_height = 0;
    bool centred = true;
};

} // namespace engine
