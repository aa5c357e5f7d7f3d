/*
 * Maps a KeyCode to its name through a static table indexed by the enum value, so the returned
 * pointer stays valid for the whole program.
 */
#include "engine/input/input.hpp"

namespace engine {

const char* key_name(KeyCode key) {
    // Must follow the enum's order exactly: KeyC has value 3 and reads names[3].
    static const char* const names[] = {
        "Unknown",
        "KeyA", "KeyB", "KeyC", "KeyD", "KeyE", "KeyF", "KeyG", "KeyH", "KeyI", "KeyJ", "KeyK", "KeyL", "KeyM",
        "KeyN", "KeyO", "KeyP", "KeyQ", "KeyR", "KeyS", "KeyT", "KeyU", "KeyV", "KeyW", "KeyX", "KeyY", "KeyZ",
        "Digit0", "Digit1", "Digit2", "Digit3", "Digit4", "Digit5", "Digit6", "Digit7", "Digit8", "Digit9",
        "Numpad0", "Numpad1", "Numpad2", "Numpad3", "Numpad4", "Numpad5", "Numpad6", "Numpad7", "Numpad8",
        "Numpad9", "NumpadEnter", "NumpadAdd", "NumpadSubtract", "NumpadMultiply", "NumpadDivide", "NumpadDecimal",
        "Enter", "Space", "Tab", "Escape", "Backspace", "Delete", "Insert", "Home", "End", "PageUp", "PageDown",
        "ArrowUp", "ArrowDown", "ArrowLeft", "ArrowRight",
        "ShiftLeft", "ShiftRight", "ControlLeft", "ControlRight", "AltLeft", "AltRight", "SuperLeft", "SuperRight",
        "CapsLock", "Fn",
        "Minus", "Equal", "BracketLeft", "BracketRight", "Backslash", "Semicolon", "Quote", "Backquote", "Comma",
        "Period", "Slash",
        "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12",
    };
    auto i = static_cast<std::size_t>(key);
    // Catches a missing or extra name, but not two swapped ones. F12 has to stay the last
    // enumerator for the count to hold.
    static_assert(sizeof(names) / sizeof(names[0]) == std::size_t(KeyCode::F12) + 1);
    // A number cast to KeyCode may lie past the table, hence the bounds check.
    return i < sizeof(names) / sizeof(names[0]) ? names[i] : "Unknown";
}

} // namespace engine
