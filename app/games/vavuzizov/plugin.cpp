// The Vavuzizov feature module and the game's saving: the build step (progress file, keep store, shared
// resources, systems), level start and completion, and the systems that resume the player's level on
// entry, write completed levels into "vavuzizov.json" and hand the level in play to the keep store.
#include "app/crashlog/crashlog.hpp"
#if __has_include("app/family/family.hpp")
#include "app/family/family.hpp"
#endif
#include "app/games/vavuzizov/vavuzizov.hpp"
#include "engine/log.hpp"

#include <algorithm>
#include <cmath>

namespace games::vavuzizov {

using namespace engine;
namespace save = core::save;
using rules::LEVELS;

namespace {

Progress clamped(Progress p, std::size_t count) {
    if (count > 0 && p.current > count - 1) p.current = count - 1;
    return p;
}

const char* again_note(bool again) {
    return again ? " (again)" : "";
}

} // namespace

// Who is playing, from the family board's status: the signed-in member, else the guest. A build
// without the family module, or an app where the board did not start, plays as the guest.
Slot current_player(const World& w) {
#if __has_include("app/family/family.hpp")
    if (const auto* link = w.try_resource<::family::FamilyLink>()) {
        ::family::Status status = link->family.handle().status();
        if (status.name) return Slot::person(status.person_id);
    }
#else
    (void)w;
#endif
    return Slot::guest();
}

Play fresh_puzzle(std::size_t index) {
    const std::size_t count = LEVELS.size();
    std::size_t i = count == 0 ? 0 : std::min(index, count - 1);
    Play play{Puzzle(LEVELS[i])};
    play.wheel = LEVELS[i].letters;
    play.level = i;
    play.rng = 0x770000 + static_cast<std::uint64_t>(i);
    return play;
}

void start_level(Play& play, std::size_t index) {
    Play next = fresh_puzzle(index);
    next.slot = std::move(play.slot);
    play.slot.reset();
    next.progress = std::move(play.progress);
    next.unsaved = std::move(play.unsaved);
    next.bonus_count = play.bonus_count;
    next.rng = play.rng;
    next.saved = std::move(play.saved);
    next.again = next.level != next.progress.current;
    next.rebuild = true;
    if (next.saved && next.saved->level == next.level + 1) {
        if (auto restored = Puzzle::from_saved(LEVELS[next.level], *next.saved)) {
            if (!restored->first.complete()) {
                next.bonus_count = std::max(next.bonus_count, restored->first.bonus_found.size());
                next.puzzle = std::move(restored->first);
                next.wheel = std::move(restored->second);
            }
        }
    }
    play = std::move(next);
    log::info(LOG, "vavuzizov: level {}{}", play.level + 1, again_note(play.again));
}

void complete_level(Play& play, float now) {
    if (!play.puzzle.complete() || play.done_at) return;
    float done = now;
    for (const Flash& f : play.flashes)
        if (!std::isnan(f.start)) done = std::max(done, f.start);
    play.done_at = done;
    play.progress.finish(play.level, LEVELS.size());
    play.unsaved.push_back(play.level);
    log::info(LOG, "vavuzizov: level {} complete{}", play.level + 1, again_note(play.again));
}

void save_progress(rules::Store& store, const Slot& slot, std::vector<std::size_t> levels,
                   std::size_t count) {
    for (std::size_t level : levels) {
        std::optional<save::IoError> error = store.save_finished(slot, level, count);
        if (!error) {
            log::info(LOG, "vavuzizov: saved level {} finished", level + 1);
        } else {
            log::warn(LOG, "vavuzizov: progress not saved: {}", error->message);
            crashlog::note(fmt::format("vavuzizov progress not saved: {}", error->message));
        }
    }
}

// ---------------------------------------------------------------------------------------------------
// Systems of saving

void resume_level(World& w) {
    Slot player = current_player(w);
    auto* saves = w.try_resource_mut<Saves>();
    auto* keeper = w.try_resource_mut<LevelKeeper>();
    Play& play = w.resource_mut<Play>();
    const std::size_t count = LEVELS.size();
    play.map_open = false;
    play.scroll_pending = false;
    if (play.slot && *play.slot == player) return;

    std::vector<std::size_t> unsaved = std::move(play.unsaved);
    play.unsaved.clear();
    if (play.slot && saves) save_progress(saves->store, *play.slot, std::move(unsaved), count);

    Progress progress = saves ? clamped(saves->store.get(player), count) : Progress{};
    log::info(LOG, "vavuzizov: progress for {}: level {} current, {} finished", player.debug(),
              progress.current + 1, progress.finished_count(count));
    std::optional<Saved> record = keeper ? keeper->keeper.load(player) : std::nullopt;
    play.saved = record;
    play.slot = player;
    play.progress = progress;

    std::size_t index = progress.current;
    if (record)
        if (auto kept = record->level_index(count))
            if (*kept == progress.current || progress.finished.contains(*kept)) index = *kept;
    start_level(play, index);
    play.rebuild = false;
}

void sync_progress(World& w) {
    if (w.resource<Play>().unsaved.empty()) return;
    auto* saves = w.try_resource_mut<Saves>();
    Play& play = w.resource_mut<Play>();
    if (!saves) {
        play.unsaved.clear();
        return;
    }
    if (!play.slot) return;
    const std::size_t count = LEVELS.size();
    std::vector<std::size_t> list = std::move(play.unsaved);
    play.unsaved.clear();
    save_progress(saves->store, *play.slot, std::move(list), count);
    Progress fresh = clamped(saves->store.get(*play.slot), count);
    if (!(fresh == play.progress)) play.progress = std::move(fresh);
}

void autosave(World& w) {
    if (!w.has_resource<LevelKeeper>()) return;
    const Play& seen = w.resource<Play>();
    if (!seen.slot) return;
    auto hand = [&](const Slot& slot, std::optional<Saved> record) {
        auto& keeper = w.resource_mut<LevelKeeper>().keeper;
        keeper.stage(slot, std::move(record));
        keeper.flush_unless();
    };
    if (seen.puzzle.complete()) {
        if (seen.saved && seen.saved->level == seen.level + 1) {
            Play& play = w.resource_mut<Play>();
            play.saved.reset();
            hand(*play.slot, std::nullopt);
        }
        return;
    }
    if (!seen.puzzle.has_progress()) return;
    Saved record = seen.puzzle.to_saved(seen.level, seen.wheel);
    if (seen.saved && *seen.saved == record) return;
    Play& play = w.resource_mut<Play>();
    play.saved = record;
    hand(*play.slot, std::move(record));
}

void drop_arrow_focus(World& w) {
    w.commands().remove_resource<shell::ArrowsMoveFocus>();
}

// ---------------------------------------------------------------------------------------------------
// The build step

namespace {

Condition vavuzizov_open() {
    return Condition{"open_game_is_vavuzizov", [](World& w) {
                         return w.resource<shell::OpenGame>().game == shell::GameId::RiriRuvizor;
                     }};
}

rules::Store load_progress() {
    rules::Store store(save::data_dir() / PROGRESS_FILE);
    save::LoadReport report = store.open();
    log::info(LOG, "vavuzizov: progress in {} ({})", store.path.string(), report.debug());
    if (report.error) crashlog::note(fmt::format("vavuzizov progress: {}", *report.error));
    return store;
}

} // namespace

void VavuzizovPlugin::build(App& app) {
    shell::mark_playable(app, shell::GameId::RiriRuvizor);
    rules::Store store = load_progress();
    World& w = app.world();
    if (!w.has_resource<Play>()) w.insert_resource(fresh_puzzle(0));
    w.template init_resource<Intents>();
    w.template init_resource<MapTouch>();
    w.insert_resource(Saves{std::move(store)});
    w.insert_resource(LevelKeeper{keep::Keeper<Saved>::open(KEEP_FILE, "vavuzizov")});
    w.insert_resource(Current{56.0f, 280.0f});

    app.add_systems(OnEnter(shell::Screen::Game),
                    chain(TG_SYSTEM(resume_level), TG_SYSTEM(spawn_screen)).run_if(vavuzizov_open()));
    app.add_systems(OnExit(shell::Screen::Game), TG_SYSTEM(drop_arrow_focus));
    app.add_systems(Update,
                    chain(TG_SYSTEM(rebuild_screen), TG_SYSTEM(wheel_pointer), TG_SYSTEM(keyboard_typing),
                          TG_SYSTEM(apply_intents), TG_SYSTEM(sync_progress), TG_SYSTEM(autosave),
                          TG_SYSTEM(scroll_map), ::engine::System("map::follow_focus", map::follow_focus),
                          TG_SYSTEM(expire_effects), TG_SYSTEM(draw_grid), TG_SYSTEM(draw_wheel),
                          TG_SYSTEM(update_hud), TG_SYSTEM(pace_redraw))
                        .run_if(in_state(shell::Screen::Game, "in_game_screen"))
                        .run_if(vavuzizov_open()));
}

} // namespace games::vavuzizov
