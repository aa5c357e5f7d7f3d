// The frame loop: the SDL window runner and the headless runner share the
// pacing rules here. A frame runs when input or a window event arrives,
// when a redraw was requested, when another thread wakes the loop, or when
// the wait of the current update mode, counted from the start of the
// previous frame, runs out.
#pragma once

#include "engine/app/app.hpp"
#include "engine/window/window.hpp"

#include <chrono>

namespace engine {

// What woke the loop while it waited.
enum class WakeKind { Device, User, Window };

// True when an event of this kind ends the wait in this mode.
bool mode_wakes_on(const UpdateMode& mode, WakeKind kind);

// When the next frame is due: at once for a continuous mode or after a
// redraw request, otherwise the previous frame's start plus the wait.
std::chrono::nanoseconds next_frame_due(const UpdateMode& mode, std::chrono::nanoseconds previous_start,
                                        bool redraw_requested);

// The mode in force for the window's focus.
const UpdateMode& current_mode(const World& w);

// Whether a frame sent a RequestRedraw message: call once after each
// update with a cursor kept by the runner.
bool take_redraw_request(const World& w, MessageCursor<RequestRedraw>& cursor);

// Adds the Window resource, the update modes and the clear colour, and, in
// a windowed run, the SDL runner that takes over the main thread in
// `App::run` and ends when the window is closed. A headless run keeps the
// given logical size and scale factor and is driven with `update()`.
struct WindowPlugin {
    WindowSettings settings;
    bool headless = false;
    float scale_factor = 1; // headless only
    void build(App& app);
};

} // namespace engine
