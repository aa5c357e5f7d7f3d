// The Roduze Dizuz game module: the screen's game state (`Mg`), the run phases, the queued player
// actions, the screen's markers, colours and icons, and every system of the game screen (entering and
// leaving, input, the fixed-step physics, the camera, the scene, the side panel, redraw pacing and
// saving). The rules themselves live in core/roduzedizuz.
//
// World units as in the rules: x to the right (the direction of travel), y up, the marble's radius 18.
// Times called "real seconds" are the real clock's elapsed seconds as f32.
#pragma once

#include "app/keep/keep.hpp"
#include "app/shell/screens.hpp"
#include "app/ui/ui.hpp"
#include "core/roduzedizuz/glide.hpp"
#include "core/roduzedizuz/progress.hpp"
#include "core/roduzedizuz/run.hpp"
#include "core/roduzedizuz/store.hpp"
#include "core/save/save.hpp"
#include "engine/app/app.hpp"
#include "engine/assets/assets.hpp"
#include "engine/ecs/world.hpp"
#include "engine/render/render.hpp"
#include "engine/ui/ui.hpp"
#include "engine/window/window.hpp"

#include <array>
#include <cstdint>
#include <deque>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace games::roduzedizuz {

namespace rules = core::roduzedizuz;
namespace progress = core::roduzedizuz::progress;
using core::save::Slot;
using progress::Upgrade;

// Target of the game's log lines (each line itself starts with "roduzedizuz: ").
inline constexpr std::string_view SLUG = "roduzedizuz";
inline constexpr const char* LOG_TARGET = "tolvane_games::roduzedizuz";
inline constexpr const char* KEEP_FILE = "roduzedizuz-game.json";
inline constexpr const char* KEEP_LABEL = "roduzedizuz";

// Where the screen is in the life of a run.
enum class Phase : std::uint8_t { Ready = 0, Styles = 1, Rolling = 2, Paused = 3, Over = 4 };

// One queued player action. `upgrade` is the payload of Buy, `index` the style row of ChooseStyle;
// the other variants carry nothing meaningful there.
struct Intent {
    enum class Kind : std::uint8_t {
        PressDown = 0,
        Start = 1,
        Buy = 2,
        OpenStyles = 3,
        CloseStyles = 4,
        ChooseStyle = 5,
        Pause = 6,
        Resume = 7,
        EndRun = 8,
        Again = 9,
        Back = 10,
    };
    Kind kind = Kind::PressDown;
    Upgrade upgrade = Upgrade::Push;
    std::uint64_t index = 0;

    static constexpr Intent of(Kind k) { return Intent{k, Upgrade::Push, 0}; }
    static constexpr Intent buy(Upgrade u) { return Intent{Kind::Buy, u, 0}; }
    static constexpr Intent choose_style(std::uint64_t i) {
        return Intent{Kind::ChooseStyle, Upgrade::Push, i};
    }
    bool operator==(const Intent&) const = default;
};

// Resource: the intents in the order the inputs arrived; drained once a frame by apply_intents.
struct Intents {
    std::vector<Intent> list;
};

// A message over the scene after a landing or the sky bonus; `age` in seconds of frame time.
struct Banner {
    std::string text;
    engine::Color colour;
    float age = 0;
    bool operator==(const Banner&) const = default;
};

// A short message to the player (a refused purchase), set at real second `at`.
struct Note {
    std::string text;
    float at = 0;
    bool operator==(const Note&) const = default;
};

// What the side panel was last built from; equal keys mean the card shows the right thing.
struct PanelKey {
    Phase phase = Phase::Ready;
    std::uint64_t coins = 0;
    std::uint32_t levels = 0; // the packed upgrade levels (low 24 bits)
    std::string style;        // the key of the chosen style
    bool operator==(const PanelKey&) const = default;
};

// The figures of the run that just ended.
struct RunSummary {
    std::uint64_t points = 0;
    std::uint64_t coins = 0; // wallet coins earned in the run
    std::uint64_t previous_best = 0;
    std::uint32_t best_mult = 1;
    bool new_best = false;
    bool operator==(const RunSummary&) const = default;
};

