// The app's UI kit: the shared palette and the builders every screen is made of (the shell, the
// family screens and every game). A screen builds its nodes with these and keeps only what is its own:
// a colour one game alone uses, a layout one screen alone has. All builders only queue commands on the
// calling system's `Commands` (spawned ids are reserved at once, so the returned builder can be used
// straight away) and read nothing but their arguments.
//
// What is here, and what each one gives:
//   Palette       LIGHT_TEXT, MUTED_TEXT, PANEL, PANEL_EDGE, ACCENT (the shell's five colours), DARK (the
//                 window's clear colour, card backs), FACE (game control and tile faces), ERROR_TEXT,
//                 BRIGHT_GREEN/BRIGHT_GREEN_INK, GREEN/GREEN_INK, RED/RED_INK, FAINT_EDGE, CLEAR;
//                 `with_alpha(c, a)`.
//   ICON_FONT, IconFont   the one icon font file and the resource holding its handle (loaded at start-up).
//   utf8(cp)      one code point (an icon of the icon font) as UTF-8.
//   group_digits  a count with a comma between groups of three digits ("1,234,567").
//   key_help      the "Keys: ..." line of a game screen, each item kept whole when the line wraps.
//   text_bundle   the component set of a text element (string, font, size, colour; passes clicks through).
//   text(...)     spawns a text element under a parent; `TextOptions` for line height, centring, no wrap,
//                 a max width. Returns the builder so the caller can insert its own markers.
//   child(...)    spawns any components as the last child of a parent.
//   row(gap)      a flex row, items centred across it, `gap` between columns.
//   column(gap)   a flex column, `gap` between rows.
//   fill()        an absolute node covering its parent's padding box (overlays, cell views).
//   overlay(...)  fill() as a column that centres its children both ways (panels over a board or well).
//   card(...)     a node with background, border and rounded corners (panels, boxes, cards); `CardLook`.
//   button(...)   THE button: marker, `Focusable` (unless told not to), an optional icon then the label,
//                 a look (`Look::Primary`, `Secondary`, `Quiet`, `Danger`, tweakable through `style(look)`),
//                 and one action run by both a click (any pointer button) and `KeyActivate`.
//   on_activate   only the click + `KeyActivate` observers, for a node that is a button by other means.
//
// The shell adds `shell::screen_header`/`shell::back_button` (app/shell/pieces.hpp) and the run
// condition `shell::open_game_is(GameId)`; the family module adds `family::current_slot(world)` (who
// plays now) and `family::hand_in_score` (a finished game's score to the family board). The shared
// names of a game module's parts are listed in app/games/games.hpp.
#pragma once

#include "engine/ecs/world.hpp"
#include "engine/ui/ui.hpp"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace ui {

// ------------------------------------------------------------ palette (sRGB)

inline constexpr engine::Color LIGHT_TEXT = engine::Color::srgb8(243, 241, 234); // titles, labels
inline constexpr engine::Color MUTED_TEXT = engine::Color::srgb8(165, 171, 201); // hints, explanations
inline constexpr engine::Color PANEL = engine::Color::srgb8(34, 40, 70);         // button and panel backs
inline constexpr engine::Color PANEL_EDGE = engine::Color::srgb8(51, 59, 99);    // their borders
inline constexpr engine::Color ACCENT = engine::Color::srgb8(245, 197, 66);      // marks, focus ring, gold
inline constexpr engine::Color DARK = engine::Color::srgb8(18, 21, 39);          // clear colour, card backs
inline constexpr engine::Color FACE = engine::Color::srgb8(28, 33, 64);          // game buttons and tiles
inline constexpr engine::Color ERROR_TEXT = engine::Color::srgb8(255, 154, 154);
inline constexpr engine::Color BRIGHT_GREEN = engine::Color::srgb8(76, 217, 138);
inline constexpr engine::Color BRIGHT_GREEN_INK = engine::Color::srgb8(14, 42, 26); // text on bright green
inline constexpr engine::Color GREEN = engine::Color::srgb8(63, 191, 106);
inline constexpr engine::Color GREEN_INK = engine::Color::srgb8(11, 36, 20); // text on green
inline constexpr engine::Color RED = engine::Color::srgb8(255, 107, 107);
inline constexpr engine::Color RED_INK = engine::Color::srgb8(43, 12, 12); // text on red
inline constexpr engine::Color FAINT_EDGE = engine::Color{1, 1, 1, 0.16f}; // quiet button borders
inline constexpr engine::Color CLEAR = engine::Color{0, 0, 0, 0};

inline constexpr engine::Color with_alpha(engine::Color c, float a) {
    c.a = a;
    return c;
}

// ------------------------------------------------------------ fonts

// The one icon font of every screen (icons are code points of its private-use area).
inline constexpr const char* ICON_FONT = "dezerodov/Phosphor-Bold.ttf";

// Resource: the icon font's handle, asked for at start-up (shell::build_app) so the font has loaded
// before a screen first draws an icon; screens take the handle from here instead of loading it.
struct IconFont {
    engine::Handle<engine::Font> font;
    bool operator==(const IconFont&) const = default;
};

