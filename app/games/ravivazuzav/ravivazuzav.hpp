// The Raviva Zuzav game module: the falling-block game's resources, its screen's components, and the
// systems that start or resume a player's game, turn keys and on-screen controls into commands, run the
// rules once a frame, draw the well, the previews and the texts, and keep the unfinished game.
// The rules themselves are core::ravivazuzav; this module only drives and shows them.
#pragma once

#include "app/keep/keep.hpp"
#include "app/shell/screens.hpp"
#include "app/ui/ui.hpp"
#include "core/ravivazuzav/stack.hpp"
#include "core/save/save.hpp"
#include "engine/app/app.hpp"
#include "engine/ecs/world.hpp"
#include "engine/ui/ui.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace games::ravivazuzav {

namespace rules = core::ravivazuzav;

// ------------------------------------------------------------ names and constants

inline constexpr std::string_view SLUG = "ravivazuzav";
inline constexpr const char* LOG_TARGET = "games::ravivazuzav";
inline constexpr const char* KEEP_FILE = "ravivazuzav-game.json";
inline constexpr const char* KEEP_LABEL = "ravivazuzav";

// Seconds: the start countdown, the longest frame the rules see, the sideways auto-repeat (first step,
// then every step), how long a control shows pressed, the freeze of a row clear, the popup's life, and
// where `since_go` starts for a resumed game (long past the start cue).
inline constexpr float COUNTDOWN_SECS = 3.0f;
inline constexpr double MAX_FRAME_SECS = 0.1;
inline constexpr float REPEAT_DELAY_SECS = 0.16f;
inline constexpr float REPEAT_STEP_SECS = 0.045f;
inline constexpr float FLASH_SECS = 0.12f;
inline constexpr float CLEAR_SECS = 0.35f;
inline constexpr float POPUP_SECS = 1.4f;
inline constexpr float RESUMED_SINCE_GO = 10.0f;
// The game-over panel shows this long after the end was handled; the stack greys out over GREY_SECS.
inline constexpr float OVER_PANEL_SECS = 0.48f;
inline constexpr float GREY_SECS = 0.6f;
inline constexpr float GO_SECS = 0.7f;

// The commands of the keys and the on-screen controls; also the value of the `Ctl` component.
namespace cmd {
inline constexpr std::uint8_t LEFT = 0;
inline constexpr std::uint8_t RIGHT = 1;
inline constexpr std::uint8_t DOWN = 2; // acts while held (soft drop)
inline constexpr std::uint8_t TURN_LEFT = 3;
inline constexpr std::uint8_t TURN_RIGHT = 4;
inline constexpr std::uint8_t DROP = 5;
inline constexpr std::uint8_t HOLD = 6;
inline constexpr std::uint8_t WELL = 7; // a press on the well: turns clockwise
inline constexpr std::uint8_t PAUSE = 8;
inline constexpr std::uint8_t RESUME = 9;
inline constexpr std::uint8_t PLAY_AGAIN = 10;
inline constexpr std::size_t COUNT = 11;
} // namespace cmd

// ------------------------------------------------------------ resources

// The player whose game `Play` holds; none until the game screen is first entered.
struct Whose {
    std::optional<core::save::Slot> slot;
    bool operator==(const Whose&) const = default;
};

// The best score of this run of the application (never saved).
struct Best {
    std::uint32_t value = 0;
    bool operator==(const Best&) const = default;
};

// The row-clear effect: the cleared rows and the well as it was before they went.
struct ClearFx {
    std::vector<std::uint32_t> rows;
    rules::Board board{};
    float elapsed = 0;
    bool operator==(const ClearFx&) const = default;
};

// The popup over the well ("Double", "+300").
struct Popup {
    std::string title;
    std::string detail;
    float elapsed = 0;
    bool operator==(const Popup&) const = default;
};

// The running game and what the screen shows of it. Invariant: `over_shown` is set only once the
// stack is over, and then the score was handed to the family board (or was 0) and `Best` took it.
struct Play {
    rules::Stack stack;
    std::string outcome; // the family board's sentence after game over
    std::optional<ClearFx> clear_fx;
    std::optional<Popup> popup;
    bool over_shown = false;
    float over_secs = 0;
    float countdown = COUNTDOWN_SECS;
    float since_go = 0;
    bool paused = false;
    bool new_best = false;

    // A new game with its start countdown; no piece is placed until the countdown ends.
    static Play fresh(std::uint32_t seed);
    // A kept game: paused, with no countdown and no start cue.
    static Play resumed(rules::Stack stack);
    bool operator==(const Play&) const = default;
};