inline constexpr std::size_t TRAIL_POINTS = 26;

// Where on the window (logical y from the top) the sky line may be drawn: below the head-up rows,
// with room for its label, and above the key help, so that it never runs through their texts.
// update_hud measures it from the last layout; until then it is the whole window.
struct SkyBand {
    float top = -std::numeric_limits<float>::infinity();
    float bottom = std::numeric_limits<float>::infinity();
    bool holds(float y) const { return top < y && y < bottom; }
    bool operator==(const SkyBand&) const = default;
};

// Resource: the game screen's state. `player` is the player the screen was last entered for (progress
// changes are made for it); `owner` the player whose run `glide` holds (saving uses it). After every
// entry both are the current player. The camera maps a world point (x, y) to the window point
// ((x - cam_x) * zoom, (y - cam_y) * zoom) around the window's centre.
struct Mg {
    rules::Glide glide{0, 0};
    Slot player = Slot::guest();
    std::optional<Slot> owner;
    progress::Progress progress;
    std::deque<std::pair<double, double>> trail; // oldest first, at most TRAIL_POINTS
    std::optional<Banner> banner;
    std::optional<Note> note;
    std::optional<PanelKey> panel_key;
    double cam_x = 0;
    double cam_y = 0;
    double zoom = 0;
    bool cam_placed = false;
    SkyBand sky_band;
    std::optional<RunSummary> last_run;
    std::optional<std::pair<Upgrade, float>> flash; // the upgrade bought last, at that real second
    double step_acc = 0;
    double shown_score = 0;
    bool held_by_pointer = false;
    bool held_by_key = false;
    bool from_keys = false; // the last panel button came by key activation, not by a click
    Phase phase = Phase::Ready;
};

// The window y (logical, from the top) of the sky line at world height 950, for a window of height h.
float sky_line_y(const Mg& mg, float h);

// Resource: the per-player progress store of "roduzedizuz.json".
struct Saves {
    progress::Store store;
};

// Resource: the keep store of every player's unfinished run.
using Keeper = keep::Keeper<rules::Run>;

// The feature module; GamesPlugin adds it fifth and last.
struct RoduzeDizuzPlugin {
    void build(engine::App& app);
};

// ------------------------------------------------------------ shared helpers

// The points of a score: at least 0 and truncated; NaN gives 0, a huge value saturates.
std::uint64_t whole_points(double score);
// The record to keep for the owner: the run while it rolls or is paused, otherwise none.
std::optional<rules::Run> record_to_save(const Mg& mg);
// The wall clock in nanoseconds since the Unix epoch (wrapping), or 1 before the epoch.
std::uint64_t course_seed_from_clock();

// ------------------------------------------------------------ intents and input (input.cpp)

void apply_intents(engine::World& w);
// Puts a fresh course on the screen (seed from the wall clock); the phase is left as it is.
void new_course(Mg& mg);
// Records the run in `glide` as finished and shows the run-end figures.
void record_run(Mg& mg, Saves& saves);

// ------------------------------------------------------------ tick, camera, pacing (plugin.cpp)

void physics_tick(engine::World& w);
void auto_pause(engine::World& w);
void track_pointer_hold(engine::World& w);
void read_keys(engine::World& w);
void follow_camera(engine::World& w);
void pace_redraw(engine::World& w);

// The camera targets for a marble at (x, y) on `terrain` in a window of w x h logical pixels at zoom z.
struct CameraTarget {
    double cx = 0, zoom = 0, cam_y = 0;
};
CameraTarget camera_target(const rules::Terrain& terrain, double x, double y, double w, double h, double z);

// ------------------------------------------------------------ saving (saving.cpp)

void resume_game(engine::World& w);
void leave_game(engine::World& w);
void autosave(engine::World& w);

// ------------------------------------------------------------ screen (screen.cpp)

void spawn_screen(engine::World& w);
void update_hud(engine::World& w);

// ============================================================ side panel (panels.cpp)
//
// The side panel of the Roduze Dizuz screen and what every card and the head-up display share: the
// marker components, the colours, the text elements, the button builder, the observers that turn
// presses into intents, and the digit grouping. The panel holds one card for the current phase and
// is thrown away and built again whenever its key (phase, coins, levels, style) changes.

