// Vavuzizov's saving: the progress file read at start-up, the systems that resume the player's level
// on entry and write completed levels into "vavuzizov.json" under its lock (merging this run's progress
// into what the file holds), and the hand-over of the level in play to the keep store.
#include "app/crashlog/crashlog.hpp"
#include "app/family/family.hpp"
#include "app/games/vavuzizov/vavuzizov.hpp"
#include "app/keep/document.hpp"
#include "engine/log.hpp"

#include <algorithm>

namespace games::vavuzizov {

using namespace engine;
namespace save = core::save;
using rules::LEVELS;

namespace {

// Guards against a stored position beyond the level list: current 120 with 100 levels becomes 99.
// With a count of zero nothing is changed, since count - 1 would wrap.
Progress clamped(Progress p, std::size_t count) {
    if (count > 0 && p.current > count - 1) p.current = count - 1;
    return p;
}

} // namespace

// Writes the levels one by one, so a failure on one is logged and the rest are still tried.
void save_progress(rules::Store& store, const Slot& slot, std::vector<std::size_t> levels,
                   std::size_t count) {
    for (std::size_t level : levels) {
        std::optional<save::IoError> error = store.save_finished(slot, level, count);
        if (!error) {
            log::info(LOG_TARGET, "vavuzizov: saved level {} finished", level + 1);
        } else {
            log::warn(LOG_TARGET, "vavuzizov: progress not saved: {}", error->message);
            crashlog::note(fmt::format("vavuzizov progress not saved: {}", error->message));
        }
    }
}

// ---------------------------------------------------------------------------------------------------
// Systems of saving

void resume_level(World& w) {
    Slot player = family::current_slot(w);
    auto* saves = w.try_resource_mut<Saves>();
    auto* keeper = w.try_resource_mut<Keeper>();
    Play& play = w.resource_mut<Play>();
    const std::size_t count = LEVELS.size();
    // The map is closed on every entry, even when the same player returns and the function ends
    // early below.
    play.map_open = false;
    play.scroll_pending = false;
    // The same player finds the level in memory as it was left; nothing is read again.
    if (play.slot && *play.slot == player) return;

    // Levels finished by the previous player must go to that player's slot, so they are written
    // before the slot changes. The clear gives the moved-from vector a known state.
    std::vector<std::size_t> unsaved = std::move(play.unsaved);
    play.unsaved.clear();
    if (play.slot && saves) save_progress(saves->store, *play.slot, std::move(unsaved), count);

    Progress progress = saves ? clamped(saves->store.get(player), count) : Progress{};
    log::info(LOG_TARGET, "vavuzizov: progress for {}: level {} current, {} finished", player.debug(),
              progress.current + 1, progress.finished_count(count));
    std::optional<Saved> record = keeper ? keeper->load(player) : std::nullopt;
    // Set before start_level, which takes the record from here to restore the puzzle.
    play.saved = record;
    play.slot = player;
    play.progress = progress;

    // A kept level is resumed only if the player may play it. With index 12 current, a kept index
    // 4 that is finished is opened again, while an unfinished 15 is ignored and 12 opens.
    std::size_t index = progress.current;
    if (record)
        if (auto kept = record->level_index(count))
            if (*kept == progress.current || progress.finished.contains(*kept)) index = *kept;
    start_level(play, index);
    // start_level asked for a rebuild, but spawn_screen runs next in the entry chain and builds
    // the tree anyway; leaving the flag set would build it twice.
    play.rebuild = false;
}

void sync_progress(World& w) {
    if (w.resource<Play>().unsaved.empty()) return;
    auto* saves = w.try_resource_mut<Saves>();
    Play& play = w.resource_mut<Play>();
    // Without a store the list is emptied, so it does not grow. Without a slot, below, it is kept
    // until a player is known.
    if (!saves) {
        play.unsaved.clear();
        return;
    }
    if (!play.slot) return;
    const std::size_t count = LEVELS.size();
    std::vector<std::size_t> list = std::move(play.unsaved);
    play.unsaved.clear();
    save_progress(saves->store, *play.slot, std::move(list), count);
    // Reads the progress back after writing, because the store may hold more than this run knew
    // about.
    Progress fresh = clamped(saves->store.get(*play.slot), count);
    if (!(fresh == play.progress)) play.progress = std::move(fresh);
}

// Runs on each pass but hands over a record only when it differs from the last one, which saved
// remembers.
void autosave(World& w) {
    if (!w.has_resource<Keeper>()) return;
    const Play& seen = w.resource<Play>();
    if (!seen.slot) return;
    auto hand = [&](const Slot& slot, std::optional<Saved> record) {
        auto& keeper = w.resource_mut<Keeper>();
        keeper.stage(slot, std::move(record));
        keeper.flush_unless();
    };
    if (seen.puzzle.complete()) {
        // Once a level is complete its own record is withdrawn by staging an empty one. A record
        // of another level is left alone, and resetting saved makes this happen once.
        if (seen.saved && seen.saved->level == seen.level + 1) {
            Play& play = w.resource_mut<Play>();
            play.saved.reset();
            hand(*play.slot, std::nullopt);
        }
        return;
    }
    // An untouched puzzle writes nothing, so merely opening a level does not overwrite the record
    // of another one.
    if (!seen.puzzle.has_progress()) return;
    Saved record = seen.puzzle.to_saved(seen.level, seen.wheel);
    if (seen.saved && *seen.saved == record) return;
    Play& play = w.resource_mut<Play>();
    play.saved = record;
    hand(*play.slot, std::move(record));
}

// A store whose opening reported an error is still returned; the error goes to the crash log
// notes.
rules::Store load_progress() {
    rules::Store store(save::data_dir() / PROGRESS_FILE);
    save::LoadReport report = store.open();
    log::info(LOG_TARGET, "vavuzizov: progress in {} ({})", store.path.string(), report.debug());
    if (report.error) crashlog::note(fmt::format("vavuzizov progress: {}", *report.error));
    return store;
}

} // namespace games::vavuzizov

// Instantiates the members of the template in this source file. It stands outside the game's
// namespace because an explicit instantiation must be placed in a namespace that encloses the
// template.
template class keep::Keeper<games::vavuzizov::Saved>;
