// The Roduze Dizuz feature module: registers the game, opens its two data files at start-up and adds
// its systems as three chained groups (entering, leaving, every frame on the game screen); and the
// running game: the fixed-step physics tick with its banners and the end of a run, the camera that
// follows the marble and the frame pacing of the game screen.
#include "app/crashlog/crashlog.hpp"
#include "app/games/roduzedizuz/roduzedizuz.hpp"
#include "app/shell/pacing.hpp"
#include "app/shell/screens.hpp"
#include "core/save/format.hpp"
#include "engine/log.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fmt/format.h>
#include <limits>

namespace games::roduzedizuz {

using namespace engine;

// Sets up the game's resources and systems at start-up, then drives the running game through them.
// build opens the saved data first and registers the per-frame systems as one ordered chain, in
// which input and intents come before physics_tick, and the camera, drawing, panel and saving
// follow it. These systems pass data to each other only through resources, above all Mg: the tick
// moves the glide, follow_camera reads its position, and pace_redraw reads what is still
// animating. The small helpers at the top turn that state, or the clock, into plain values for
// points, the sky line, the kept run and the course seed.
std::uint64_t whole_points(double score) {
    // A negative or NaN float converted to an unsigned integer is undefined: clamp first.
    if (!(score > 0)) return 0;
    // The literal rounds to 2^64 as a double, so this catches every value too large for the cast;
    // the next lower double, 2^64 - 2048, still fits.
    if (score >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(score);
}

// World y grows upward and window y downward, so the scaled distance from the camera is subtracted
// from the middle. With h 950, cam_y 650 and zoom 1 the line is at 475 - 300 = 175. A result
// outside 0 to h means it is off the window.
float sky_line_y(const Mg& mg, float h) {
    return h * 0.5f - static_cast<float>((950 - mg.cam_y) * mg.zoom);
}

// Decides by the phase alone: in Ready, Styles and Over the glide still holds a course, but there
// is no unfinished run to keep.
std::optional<rules::Run> record_to_save(const Mg& mg) {
    if (mg.phase == Phase::Rolling || mg.phase == Phase::Paused) return mg.glide.run();
    return std::nullopt;
}

std::uint64_t course_seed_from_clock() {
    auto since = std::chrono::system_clock::now().time_since_epoch();
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
    // A negative count would turn into a huge number in the cast below.
    if (ns < 0) return 1;
    return static_cast<std::uint64_t>(ns);
}

namespace {

constexpr double STEP = rules::STEP;
constexpr double FRAME_CAP = 0.25;
// With FRAME_CAP this limits a frame twice: by the time it may add and by the steps it may run.
constexpr int STEPS_PER_FRAME = 40;
constexpr float BANNER_LIFE = 1.4f;

const Color SMOOTH_GOLD = Color::srgb8(245, 197, 66);
const Color ROUGH_CORAL = Color::srgb8(255, 154, 138);
const Color SKY_BLUE = Color::srgb8(159, 216, 255);

// Turns one step's events into banners; true when night fell.
bool handle_events(Mg& mg, const std::vector<rules::Event>& events) {
    bool fell = false;
    for (const rules::Event& e : events) {
        if (const auto* landed = std::get_if<rules::Landed>(&e)) {
            // Skips the banner code altogether, so an earlier message stays up through plain
            // landings.
            if (landed->kind == rules::Landing::Plain) continue;
            std::string text = landed->kind == rules::Landing::Smooth
                                   ? fmt::format("Smooth landing!  x{}", landed->mult)
                                   : std::string("Rough landing");
            Color colour = landed->kind == rules::Landing::Smooth ? SMOOTH_GOLD : ROUGH_CORAL;
            mg.banner = Banner{text, colour, 0};
            log::info(LOG_TARGET, "roduzedizuz: {}", text);
        } else if (const auto* sky = std::get_if<rules::SkyHigh>(&e)) {
            log::info(LOG_TARGET, "roduzedizuz: sky high +{}", sky->points);
            mg.banner = Banner{fmt::format("Sky high!  +{}", ui::group_digits(sky->points)), SKY_BLUE, 0};
        } else if (std::holds_alternative<rules::NightFell>(e)) {
            // Only noted here; physics_tick records the run after the whole step has been handled.
            fell = true;
        }
    }
    return fell;
}

} // namespace

void physics_tick(World& w) {
    double dt = w.resource<Time>().delta_secs();
    if (!(dt <= FRAME_CAP)) dt = FRAME_CAP; // a NaN counts as a full capped frame too
    const Mg& seen = w.resource<Mg>();
    if (!seen.banner && seen.phase != Phase::Rolling) return; // idle: nothing to touch
    Mg& mg = w.resource_mut<Mg>();
    // An old banner is aged before the steps run, so one created in this frame starts at 0 and
    // first ages in the next.
    if (mg.banner) {
        mg.banner->age += static_cast<float>(dt);
        if (mg.banner->age > BANNER_LIFE) mg.banner.reset();
    }
    if (mg.phase != Phase::Rolling) return;

    // Pointer and key are separate flags, so letting go of one does not end a press still held by
    // the other. The value is fixed for all steps of this frame.
    bool press = mg.held_by_pointer || mg.held_by_key;
    bool fell = false;
    mg.step_acc += dt;
    int steps = 0;
    // What is left below one step stays in step_acc for the next frame, so no time is lost at
    // ordinary frame rates.
    while (mg.step_acc >= STEP) {
        mg.step_acc -= STEP;
        fell = handle_events(mg, mg.glide.step(press));
        if (++steps >= STEPS_PER_FRAME || fell) break;
    }
    if (mg.step_acc > STEP) mg.step_acc = 0; // a stalled frame's backlog is dropped, not carried

    std::pair<double, double> at{mg.glide.pos.x, mg.glide.pos.y};
    // Spacing the points by distance and not by frame keeps a slow marble from filling the trail
    // with nearly equal positions.
    if (mg.trail.empty() || std::abs(mg.trail.back().first - at.first) >= 1 ||
        std::abs(mg.trail.back().second - at.second) >= 1)
        mg.trail.push_back(at);
    // Drops the oldest points at the front, which keeps the limit that Mg states for the trail.
    while (mg.trail.size() > TRAIL_POINTS)
        mg.trail.pop_front();

    double score = mg.glide.score;
    // Moves the shown score up by 8 * dt of what is missing, at most all of it. The inner max
    // stops a negative gap from counting, and the outer min pulls the figure down at once when the
    // real score is lower, as after a new course.
    mg.shown_score =
        std::min(mg.shown_score + std::min(8 * dt, 1.0) * std::max(score - mg.shown_score, 0.0), score);

    // Comes last, so the trail and the shown score have already taken in the final step.
    if (fell) record_run(mg, w.resource_mut<Saves>());
}

CameraTarget camera_target(const rules::Terrain& terrain, double x, double y, double w, double h, double z) {
    // The zoom at which 600 by 950 world units fit the window; the tighter side decides. A window
    // of 1200 by 950 gives min(2, 1) = 1.
    double base = std::min(w / 600, h / 950);
    CameraTarget out;
    out.cx = x + 0.18 * w / z;
    double half = 0.5 * w / z;
    double left = out.cx - half, right = out.cx + half;
    // The lowest ground is looked for at both window edges and at the terrain keys strictly
    // between them, because a valley inside the view can lie below both edges.
    double low = std::min(terrain.height(left), terrain.height(right));
    for (const rules::Key& k : terrain.keys)
        if (k.x > left && k.x < right) low = std::min(low, k.y);
    double bottom = low - 40;
    double top = y + 18 + 120;
    double fit = 0.78 * h / std::max(top - bottom, 1.0);
    // Never closer than the base zoom and never farther out than 0.35 of it. With base 1, a fit of
    // 0.30 for a very high marble becomes 0.35.
    out.zoom = std::max(std::min(base, fit), 0.35 * base);
    out.cam_y = bottom + 0.5 * h / out.zoom;
    return out;
}

void follow_camera(World& w) {
    const Window* window = w.try_resource<Window>();
    if (!window) return;
    double width = double(window->physical_width() / window->scale_factor);
    double height = double(window->physical_height() / window->scale_factor);
    double dt = w.resource<Time>().delta_secs();
    const Mg& seen = w.resource<Mg>();
    double base = std::min(width / 600, height / 950);
    // Mg starts with zoom 0, which camera_target would divide by.
    double z = seen.cam_placed ? seen.zoom : base;
    CameraTarget t = camera_target(seen.glide.terrain, seen.glide.pos.x, seen.glide.pos.y, width, height, z);

    double cam_y = t.cam_y, zoom = t.zoom;
    // The first placement skips the easing and jumps to the target. Later, at dt 0.05, the height
    // closes 0.2 of its gap and the zoom 0.125.
    if (seen.cam_placed) {
        cam_y = seen.cam_y + std::min(4 * dt, 1.0) * (t.cam_y - seen.cam_y);
        zoom = seen.zoom + std::min(2.5 * dt, 1.0) * (t.zoom - seen.zoom);
    }
    // The exact comparison is meant: once nothing moves at all, Mg is not taken for writing.
    if (seen.cam_placed && seen.cam_x == t.cx && seen.cam_y == cam_y && seen.zoom == zoom) return;
    Mg& mg = w.resource_mut<Mg>();
    mg.cam_x = t.cx;
    mg.cam_y = cam_y;
    mg.zoom = zoom;
    mg.cam_placed = true;
}

void pace_redraw(World& w) {
    const Mg& mg = w.resource<Mg>();
    float now = static_cast<float>(w.resource<RealTime>().elapsed_secs());
    // An unplaced camera also asks for a frame, so follow_camera gets another chance when the
    // window was not there yet.
    bool animating = mg.banner.has_value() || (mg.flash && now - mg.flash->second < 1.6f) ||
                     (mg.note && now - mg.note->at < 4.0f) || !mg.cam_placed;
    if (animating) w.send(RequestRedraw{});

    bool rolling = mg.phase == Phase::Rolling;
    // While rolling both modes use the same steady wait; otherwise the wait depends on whether the
    // window has focus.
    UpdateModes wanted;
    wanted.focused =
        UpdateMode::Reactive(rolling ? shell::STEADY_WAIT : shell::IDLE_FOCUSED_WAIT, false, true, true);
    wanted.unfocused =
        UpdateMode::Reactive(rolling ? shell::STEADY_WAIT : shell::IDLE_UNFOCUSED_WAIT, false, true, true);
    w.set_resource_if_neq(wanted);
}

namespace {

// The progress file, read once at start-up; the game runs whatever happened.
Saves load_progress() {
    auto [store, report] = progress::Store::open(core::save::data_dir() / progress::FILE_NAME);
    log::info(LOG_TARGET, "roduzedizuz: progress in {} ({})", store.path.string(), report);
    // A failed read is only noted for the crash log; the store that came back is used all the
    // same.
    if (report.error) crashlog::note(fmt::format("roduzedizuz progress: {}", *report.error));
    // The move comes last because the log line above still reads the store's path.
    return Saves{std::move(store)};
}

} // namespace

void RoduzeDizuzPlugin::build(App& app) {
    shell::mark_playable(app, shell::GameId::RoduzeDizuz);
    app.insert_resource(load_progress());
    app.world().emplace_resource<Keeper>(Keeper::open(KEEP_FILE, KEEP_LABEL));
    app.init_resource<Mg>();
    app.init_resource<Intents>();
    app.init_resource<Drawn>();

    // Other games share the same Game screen, so each group of systems also tests that this game
    // is the open one.
    const Condition for_us = shell::open_game_is(shell::GameId::RoduzeDizuz);
    app.add_systems(
        OnEnter(shell::Screen::Game),
        chain(TG_SYSTEM(resume_game), TG_SYSTEM(setup_meshes), TG_SYSTEM(spawn_screen)).run_if(for_us));
    app.add_systems(OnExit(shell::Screen::Game), SystemSet(TG_SYSTEM(leave_game)).run_if(for_us));
    // The order matters: read_keys queues before apply_intents drains, so a key acts in the same
    // frame. The camera follows the tick and sync_draw follows the camera, so the scene shows the
    // new position, and autosave sees the finished state of the frame.
    app.add_systems(Update, chain(TG_SYSTEM(auto_pause), TG_SYSTEM(track_pointer_hold), TG_SYSTEM(read_keys),
                                  TG_SYSTEM(apply_intents), TG_SYSTEM(physics_tick), TG_SYSTEM(follow_camera),
                                  TG_SYSTEM(sync_draw), TG_SYSTEM(rebuild_panel), TG_SYSTEM(update_hud),
                                  TG_SYSTEM(pace_redraw), TG_SYSTEM(autosave))
                                .run_if(in_state(shell::Screen::Game, "in_game_screen"))
                                .run_if(for_us));
}

} // namespace games::roduzedizuz