// ------------------------------------------------------------ markers

struct RunHud {};
struct MultPill {};
struct PauseButton {};
struct WalletHud {};
struct NightRow {};
struct NightFill {};
struct SkyLabel {};
// The root of the banner line, and the key help at the foot of the screen.
struct BannerLine {};
struct KeyHelp {};
// The one node under which the side panel's card is built.
struct PanelHost {};
// A text that update_hud rewrites; the kinds are listed with TxtKind.
struct Txt {
    std::uint8_t kind = 0;
};
// The flash line of an upgrade tile: the Upgrade number.
struct CardFlash {
    std::uint8_t upgrade = 0;
};

namespace TxtKind {
inline constexpr std::uint8_t SCORE = 0, MULT = 1, RUN_COINS = 2, WALLET = 3, BEST = 4, NIGHT = 5, BANNER = 6,
                              NOTE = 7;
}

// ------------------------------------------------------------ look

// The game's own colour beside the UI kit's palette: the note line and rough landings.
namespace colours {
inline constexpr engine::Color CORAL = engine::Color::srgb8(255, 154, 138);
} // namespace colours

// The icons, as single private-use characters of the icon font.
namespace icons {
inline constexpr char32_t COIN = 0xE60E, PAUSE = 0xE39E, TROPHY = 0xE67E, MOON = 0xE330, HAND_TAP = 0xEC90,
                          PLANE = 0xE398, DIVE = 0xE518, PALETTE = 0xE6C8, PLAY = 0xE3D0, PUSH = 0xE524,
                          COINS = 0xE78E, GAUGE = 0xE628, CHECK = 0xE182, BACK = 0xE138, LOCK = 0xE308,
                          AGAIN = 0xE038, STAR = 0xE46A;
}

// The fonts a card is built with.
struct PanelFonts {
    engine::Handle<engine::Font> regular, bold, icon;
};

// A text node (weight 400, line height 1.0 of the size) whose presses go through to what lies behind.
engine::Entity spawn_label(engine::Commands& c, engine::Entity parent, std::string_view text,
                           engine::Handle<engine::Font> font, float size, engine::Color colour,
                           bool centred = false);
// An icon: a label in the icon font holding one icon character.
engine::Entity spawn_icon(engine::Commands& c, engine::Entity parent, const PanelFonts& fonts, char32_t icon,
                          float size, engine::Color colour);

// The picking flags of a node whose role is only visual.
inline constexpr engine::Pickable PASS_THROUGH = engine::Pickable::IGNORE();

// The small buttons of the screen (pause, marble styles, back): small-button background, card border,
// corner radius 10, padding 12 left and right, an icon and a bold 15 label in off-white.
struct SmallButton {
    char32_t icon = 0;
    float icon_size = 15;
    std::string_view label;
    float pad_y = 7;
    float gap = 6;
};
engine::EntityCommands small_button(engine::Commands& c, engine::Entity parent, const PanelFonts& fonts,
                                    Intent intent, const SmallButton& look);

// Attaches the click and key-activation observers that queue `intent` (and note how it came).
void attach_button_intent(engine::EntityCommands& button, Intent intent);

// One panel button with icon and label under `parent`; quiet buttons are outlined, the others green.
engine::Entity panel_button(engine::Commands& c, engine::Entity parent, const PanelFonts& fonts,
                            Intent intent, char32_t icon, std::string_view label, bool quiet,
                            bool auto_focus);

// Observer body of a press on the screen: queues PressDown unless the press began on a button or on
// the side panel's card.
void hills_press(engine::Trigger<engine::Press>& t);

// The current panel key of the state.
PanelKey panel_key_of(const Mg& mg);

// What a card is built with.
struct PanelContext {
    const Mg& mg;
    PanelFonts fonts;
    float width = 400; // the window's logical width when the card is built
};

// Spawns the card of the current phase under `parent`.
void build_panel(engine::Commands& c, const PanelContext& ctx, engine::Entity parent);
// Update: rebuilds the panel whenever its key changed.
void rebuild_panel(engine::World& w);

