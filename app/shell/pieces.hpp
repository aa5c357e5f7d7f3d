// The pieces every screen shares: the shell's colours, the text element, the
// game screen's root with its header row, and the back button to the picker.
// They only queue commands or return values; they read nothing but their arguments.
#pragma once

#include "app/shell/screens.hpp"
#include "engine/ui/ui.hpp"
#include "engine/window/window.hpp"

#include <string_view>

namespace shell {

// Colours of the shell's screens (sRGB, opaque).
inline constexpr engine::Color LIGHT_TEXT = engine::Color::srgb8(243, 241, 234);
inline constexpr engine::Color MUTED_TEXT = engine::Color::srgb8(165, 171, 201);
inline constexpr engine::Color PANEL = engine::Color::srgb8(34, 40, 70);
inline constexpr engine::Color PANEL_EDGE = engine::Color::srgb8(51, 59, 99);
inline constexpr engine::Color ACCENT = engine::Color::srgb8(245, 197, 66);
inline constexpr engine::Color DARK = engine::Color::srgb8(18, 21, 39);
inline constexpr engine::Color GREEN = engine::Color::srgb8(76, 217, 138);
inline constexpr engine::Color DEEP_GREEN = engine::Color::srgb8(14, 42, 26);
inline constexpr engine::Color ERROR_TEXT = engine::Color::srgb8(255, 154, 154);

// The style of a screen's root: the whole window, a column with padding 16 and
// gaps of 16 between its rows.
engine::Node screen_root_node();

// A text element: the string, its font and size (default line height), its
// colour, and picking flags that let a click through to the button below.
struct TextElement {
    engine::Text text;
    engine::TextFont font;
    engine::TextColor color;
    engine::Pickable pickable = engine::Pickable::IGNORE();
};

TextElement text_bundle(std::string_view text, engine::Handle<engine::Font> font, float size,
                        engine::Color color);

// Spawns a text element as the last child of `parent`; returns the new entity.
engine::Entity spawn_text(engine::Commands& commands, engine::Entity parent, TextElement text);

// The label of the back button: U+2039, two spaces, "All games".
inline constexpr std::string_view BACK_LABEL = "\u2039  All games";

// Builds a game screen's root (scoped to Screen::Game, filling the window
// with a 16 margin) with its header row: the back button, then `title` in
// bold 24. The caller adds the screen's content as further children of the
// returned root, below the header.
engine::Entity screen_header(engine::Commands& commands, const Fonts& fonts, std::string_view title);

// Adds the back button as the last child of `parent`: a click (any button)
// or key activation requests the picker and does nothing else.
void back_button(engine::Commands& commands, engine::Entity parent, const Fonts& fonts);

} // namespace shell