// Input shared by the keys, the on-screen controls and the play tick; indexed by command.
struct Controls {
    std::vector<std::uint8_t> queue; // oldest first
    std::array<float, cmd::COUNT> flash{};
    std::int32_t repeat_dir = 0;
    float repeat_wait = 0;
    float repeat_step = 0;
    std::array<bool, cmd::COUNT> held{};
    bool operator==(const Controls&) const = default;
};

// The keep store of this game.
using Keeper = keep::Keeper<rules::Saved>;

// ------------------------------------------------------------ screen components

struct Root {};
struct Well {};
struct PopBox {};
struct PausedPanel {};
struct OverPanel {};

// One of the 200 cell views (row-major, visible row 0 at the top) and what it was last drawn with; a
// fresh view was drawn with level 0, which no game has, so it is always drawn once.
struct CellView {
    std::uint16_t index = 0;
    std::uint32_t level = 0;
    std::uint8_t state = 0; // 0 empty, 1 filled, 2 ghost
    std::uint8_t code = 0;  // 1..7 theme colour, 8 grey, 9 white
    bool operator==(const CellView&) const = default;
};

// One block of the hold box (next false) or of a slot of the next box.
struct PreviewBlock {
    bool next = false;
    std::uint8_t slot = 0;
    std::uint8_t block = 0;
    bool operator==(const PreviewBlock&) const = default;
};

enum class TxtRole : std::uint8_t {
    LevelValue = 0,
    RowsValue = 1,
    ScoreValue = 2,
    BestValue = 3,
    Countdown = 4,
    PopTitle = 5,
    PopDetail = 6,
    OverStats = 7,
    OverBest = 8,
    OverOutcome = 9,
    PauseLabel = 10,
    PauseIcon = 11,
};
// A text block whose content changes, by role.
struct Txt {
    TxtRole role = TxtRole::LevelValue;
    bool operator==(const Txt&) const = default;
};

// A control with the button marker and the command it sends.
struct Ctl {
    std::uint8_t command = 0;
    bool operator==(const Ctl&) const = default;
};

// The background of one well cell (the grid item holding its `CellView`). While the pause panel
// covers the well the cells are hidden: the panel lets 3 % of them through, and a paused frame, drawn
// 60 times a second, then draws the still picture without the 400 boxes of the well.
struct CellBack {};

// ------------------------------------------------------------ colours

namespace colour {
// The screen's own colours; the shared ones come from the UI kit (app/ui).
inline constexpr engine::Color GREEN_PRESSED = engine::Color::srgb8(44, 157, 83);
inline constexpr engine::Color BUTTON_PRESSED = engine::Color::srgb8(47, 56, 112);
inline constexpr engine::Color WELL = engine::Color::srgb8(25, 29, 49);
inline constexpr engine::Color NIGHT = engine::Color::srgb8(13, 17, 38);
inline constexpr engine::Color GREY = engine::Color::srgb8(107, 113, 146);
inline constexpr engine::Color WHITE = engine::Color{1, 1, 1, 1};

// The darker rim of a block: red, green and blue times 0.62, alpha kept.
inline constexpr engine::Color rim(engine::Color c) {
    return engine::Color{c.r * 0.62f, c.g * 0.62f, c.b * 0.62f, c.a};
}
} // namespace colour

// ------------------------------------------------------------ themes

// A colour theme: the accent (well border, glow, popup border) and one colour per piece kind, each
// 0xRRGGBB. The theme follows the level, so every tenth cleared row changes the look.
struct Theme {
    std::string_view name;
    std::array<std::uint32_t, 8> colours;
};
extern const std::array<Theme, 10> THEMES;

// The theme of a level: row (level - 1) mod 10, a level of 0 counting as 1.
const Theme& theme_for(std::uint32_t level);
// A table colour as an opaque sRGB colour.
engine::Color hex_colour(std::uint32_t rgb);
// Colour code of a cell picture entry: 1..7 the theme's piece colours, 8 grey, 9 white.
engine::Color code_colour(const Theme& theme, std::uint8_t code);

// ------------------------------------------------------------ sizes

// Logical-pixel sizes of the screen, all whole: a well cell, a side column, a preview block.
struct ScreenSizes {
    float cell = 10;
    float side = 66;
    float preview = 6;
    bool operator==(const ScreenSizes&) const = default;
};
// From the logical window size: the well fits between fixed reservations for everything around it.
ScreenSizes screen_sizes(float width, float height);

// ------------------------------------------------------------ the cell picture

