// The pieces every game screen shares: the screen root with its header row
// and the back button to the picker, built from the UI kit (app/ui). They
// only queue commands or return values; they read nothing but their arguments.
#pragma once

#include "app/shell/screens.hpp"
#include "app/ui/ui.hpp"

#include <string_view>

namespace shell {

// The style of a screen's root: the whole window, a column with padding 16 and
// gaps of 16 between its rows.
engine::Node screen_root_node();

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
