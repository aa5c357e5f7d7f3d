// The Roduze Dizuz game module: the screen's game state (`Mg`), the run phases, the queued player
// actions, and every system of the game screen (entering and leaving, input, the fixed-step physics,
// the camera, redraw pacing and saving). The rules themselves live in core/roduzedizuz.
//
// World units as in the rules: x to the right (the direction of travel), y up, the marble's radius 18.
// Times called "real seconds" are the real clock's elapsed seconds as f32.
#pragma once

#include "app/keep/keep.hpp"
#include "core/roduzedizuz/glide.hpp"
#include "core/roduzedizuz/progress.hpp"
#include "core/roduzedizuz/run.hpp"
#include "core/roduzedizuz/store.hpp"
#include "core/save/save.hpp"
#include "engine/app/app.hpp"
#include "engine/window/window.hpp"

#include <cstdint>
#include <deque>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace games::roduzedizuz {

namespace rules = core::roduzedizuz;
namespace progress = core::roduzedizuz::progress;
using core::save::Slot;
using progress::Upgrade;

// Target of the game's log lines (each line itself starts with "roduzedizuz: ").
inline constexpr const char* LOG = "tolvane_games::roduzedizuz";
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
using RunKeeper = keep::Keeper<rules::Run>;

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

// ------------------------------------------------------------ phases (actions.cpp)

void apply_intents(engine::World& w);
// Puts a fresh course on the screen (seed from the wall clock); the phase is left as it is.
void new_course(Mg& mg);
// Records the run in `glide` as finished and shows the run-end figures.
void record_run(Mg& mg, Saves& saves);

// ------------------------------------------------------------ tick, input, camera, pacing (play.cpp)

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

} // namespace games::roduzedizuz
