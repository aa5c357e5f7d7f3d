// The Vavuzizov feature module: the build step (progress file, keep store, shared resources, systems),
// level start and completion, and the leave step.
#include "app/games/vavuzizov/vavuzizov.hpp"
#include "engine/log.hpp"

#include <algorithm>
#include <cmath>

namespace games::vavuzizov {

using namespace engine;
namespace save = core::save;
using rules::LEVELS;

namespace {

const char* again_note(bool again) {
    return again ? " (again)" : "";
}

} // namespace

// Makes a Play for one level with no player data in it. An index past the end falls back to the
// last level: index 500 in a list of 100 gives 99.
Play fresh_puzzle(std::size_t index) {
    // Level 1 is read alone: the start-up value leaves the whole list unparsed
    // until the game is first entered.
    const std::size_t count = index == 0 ? 1 : LEVELS.size();
    // The zero test comes first because count - 1 would wrap around for an empty list.
    std::size_t i = count == 0 ? 0 : std::min(index, count - 1);
    const rules::Level& level = i == 0 ? LEVELS.first() : LEVELS[i];
    Play play{Puzzle(level)};
    play.wheel = level.letters;
    play.level = i;
    // The seed depends only on the level index, so a new Play for the same level begins with the
    // same sequence. start_level replaces it with the running generator.
    play.rng = 0x770000 + static_cast<std::uint64_t>(i);
    return play;
}

// Builds the new level aside and moves over what belongs to the player: slot, progress, unsaved
// levels, bonus count, generator and kept record. Other fields take the values of a fresh Play, so
// a new field that must survive a level change has to be carried over here.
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
    // The kept record counts levels from 1 while Play counts from 0: a record for level 8 belongs
    // to index 7. A record for another level stays in saved but is not applied.
    if (next.saved && next.saved->level == next.level + 1) {
        if (auto restored = Puzzle::from_saved(LEVELS[next.level], *next.saved)) {
            // A record that cannot be restored, or one that is already complete, leaves the fresh
            // puzzle in place, so the level does not open finished.
            if (!restored->first.complete()) {
                // Takes the larger count instead of adding: 3 carried over and 5 restored give 5,
                // so restored words are not counted twice.
                next.bonus_count = std::max(next.bonus_count, restored->first.bonus_found.size());
                next.puzzle = std::move(restored->first);
                next.wheel = std::move(restored->second);
            }
        }
    }
    play = std::move(next);
    log::info(LOG_TARGET, "vavuzizov: level {}{}", play.level + 1, again_note(play.again));
}

// Does its work once per level, because done_at is set on the first pass and stops later calls.
// The store is not touched here: the level goes into unsaved, which sync_progress writes.
void complete_level(Play& play, float now) {
    if (!play.puzzle.complete() || play.done_at) return;
    // Completion is dated no earlier than the last flash start: with now at 12.0 and a flash
    // starting at 12.4, done_at is 12.4. Flashes with a NaN start are skipped.
    float done = now;
    for (const Flash& f : play.flashes)
        if (!std::isnan(f.start)) done = std::max(done, f.start);
    play.done_at = done;
    play.progress.finish(play.level, LEVELS.size());
    play.unsaved.push_back(play.level);
    log::info(LOG_TARGET, "vavuzizov: level {} complete{}", play.level + 1, again_note(play.again));
}

void drop_arrow_focus(World& w) {
    w.commands().remove_resource<shell::ArrowsMoveFocus>();
}

// ---------------------------------------------------------------------------------------------------
// The build step

void VavuzizovPlugin::build(App& app) {
    shell::mark_playable(app, shell::GameId::RiriRuvizor);
    rules::Store store = load_progress();
    World& w = app.world();
    // Keeps a Play that is already in the world instead of replacing it.
    if (!w.has_resource<Play>()) w.insert_resource(fresh_puzzle(0));
    w.template init_resource<Intents>();
    w.template init_resource<MapTouch>();
    w.insert_resource(Saves{std::move(store)});
    w.emplace_resource<Keeper>(Keeper::open(KEEP_FILE, KEEP_LABEL));
    // Starting values for the cell and wheel sizes; build_play replaces them with those it
    // computes for the window.
    w.insert_resource(Current{56.0f, 280.0f});

    // The order matters: spawn_screen builds from Play, so the player's level has to be in it
    // first.
    app.add_systems(OnEnter(shell::Screen::Game),
                    chain(TG_SYSTEM(resume_level), TG_SYSTEM(spawn_screen))
                        .run_if(shell::open_game_is(shell::GameId::RiriRuvizor)));
    app.add_systems(OnExit(shell::Screen::Game), TG_SYSTEM(drop_arrow_focus));
    // The chain rebuilds the tree before the systems that work with it, and saves after input and
    // intents, so progress made in a pass is stored in that same pass. Drawing comes after both.
    app.add_systems(Update,
                    chain(TG_SYSTEM(rebuild_screen), TG_SYSTEM(wheel_pointer), TG_SYSTEM(keyboard_typing),
                          TG_SYSTEM(apply_intents), TG_SYSTEM(sync_progress), TG_SYSTEM(autosave),
                          TG_SYSTEM(scroll_map), ::engine::System("map::follow_focus", map::follow_focus),
                          TG_SYSTEM(expire_effects), TG_SYSTEM(draw_grid), TG_SYSTEM(draw_wheel),
                          TG_SYSTEM(update_hud), TG_SYSTEM(pace_redraw))
                        .run_if(in_state(shell::Screen::Game, "in_game_screen"))
                        .run_if(shell::open_game_is(shell::GameId::RiriRuvizor)));
}

} // namespace games::vavuzizov