// ------------------------------------------------------------ text

// One code point in UTF-8 (the icons of the icon font are three bytes each).
std::string utf8(char32_t cp);

// A count with commas between groups of three digits: 0 "0", 1234 "1,234", 1000000 "1,000,000".
std::string group_digits(std::uint64_t n);

// The key help line of a game screen: "Keys: " and the items with " \u00b7 " between them. Each item
// stays whole (a key with its word), the separator stays with the item before it, and the last two
// items stay together, so a narrow window breaks the line only between items and never leaves one
// item alone on the last line.
std::string key_help(std::initializer_list<std::string_view> items);

// A text element: an owned copy of the string, its font at `size` logical pixels (default line height),
// its colour, and picking flags that let a click through to the button below.
struct TextElement {
    engine::Text text;
    engine::TextFont font;
    engine::TextColor color;
    engine::Pickable pickable = engine::Pickable::IGNORE();
};
TextElement text_bundle(std::string_view text, engine::Handle<engine::Font> font, float size,
                        engine::Color color);

// What a text may add to the element: a line height as a multiple of the size (0: the default), centred
// lines, no wrapping, a largest width.
struct TextOptions {
    float line_height = 0;
    bool centred = false;
    bool no_wrap = false;
    std::optional<float> max_width;
};

// Spawns a text element as the last child of `parent`.
engine::EntityCommands text(engine::Commands& c, engine::Entity parent, std::string_view s,
                            engine::Handle<engine::Font> font, float size, engine::Color color,
                            const TextOptions& options = {});

// ------------------------------------------------------------ nodes

// Spawns an entity with the given components as the last child of `parent`.
template <class... Cs> engine::EntityCommands child(engine::Commands& c, engine::Entity parent, Cs... comps) {
    engine::EntityCommands e = c.spawn(std::move(comps)...);
    e.set_parent(parent);
    return e;
}

// A flex row, items centred across it, `column_gap` between them.
engine::Node row(float column_gap = 0);
// A flex column, `row_gap` between its rows.
engine::Node column(float row_gap = 0);
// An absolute node at the parent's top left, 100 % of its width and height.
engine::Node fill();
// fill() as a column with `padding` inside and `row_gap` between its rows, its children centred both
// ways: the overlays and panels laid over a board or a well.
engine::Node overlay(float padding, float row_gap);

// The look of a card: background, border colour and width, corner radius.
struct CardLook {
    engine::Color background = PANEL;
    engine::Color border = PANEL_EDGE;
    float border_width = 1;
    float radius = 12;
};
// Spawns `node` under `parent` as a card: the look's border width goes into the node.
engine::EntityCommands card(engine::Commands& c, engine::Entity parent, engine::Node node,
                            const CardLook& look = {});

// ------------------------------------------------------------ buttons

enum class Look : std::uint8_t {
    Primary,   // green fill, the one thing to do next
    Secondary, // outlined in the panel edge, light label
    Quiet,     // faint outline, muted label
    Danger,    // red fill, a step that throws something away
};

// Everything a look decides; `style(look)` gives the defaults, a screen may change single fields (a
// game's own green, a larger label).
struct ButtonStyle {
    engine::Color background, border, ink;
    float pad_x = 14, pad_y = 9;
    float size = 15;       // label size; the icon has the same size unless `icon_size` is set
    float icon_size = 0;   // 0: the label size
    float radius = 12;     // corners
    float line_height = 0; // of the icon and the label, a multiple of the size; 0: the default
    float border_width = 1;
};
ButtonStyle style(Look look);

// Who ran a button's action.
enum class Via : std::uint8_t { Pointer, Keys };

struct ButtonOptions {
    ButtonStyle style = ui::style(Look::Secondary);
    std::string_view label;                 // empty: no label
    engine::Handle<engine::Font> font;      // the label's font (as a rule the bold text font)
    std::string icon;                       // UTF-8 of the icon (utf8(cp)); empty: no icon
    engine::Handle<engine::Font> icon_font; // the icon font
    bool focusable = true;                  // false: the marker only (on-screen keys, hold-to-repeat pads)
    bool auto_focus = false;                // takes the focus when shown (needs `focusable`)
    // The layout; the builder puts the style's padding and border width into it. Default: row(8).
    std::optional<engine::Node> node;
    std::string name = "button"; // the observers' name in error reports
};

// Adds a click observer (any pointer button) and a `KeyActivate` observer that both run `action`.
void on_activate(engine::EntityCommands& e, std::function<void(engine::World&)> action,
                 const std::string& name = "button");
void on_activate(engine::EntityCommands& e, std::function<void(engine::World&, Via)> action,
                 const std::string& name = "button");

// Spawns a button under `parent`; `action` (may be empty: no observers) runs on a click or a key
// activation. Returns the builder for the caller's own markers.
engine::EntityCommands button(engine::Commands& c, engine::Entity parent, const ButtonOptions& options,
                              std::function<void(engine::World&)> action);
engine::EntityCommands button(engine::Commands& c, engine::Entity parent, const ButtonOptions& options,
                              std::function<void(engine::World&, Via)> action);

} // namespace ui
