// The Roduze Dizuz feature module: registers the game, opens its two data files at start-up and adds
// its systems as three chained groups (entering, leaving, every frame on the game screen).
#include "app/games/roduzedizuz/mod.hpp"

#include "app/crashlog/crashlog.hpp"
#include "app/games/roduzedizuz/draw.hpp"
#include "app/games/roduzedizuz/panels.hpp"
#include "app/shell/screens.hpp"
#include "engine/log.hpp"

#include <chrono>
#include <cmath>
#include <fmt/format.h>
#include <limits>

namespace games::roduzedizuz {

using namespace engine;

std::uint64_t whole_points(double score) {
    // A negative or NaN float converted to an unsigned integer is undefined: clamp first.
    if (!(score > 0)) return 0;
    if (score >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(score);
}

float sky_line_y(const Mg& mg, float h) {
    return h * 0.5f - static_cast<float>((950 - mg.cam_y) * mg.zoom);
}

std::optional<rules::Run> record_to_save(const Mg& mg) {
    if (mg.phase == Phase::Rolling || mg.phase == Phase::Paused) return mg.glide.run();
    return std::nullopt;
}

std::uint64_t course_seed_from_clock() {
    auto since = std::chrono::system_clock::now().time_since_epoch();
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
    if (ns < 0) return 1;
    return static_cast<std::uint64_t>(ns);
}

namespace {

bool open_game_is_roduzedizuz(World& w) {
    const auto* open = w.try_resource<shell::OpenGame>();
    return open && open->game == shell::GameId::RoduzeDizuz;
}

// The progress file, read once at start-up; the game runs whatever happened.
Saves load_progress() {
    auto [store, report] = progress::Store::open(core::save::data_dir() / progress::FILE_NAME);
    log::info(LOG, "roduzedizuz: progress in {} ({})", store.path.string(), report);
    if (report.error) crashlog::note(fmt::format("roduzedizuz progress: {}", *report.error));
    return Saves{std::move(store)};
}

} // namespace

void RoduzeDizuzPlugin::build(App& app) {
    shell::mark_playable(app, shell::GameId::RoduzeDizuz);
    app.insert_resource(load_progress());
    app.world().emplace_resource<RunKeeper>(RunKeeper::open(KEEP_FILE, KEEP_LABEL));
    app.init_resource<Mg>();
    app.init_resource<Intents>();
    app.init_resource<Drawn>();

    const Condition for_us{"open_game_is_roduzedizuz", open_game_is_roduzedizuz};
    app.add_systems(
        OnEnter(shell::Screen::Game),
        chain(TG_SYSTEM(resume_game), TG_SYSTEM(setup_meshes), TG_SYSTEM(spawn_screen)).run_if(for_us));
    app.add_systems(OnExit(shell::Screen::Game), SystemSet(TG_SYSTEM(leave_game)).run_if(for_us));
    app.add_systems(Update, chain(TG_SYSTEM(auto_pause), TG_SYSTEM(track_pointer_hold), TG_SYSTEM(read_keys),
                                  TG_SYSTEM(apply_intents), TG_SYSTEM(physics_tick), TG_SYSTEM(follow_camera),
                                  TG_SYSTEM(sync_draw), TG_SYSTEM(rebuild_panel), TG_SYSTEM(update_hud),
                                  TG_SYSTEM(pace_redraw), TG_SYSTEM(autosave))
                                .run_if(in_state(shell::Screen::Game, "in_game_screen"))
                                .run_if(for_us));
}

} // namespace games::roduzedizuz
