// The Dezerodov game module: the screen half of the place-shapes game. It keeps one game in `Play`,
// turns keys, pointer events and button activations into intents, carries them out on the rules state
// (core/dezerodov), draws the board, tray, effects and panels, keeps each player's unfinished game in
// "dezerodov-game.json" and hands every finished game's score to the family board.
// Times are frame-clock seconds ("now"); sizes are logical pixels, x right and y down.
#pragma once

#include "app/keep/keep.hpp"
#include "app/ui/ui.hpp"
#include "core/dezerodov/saved.hpp"
#include "core/dezerodov/state.hpp"
#include "core/save/save.hpp"
#include "engine/app/app.hpp"
#include "engine/assets/assets.hpp"
#include "engine/ui/ui.hpp"
#include "family/state.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace shell {
struct Fonts;
}

namespace games::dezerodov {

namespace rules = core::dezerodov;
using core::save::Slot;

inline constexpr std::string_view SLUG = "dezerodov";
inline constexpr const char* LOG_TARGET = "tolvane_games::dezerodov";
inline constexpr const char* KEEP_LABEL = "dezerodov";
inline constexpr const char* KEEP_FILE = "dezerodov-game.json";

// ------------------------------------------------------------ module

struct DezerodovPlugin {
    void build(engine::App& app);
};

using Keeper = keep::Keeper<rules::Saved>;

// The icon font of the screen and its panels.
struct Icons {
    engine::Handle<engine::Font> font;
};

// The measured layout: board cell side (24..80), tray size (24..cell), side-by-side layout.
struct Metrics {
    float cell = 40;
    float tray = 40;
    bool wide = false;
    bool operator==(const Metrics&) const = default;
};

// The action of a panel button.
enum class PanelAction : std::uint8_t {
    PlayAgain = 0,
    SecondChance,
    EndGame,
    Restart,
    RestartYes,
    RestartNo
};
const char* action_name(PanelAction a);

// One queued player action (tray observers of non-mouse pointers, panel buttons).
struct PickUp {
    unsigned slot = 0;
    bool lifted = false;
    float x = 0, y = 0;
};
struct MoveTo {
    float x = 0, y = 0;
};
struct Drop {};
struct PutBack {};
struct PanelIntent {
    PanelAction action;
};
using Intent = std::variant<PickUp, MoveTo, Drop, PutBack, PanelIntent>;

struct Intents {
    std::vector<Intent> list;
};

// The shape being carried from the tray. A carry with `cursor` is a keyboard carry; without one and
// with `hold` -1 a touch carry; otherwise a mouse carry.
struct Carry {
    std::optional<std::pair<std::int64_t, std::int64_t>> target; // top-left cell where it fits
    const rules::Shape* shape = nullptr;
    std::uint8_t color = 1;
    engine::Entity node;
    unsigned slot = 0;
    engine::Vec2 pos;
    std::pair<int, int> hover{-99, -99};
    std::optional<std::pair<int, int>> cursor;
    // -1 not held by the mouse, 0 button down and not moved past 5 px, 1 dragging, 2 click-carried
    int hold = -1;
    engine::Vec2 press;
    float lift = 0;
};

enum class OverStage : std::uint8_t { Playing = 0, Offer = 1, Ended = 2 };

struct Burst {
    unsigned row = 0, col = 0;
    float at = 0;
    std::uint8_t color = 1;
};
struct Land {
    unsigned row = 0, col = 0;
    float at = 0;
};
// Banner kinds: 0 cross clear, 1 Perfect, 2 board emptied.
using Show = std::uint8_t;

struct ScoreRoll {
    float from = 0, to = 0, start = 0, length = 0;
};
struct Shake {
    float start = 0, strength = 0;
};

// One game with everything the screen shows of it. The game in `state` always belongs to `player`.
struct Play {
    std::optional<Carry> carry;
    std::optional<Slot> player;
    std::vector<Burst> bursts;
    std::vector<Land> lands;
    std::vector<std::pair<float, Show>> shows;
    std::optional<family::SubmitOutcome> outcome;
    std::optional<float> dim_at;
    std::optional<float> panel_at;
    rules::State state;
    std::optional<ScoreRoll> score_roll;
    std::optional<Shake> shake;
    std::optional<std::pair<int, int>> last_cursor;
    std::uint32_t best = 0;
    std::uint32_t best_before = 0;
    float shown_score = 0;
    float banner_free_at = 0;
    std::array<float, 3> tray_in{0, 0, 0};
    bool confirm_restart = false;
    OverStage stage = OverStage::Playing;
};

// ------------------------------------------------------------ screen components

struct PlayBody {};
struct PlayMain {};
struct PlaySide {};
struct BoardWrap {};
struct BoardNode {};
struct CellNode {
    unsigned row = 0, col = 0;
};
struct PopupLayer {};
struct TraySlot {
    unsigned index = 0;
};
struct ScoreText {};
struct BestText {};
struct ComboText {};
struct HintText {};
struct ComboBadge {};
struct HintRow {};
// Which restart control is shown: 0 the button, 1 the confirmation, 2 nothing built yet.
struct RestartArea {
    std::uint8_t mode = 2;
};
// The end-of-game panel and the stage it was built for.
struct OverPanel {
    OverStage stage = OverStage::Offer;
};
struct PanelButton {
    PanelAction action;
};

// A node whose size follows `Metrics`.
struct Sized {
    enum class Kind : std::uint8_t { Board, Cell, BoardWidth, Slot, Body, Side, TrayRow };
    Kind kind = Kind::Board;
    unsigned row = 0, col = 0; // Cell only
    bool operator==(const Sized&) const = default;
};

// A tray slot's picture of its shape.
struct Mini {
    const rules::Shape* shape = nullptr;
    std::uint8_t color = 1;
    float size = 0;
};
struct Popup {
    float start = 0, duration = 1;
    bool big = false;
};
struct Fade {
    engine::Color color;
};
struct PopupLine {
    std::string text;
    float size = 20;
    engine::Color color;
};

// ------------------------------------------------------------ game flow (plugin.cpp)

rules::State new_play();
// The seed of a wall-clock reading: nanoseconds XOR the low 32 bits of the seconds rotated right by 19.
std::uint32_t clock_seed(std::int64_t secs, std::uint32_t nanos);
void new_game(Play& play, float now);
void end_game(engine::World& w, Play& play);
// The score detail handed to the family board.
nlohmann::json score_detail(const rules::State& state);
// The record autosave and leave_game hand to the keeper: none once the game's end was handled.
std::optional<rules::Saved> record_of(const Play& play);
// Hands the player's current record to the keeper (saving.cpp).
void keep_game(engine::World& w);

void resume_game(engine::World& w);
void enter_game(engine::World& w);
void leave_game(engine::World& w);
void apply_intents(engine::World& w);
void autosave(engine::World& w);

// ------------------------------------------------------------ carrying and placing (input.cpp)

float now_of(const engine::World& w);
std::pair<int, int> shape_box(const rules::Shape& shape); // (rows, cols), 1 and 1 without cells
std::pair<int, int> clamp_cursor(const rules::Shape& shape, int row, int col);
engine::Entity spawn_floating_piece(engine::World& w, const rules::Shape& shape, std::uint8_t color,
                                    float cell);
void drop_carry(engine::World& w, Play& play);
bool pick_up_by_pointer(engine::World& w, Play& play, unsigned slot, bool lifted, float x, float y,
                        float cell);
void pick_up_by_keys(engine::World& w, Play& play, unsigned slot, float cell);
std::vector<std::pair<int, int>> queue_bursts(Play& play, const rules::Grid& board,
                                              const std::vector<int>& rows, const std::vector<int>& cols,
                                              float centre_row, float centre_col, float start);
void place_shape(engine::World& w, Play& play, unsigned slot, int row, int col, float now);

void keyboard_play(engine::World& w);
void pointer_tray(engine::World& w);
void attach_tray_observers(engine::Commands& commands, engine::Entity slot_node, unsigned index);

// ------------------------------------------------------------ layout (screen.cpp)

struct Estimate {
    float cell = 0, tray = 0;
    bool wide = false;
};
// The first estimate for a window of w x h logical px (no laid-out nodes yet).
Estimate estimate_metrics(float w, float h);

void spawn_screen(engine::World& w);
void measure_layout(engine::World& w);
void size_nodes(engine::World& w);
void follow_carried(engine::World& w);
// Cell styles shared by the board, the floating piece: borders and radii for a cell side.
void style_cell(engine::Node& node, float cell);

// ------------------------------------------------------------ drawing (draw.cpp)

engine::Color palette(std::uint8_t color);
engine::Color mix(engine::Color a, engine::Color b, float f);
engine::BorderColor bevel(engine::Color k);
float round_half_away(float v);

void spawn_popup(engine::World& w, const std::vector<PopupLine>& lines, bool big, float now, float duration);
void update_board_wrap(engine::World& w);
void draw_board(engine::World& w);
void sync_tray(engine::World& w);
void update_hud(engine::World& w);
void animate_popups(engine::World& w);
void pace_redraw(engine::World& w);
// The hint text for a state, if one applies.
std::optional<std::string> hint_for(const rules::State& state);

// ------------------------------------------------------------ panels (panels.cpp)

void spawn_action_button(engine::World& w, engine::Entity parent, PanelAction action, char32_t icon,
                         const std::string& label, int style);
void end_of_game_step(engine::World& w, Play& play, float now);
std::string stats_line(const rules::State& state);
void show_over_panel(engine::World& w);
void show_restart_area(engine::World& w);

// A text of this screen: line height 1.0 of its size.
inline engine::EntityCommands text(engine::Commands& c, engine::Entity parent, std::string_view s,
                                   engine::Handle<engine::Font> font, float size, engine::Color color,
                                   ui::TextOptions options = {}) {
    options.line_height = 1.0f;
    return ui::text(c, parent, s, font, size, color, options);
}

} // namespace games::dezerodov

// Instantiated once, in saving.cpp, the only file that sees how a keeper reads and writes.
extern template class keep::Keeper<games::dezerodov::rules::Saved>;
