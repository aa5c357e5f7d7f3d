// Window messages, sent by the window loop (or injected in headless runs) at
// the start of the frame in which the platform reported them.
#pragma once

namespace engine {

// The window gained (true) or lost (false) the keyboard focus.
struct WindowFocused {
    bool focused = false;
};
// The window became fully hidden (true) or visible again (false).
struct WindowOccluded {
    bool occluded = false;
};
// The window's new size in logical pixels.
struct WindowResized {
    float width = 0;
    float height = 0;
};
// The user asked to close the window; the loop ends after this frame.
struct WindowCloseRequested {};

// Application life-cycle, where the platform reports it.
enum class Lifecycle { WillSuspend, Suspended, WillResume, Resumed };
struct AppLifecycle {
    Lifecycle event = Lifecycle::Resumed;
};

} // namespace engine