// One visible cell as drawn this frame.
struct CellPic {
    std::uint8_t state = 0; // 0 empty, 1 filled, 2 ghost
    std::uint8_t code = 0;
    bool operator==(const CellPic&) const = default;
};
using CellPicture = std::array<CellPic, 200>;
// The 200 visible cells of a game: settled blocks (greying out after the end), the blink of cleared
// rows, the ghost and the falling piece.
CellPicture cell_picture(const Play& play);
// The first row holding a block reaches the danger zone (the two hidden rows and the six highest).
bool in_danger(const rules::Board& board);

// ------------------------------------------------------------ the game's record

// What is kept for a game: nothing when it is over or before its first piece, else its record.
std::optional<rules::Saved> game_record(const rules::Stack& stack);
// The change test of the running game: a record may wait while the piece count and the hold are
// unchanged (only the falling piece moved or time passed).
bool may_wait(const rules::Saved& last, const rules::Saved& staged);

// ------------------------------------------------------------ building the screen

// Texts of the screen are set with a line height of 1.0 of their size.
inline constexpr float LINE_HEIGHT = 1.0f;

// Icons of the icon font by code point.
namespace icon {
inline constexpr char32_t DOWN = 0xE03E;
inline constexpr char32_t TURN_LEFT = 0xE014;
inline constexpr char32_t LEFT = 0xE058;
inline constexpr char32_t DROP = 0xE524;
inline constexpr char32_t TURN_RIGHT = 0xE016;
inline constexpr char32_t RIGHT = 0xE06C;
inline constexpr char32_t HOLD = 0xE83C;
inline constexpr char32_t PLAY = 0xE3D0;
inline constexpr char32_t PAUSE = 0xE39E;
inline constexpr char32_t OVER = 0xE67E;
inline constexpr char32_t AGAIN = 0xE094;
} // namespace icon

// What one build of the screen needs at hand (screen.cpp and panels.cpp).
struct Builder {
    engine::Commands& commands;
    const shell::Fonts& fonts;
    engine::Handle<engine::Font> icons;
    ScreenSizes sizes;

    // A node as the last child of `parent`.
    template <class... Cs> engine::EntityCommands child(engine::Entity parent, Cs... comps) {
        return ui::child(commands, parent, std::move(comps)...);
    }
    // A text block (line height 1.0 of its size) as the last child of `parent`.
    engine::Entity text(engine::Entity parent, std::string_view s, engine::Handle<engine::Font> font,
                        float size, engine::Color colour) {
        return ui::text(commands, parent, s, font, size, colour, {.line_height = LINE_HEIGHT}).id();
    }
    engine::Entity text(engine::Entity parent, std::string_view s, engine::Handle<engine::Font> font,
                        float size, engine::Color colour, TxtRole role) {
        engine::Entity e = text(parent, s, font, size, colour);
        commands.entity(e).insert(Txt{role});
        return e;
    }
    engine::Entity icon_text(engine::Entity parent, char32_t cp, float size, engine::Color colour) {
        return text(parent, ui::utf8(cp), icons, size, colour);
    }
};

// A control (screen.cpp): the kit's button with the icon above or before its label, answering its
// command (`Ctl`) through the control observers instead of a click; a panel's control takes the focus.
void spawn_control(Builder& b, engine::Entity parent, std::uint8_t command, char32_t cp,
                   std::string_view label, const ui::ButtonStyle& look, engine::Node node, bool panel);
// The well's overlays (panels.cpp): the countdown, the popup, and the pause and game-over panels, hidden.
void spawn_overlays(Builder& b, engine::Entity well);

// ------------------------------------------------------------ the module

struct RavivaZuzavPlugin {
    void build(engine::App& app);
};

// On entering the game screen.
void start_game(engine::World& w);
void spawn_screen(engine::World& w);
// On leaving it.
void leave_game(engine::World& w);
// Update, in this order.
void rebuild_on_resize(engine::World& w);
void auto_pause(engine::World& w);
void read_keys(engine::World& w);
void play_tick(engine::World& w);
void draw_board(engine::World& w);
void draw_previews(engine::World& w);
void update_hud(engine::World& w);
void update_buttons(engine::World& w);
// The observers of an on-screen control (input.cpp): a press or a key activation queues `command`.
void watch_ctl(engine::EntityCommands& e, std::uint8_t command);
void autosave(engine::World& w);

// What the play tick does with a lock, and the end of a game (once).
void show_clear(engine::World& w, Play& play, const rules::LockResult& result);
void end_game(engine::World& w, Play& play);

// Queues the whole screen tree.
void build_screen(engine::Commands& commands, const shell::Fonts& fonts, engine::Handle<engine::Font> icons,
                  ScreenSizes sizes);

} // namespace games::ravivazuzav

// Instantiated once, in saving.cpp, the only file that sees how a keeper reads and writes.
extern template class keep::Keeper<games::ravivazuzav::rules::Saved>;
