// Sudoku's keys: what the keyboard appends to `Intents` each frame. The board, the pad and the tools
// are reached by pointer presses (their observers call push_intent) and by these keys; the panels'
// buttons take Enter and Space through the keyboard focus.
#include "engine/input/input.hpp"

#include "app/games/sudoku/sudoku.hpp"

namespace games::sudoku {

using namespace engine;

void push_intent(World& w, Intent intent) {
    // Only queues: nothing is carried out here, and intents keep the order in which they were
    // pushed.
    w.resource_mut<Intents>().list.push_back(intent);
}

void keyboard_intents(World& w) {
    const auto* keys = w.try_resource<ButtonInput<KeyCode>>();
    // Leaves early when no key went down this frame, so a key that is merely held adds nothing.
    if (!keys || keys->just_pressed().empty()) return;
    const Panel panel = w.resource<Play>().panel;
    std::vector<Intent> out;
    if (keys->just_pressed(KeyCode::Escape)) {
        // Escape takes the whole frame: other keys pressed with it are dropped. It closes the
        // picker only when there is a puzzle to return to, and leaves the game in all other cases.
        out.push_back(
            Intent::of(panel == Panel::PickerOverGame ? Intent::Kind::ClosePicker : Intent::Kind::Leave));
    } else if (panel == Panel::Hidden) {
        // Reached only with no panel open, so digits and arrows cannot change the board behind
        // one. Z undoes with or without Super, but Shift+Z does nothing.
        const bool command = keys->any_pressed({KeyCode::SuperLeft, KeyCode::SuperRight});
        const bool shift = keys->any_pressed({KeyCode::ShiftLeft, KeyCode::ShiftRight});
        if (keys->just_pressed(KeyCode::KeyZ) && !shift) out.push_back(Intent::of(Intent::Kind::Undo));
        // With Super held the plain keys are ignored, so a system shortcut such as Super+H does
        // not also ask for a hint.
        if (!command) {
            static constexpr KeyCode DIGITS[9] = {KeyCode::Digit1, KeyCode::Digit2, KeyCode::Digit3,
                                                  KeyCode::Digit4, KeyCode::Digit5, KeyCode::Digit6,
                                                  KeyCode::Digit7, KeyCode::Digit8, KeyCode::Digit9};
            static constexpr KeyCode PAD[9] = {KeyCode::Numpad1, KeyCode::Numpad2, KeyCode::Numpad3,
                                               KeyCode::Numpad4, KeyCode::Numpad5, KeyCode::Numpad6,
                                               KeyCode::Numpad7, KeyCode::Numpad8, KeyCode::Numpad9};
            for (std::uint8_t d = 1; d <= 9; ++d) {
                // Index 0 holds the key for 1, hence d - 1. The two tests are independent, so
                // pressing both the top-row and the keypad key in one frame queues the digit
                // twice.
                if (keys->just_pressed(DIGITS[d - 1])) out.push_back(Intent::digit_of(d));
                if (keys->just_pressed(PAD[d - 1])) out.push_back(Intent::digit_of(d));
            }
            // The arguments are the row step, then the column step: left is (0, -1) and down is
            // (1, 0).
            if (keys->just_pressed(KeyCode::ArrowLeft)) out.push_back(Intent::move(0, -1));
            if (keys->just_pressed(KeyCode::ArrowRight)) out.push_back(Intent::move(0, 1));
            if (keys->just_pressed(KeyCode::ArrowUp)) out.push_back(Intent::move(-1, 0));
            if (keys->just_pressed(KeyCode::ArrowDown)) out.push_back(Intent::move(1, 0));
            if (keys->any_just_pressed({KeyCode::Backspace, KeyCode::Delete}))
                out.push_back(Intent::of(Intent::Kind::Erase));
            if (keys->just_pressed(KeyCode::KeyN)) out.push_back(Intent::of(Intent::Kind::Notes));
            if (keys->just_pressed(KeyCode::KeyH)) out.push_back(Intent::of(Intent::Kind::Hint));
        }
    }
    if (out.empty()) return;
    // Appends instead of replacing, so intents already queued by pointer presses survive.
    auto& list = w.resource_mut<Intents>().list;
    list.insert(list.end(), out.begin(), out.end());
}

} // namespace games::sudoku
