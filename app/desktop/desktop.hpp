// The desktop key handling: one keyboard focus for the whole app. Tab and
// Shift+Tab walk the focusable buttons in reading order, the arrows move to
// the nearest button in their direction, Enter, keypad Enter and Space trigger
// KeyActivate at the focused button, an AutoFocus button takes the focus when
// it shows, a mouse press hides the ring, and Esc leaves the coming-soon screen.
#pragma once

#include "app/shell/focus.hpp"
#include "app/shell/screens.hpp"
#include "engine/app/app.hpp"
#include "engine/window/window.hpp"

#include <limits>
#include <optional>
#include <vector>

namespace desktop {

// True while the focus was taken by an AutoFocus entity and not moved with
// Tab since; with the ring shown the arrows then move it on any screen.
struct FromPanel {
    bool value = false;
    bool operator==(const FromPanel&) const = default;
};

// Guards activation right after an AutoFocus entity took the focus: no
// activation key works for 0.4 s after `at` (real clock seconds), and Space
// not at all while `fresh` (until Tab or an arrow places the focus).
struct PanelFocus {
    float at = -std::numeric_limits<float>::infinity();
    bool fresh = false;
    bool operator==(const PanelFocus&) const = default;
};
inline constexpr float PANEL_GUARD_SECS = 0.4f;

// The ring: an outline 3 logical pixels wide, 3 outside the node's edge.
inline constexpr float RING_WIDTH = 3;
inline constexpr float RING_OFFSET = 3;

// One entity that can take the focus this frame, with its centre in logical
// pixels (y down) and its tile's game on the picker.
struct Candidate {
    engine::Entity entity;
    engine::Vec2 centre;
    std::optional<shell::GameId> tile;
};

// The focusable, visible, laid-out entities in reading order: rows top to
// bottom (by rounded y), left to right (by rounded x); ties keep gathering order.
std::vector<Candidate> focus_candidates(engine::World& w);

// Index of the candidate an arrow moves to from `from` in direction (dx, dy):
// the lowest along + 2 * perp among those more than 1 pixel ahead; `from`
// itself when none is.
std::size_t arrow_target(const std::vector<Candidate>& candidates, std::size_t from, engine::Vec2 direction);

void hide_focus_on_click(engine::World& w);
void drop_lost_focus(engine::World& w);
void take_auto_focus(engine::World& w);
void focus_keys(engine::World& w);
// A key press that changed the screen is used up by that change: when a
// screen change is pending after focus_keys (Enter on a picker tile), the
// frame's key presses are cleared, so the new screen's systems, which run
// later in the same frame, don't take the press as their own.
void use_up_screen_key(engine::World& w);
void draw_focus_outline(engine::World& w);
// When the focus moved with the ring shown, scrolls the focused button into
// its scroll area's view (a tile below the edge of a small window).
void scroll_to_focus(engine::World& w);
void esc_from_coming_soon(engine::World& w);

// Added last of the feature modules.
struct DesktopPlugin {
    void build(engine::App& app);
};

} // namespace desktop