// The cards of the other phases.
void build_styles_card(engine::Commands& c, const PanelContext& ctx, engine::Entity card);
void build_pause_card(engine::Commands& c, const PanelContext& ctx, engine::Entity card);
void build_run_end_card(engine::Commands& c, const PanelContext& ctx, engine::Entity card);

// ============================================================ scene (draw.cpp)
//
// The Roduze Dizuz scene behind the screen's UI, drawn with 2D meshes only: eight layer meshes rebuilt
// every frame (sky, sun, far and near hills, sky line, ground, trail, night with its stars), a pool of
// 40 coin sprites sharing one mesh, and four marble part meshes rebuilt only when the style changes.
// Window coordinates: logical pixels, origin at the window's centre, x right, y up (the 2D camera).

// A scene layer, 0 to 7 (bottom to top).
struct Layer {
    std::uint8_t layer = 0;
};
// A coin sprite of the pool, 0 to 39.
struct CoinView {
    std::uint64_t index = 0;
};
// A marble part: 0 glow, 1 body, 2 swirl (turns with the marble), 3 highlight.
struct MarblePart {
    std::uint8_t part = 0;
};

// Resource: the style key the marble's meshes were last built for; none at start and after entering.
// `meshes` and `material` are the assets of the last visit, let go when the screen is entered again.
struct Drawn {
    std::optional<std::string> style;
    std::vector<engine::Handle<engine::Mesh>> meshes;
    engine::Handle<engine::ColorMaterial> material;
};

inline constexpr std::size_t COIN_SPRITES = 40;

// A mesh under construction: positions (z 0), linear colours, triangle indices.
struct MeshBuffer {
    std::vector<std::array<float, 3>> positions;
    std::vector<engine::LinearRgba> colours;
    std::vector<std::uint32_t> indices;

    void vertex(float x, float y, engine::LinearRgba c) {
        positions.push_back({x, y, 0});
        colours.push_back(c);
    }
    std::uint32_t size() const { return static_cast<std::uint32_t>(positions.size()); }
};

// An sRGB 8-bit colour with alpha as a linear colour.
engine::LinearRgba linear(int r, int g, int b, float a = 1);
// The colour darkened toward night by f (on the linear channels, toward (11, 13, 26)).
engine::LinearRgba toward_night(engine::LinearRgba c, float f);

// A disc as a fan of 40 rim vertices around a centre vertex.
void disc_fan(MeshBuffer& b, engine::LinearRgba centre, engine::LinearRgba rim, float cx, float cy, float r);
// A crescent centred on (0, 0) between radii r0 and r1 from angle a0 to a1, thickest in the middle.
void crescent_strip(MeshBuffer& b, engine::LinearRgba colour, float r0, float r1, float a0, float a1);
// Adds the triangles of a strip step from the pair (p0, q0) to (p1, q1) (vertex indices).
void strip_step(MeshBuffer& b, std::uint32_t p0, std::uint32_t q0, std::uint32_t p1, std::uint32_t q1);
engine::Mesh build_mesh(MeshBuffer b);

// The four colours of a marble style (1 lit core, 2 body and rim, 3 swirl or stars, 4 glow and
// trail), linear with alpha, and whether it draws stars.
struct MarblePalette {
    std::array<engine::LinearRgba, 4> colours;
    bool starry = false;
};
MarblePalette marble_palette(std::string_view style_key);

// The buffers of one frame's layers (exposed for tests), for a window of w x h logical pixels.
MeshBuffer layer_buffer(const Mg& mg, std::uint8_t layer, float w, float h);
// The buffer of a marble part for a palette.
MeshBuffer marble_part_buffer(const MarblePalette& palette, std::uint8_t part);

// On entering: the shared material, the coin mesh and the scene entities.
void setup_meshes(engine::World& w);
// Update: redraws the scene from Mg (redraw_scene).
void sync_draw(engine::World& w);
void redraw_scene(engine::World& w);

} // namespace games::roduzedizuz

// Instantiated once, in saving.cpp, the only file that sees how a keeper reads and writes.
extern template class keep::Keeper<games::roduzedizuz::rules::Run>;
