// The frame loop: the SDL window runner and the headless runner share the
// pacing rules here. A frame runs when input or a window event arrives,
// when a redraw was requested, when another thread wakes the loop, or when
// the wait of the current update mode, counted from the start of the
// previous frame, runs out. Whatever brings it, a frame never starts sooner
// than one display refresh after the previous frame started.
#pragma once

#include "engine/app/app.hpp"
#include "engine/window/window.hpp"

#include <chrono>

namespace engine {

// What woke the loop while it waited.
enum class WakeKind { Device, User, Window };

// True when an event of this kind ends the wait in this mode.
bool mode_wakes_on(const UpdateMode& mode, WakeKind kind);

// The refresh interval of a display that reports `refresh_hz` frames a
// second; 60 Hz when it reports none (0 or less).
std::chrono::nanoseconds refresh_interval(int refresh_hz);

// When the next frame is due without an event: one refresh interval after
// the previous start for a continuous mode or after a redraw request,
// otherwise the previous start plus the wait, but never sooner than one
// refresh interval. An event that wakes the loop earlier brings the frame
// forward to the previous start plus one refresh interval, no further.
std::chrono::nanoseconds next_frame_due(const UpdateMode& mode, std::chrono::nanoseconds previous_start,
                                        bool redraw_requested, std::chrono::nanoseconds interval);

// The mode in force for the window's focus.
const UpdateMode& current_mode(const World& w);

// Whether the frame just run asks for one more: it sent a RequestRedraw
// message, or it changed the state or left a request to change it (a new
// screen settles over the frames that follow). Call once after each update
// with a cursor kept by the runner.
bool take_redraw_request(const App& app, MessageCursor<RequestRedraw>& cursor);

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
