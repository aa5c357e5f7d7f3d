// Input as the frame sees it, gathered at the start of the frame (the First
// schedule) from the window's events or from events injected in headless
// runs: physical key state, keyboard messages, mouse buttons, wheel,
// touches. OS auto-repeat is a keyboard message with `repeat` set, never a
// new press in the key state.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace engine {

// Physical keys, named by their position on the keyboard whatever the layout.
enum class KeyCode : std::uint16_t {
    Unknown,
    KeyA,
    KeyB,
    KeyC,
    KeyD,
    KeyE,
    KeyF,
    KeyG,
    KeyH,
    KeyI,
    KeyJ,
    KeyK,
    KeyL,
    KeyM,
    KeyN,
    KeyO,
    KeyP,
    KeyQ,
    KeyR,
    KeyS,
    KeyT,
    KeyU,
    KeyV,
    KeyW,
    KeyX,
    KeyY,
    KeyZ,
    Digit0,
    Digit1,
    Digit2,
    Digit3,
    Digit4,
    Digit5,
    Digit6,
    Digit7,
    Digit8,
    Digit9,
    Numpad0,
    Numpad1,
    Numpad2,
    Numpad3,
    Numpad4,
    Numpad5,
    Numpad6,
    Numpad7,
    Numpad8,
    Numpad9,
    NumpadEnter,
    NumpadAdd,
    NumpadSubtract,
    NumpadMultiply,
    NumpadDivide,
    NumpadDecimal,
    Enter,
    Space,
    Tab,
    Escape,
    Backspace,
    Delete,
    Insert,
    Home,
    End,
    PageUp,
    PageDown,
    ArrowUp,
    ArrowDown,
    ArrowLeft,
    ArrowRight,
    ShiftLeft,
    ShiftRight,
    ControlLeft,
    ControlRight,
    AltLeft,
    AltRight,
    SuperLeft,
    SuperRight,
    CapsLock,
    Fn,
    Minus,
    Equal,
    BracketLeft,
    BracketRight,
    Backslash,
    Semicolon,
    Quote,
    Backquote,
    Comma,
    Period,
    Slash,
    F1,
    F2,
    F3,
    F4,
    F5,
    F6,
    F7,
    F8,
    F9,
    F10,
    F11,
    F12,
};

// "KeyA", "Enter", ...: the standard name of a physical key.
const char* key_name(KeyCode key);

// Pressed / just pressed / just released state of a set of buttons or keys.
// `just_pressed()` lists this frame's presses in the order they happened.
template <class T> class ButtonInput {
  public:
    bool pressed(T b) const { return contains(held_, b); }
    bool just_pressed(T b) const { return contains(down_, b); }
    bool just_released(T b) const { return contains(up_, b); }
    bool any_pressed(std::initializer_list<T> bs) const {
        return std::any_of(bs.begin(), bs.end(), [&](T b) { return pressed(b); });
    }
    bool any_just_pressed(std::initializer_list<T> bs) const {
        return std::any_of(bs.begin(), bs.end(), [&](T b) { return just_pressed(b); });
    }
    const std::vector<T>& held() const { return held_; }
    const std::vector<T>& just_pressed() const { return down_; }
    const std::vector<T>& just_released() const { return up_; }

    // A press of a held button is not a new press.
    void press(T b) {
        if (contains(held_, b)) return;
        held_.push_back(b);
        down_.push_back(b);
    }
    void release(T b) {
        if (!contains(held_, b)) return;
        std::erase(held_, b);
        up_.push_back(b);
    }
    // Everything up (focus lost): releases all held buttons.
    void release_all() {
        for (T b : std::vector<T>(held_))
            release(b);
    }
    // Start of a frame: the just-pressed and just-released lists empty.
    void clear_frame() {
        down_.clear();
        up_.clear();
    }
    bool operator==(const ButtonInput&) const = default;

  private:
    static bool contains(const std::vector<T>& v, T b) { return std::find(v.begin(), v.end(), b) != v.end(); }
    std::vector<T> held_, down_, up_;
};

enum class MouseButton : std::uint8_t { Left, Right, Middle, Back, Forward, Other };

// A keyboard message: one key press or release with its logical key
// (the character the layout produces, or a named key) and typed text.
struct KeyboardInput {
    KeyCode key = KeyCode::Unknown;
    // The logical key when it is a character ("a", "A", "7", "-"); empty for
    // named keys (Enter, arrows, ...), which `key` then says.
    std::string logical;
    // Text typed by this press (may differ from `logical` with dead keys).
    std::string text;
    bool pressed = true;
    bool repeat = false;
};

// Mouse wheel, in lines (or pixels for precise devices, with `pixels` set).
struct MouseWheel {
    float x = 0;
    float y = 0;
    bool pixels = false;
};

// Touches: what started, moved, ended and was cancelled this frame, and the
// ones held now, each with its id and position in logical pixels.
struct Touch {
    std::uint64_t id = 0;
    float x = 0;
    float y = 0;
    bool operator==(const Touch&) const = default;
};
struct Touches {
    std::vector<Touch> held;
    std::vector<Touch> started, moved, ended, cancelled;

    const Touch* find(std::uint64_t id) const {
        for (auto& t : held)
            if (t.id == id) return &t;
        return nullptr;
    }
    bool any_held() const { return !held.empty(); }
    void clear_frame() {
        started.clear();
        moved.clear();
        ended.clear();
        cancelled.clear();
    }
    bool operator==(const Touches&) const = default;
};

// Raw input events, as the window loop produces them and headless tests
// inject them (`engine::inject`, see engine/window/window.hpp). Positions are
// in logical pixels.
struct InputEvent {
    enum class Kind {
        KeyDown,
        KeyUp,
        MouseDown,
        MouseUp,
        CursorMoved,
        CursorLeft,
        Wheel,
        TouchStart,
        TouchMove,
        TouchEnd,
        TouchCancel,
    };
    Kind kind = Kind::KeyDown;
    KeyCode key = KeyCode::Unknown;
    std::string logical;
    std::string text;
    bool repeat = false;
    MouseButton button = MouseButton::Left;
    float x = 0, y = 0;
    std::uint64_t touch_id = 0;
};

// Queue of raw events waiting for the next frame's input gathering.
struct PendingInput {
    std::vector<InputEvent> events;
};

} // namespace engine
