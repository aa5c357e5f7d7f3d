// Sudoku's files: the best results in "sudoku.json" (opened at the build step) and every player's
// unfinished puzzle in the keep document "sudoku-game.json" (taken over on entering, handed to the
// keeper every frame and written when it changed, a change of the clock alone at most every 10 s).
#include "app/crashlog/crashlog.hpp"
#include "app/games/sudoku/sudoku.hpp"
#include "app/keep/document.hpp"
#include "engine/log.hpp"

#include <cmath>
#include <fmt/format.h>

namespace games::sudoku {

using namespace engine;
namespace save = core::save;

rules::best::Store open_bests() {
    rules::best::Store store{save::data_dir() / BESTS_FILE, {}};
    save::LoadReport report = store.open();
    log::info(LOG_TARGET, "sudoku: bests in {} ({})", store.path.string(), report.debug());
    if (report.error) crashlog::note(fmt::format("sudoku bests: {}", *report.error));
    return store;
}

std::optional<rules::Saved> record_of(const Play& play, double secs) {
    if (!play.game || play.panel == Panel::Solved) return std::nullopt;
    return play.game->to_saved(secs);
}

bool may_wait(const rules::Saved& last, const rules::Saved& staged) {
    if (!(std::fabs(staged.secs - last.secs) < 10.0)) return false;
    rules::Saved a = last;
    a.secs = staged.secs;
    return a == staged;
}

std::optional<std::pair<rules::Game, double>> kept_puzzle(Keeper& keeper, const Slot& slot) {
    std::optional<rules::Saved> record = keeper.load(slot);
    if (!record) return std::nullopt;
    if (auto game = rules::Game::from_saved(*record)) return game;
    // The record reads but does not make a puzzle. The next autosave removes the player's entry, so
    // the file as it is now is copied aside first: nothing the player had is lost unseen.
    auto held = save::lock(keeper.path());
    if (auto bytes = save::read_bytes(keeper.path())) {
        auto copy = save::keep_bad_copy(keeper.path(), *bytes);
        if (copy)
            log::warn(LOG_TARGET, "sudoku: {}'s kept puzzle does not restore; the file was copied to {}",
                      slot.debug(), copy->string());
        else
            log::warn(LOG_TARGET, "sudoku: {}'s kept puzzle does not restore; no copy: {}", slot.debug(),
                      copy.error().message);
    }
    return std::nullopt;
}

void autosave(World& w) {
    const bool lost = keep::lost_foreground(w);
    auto* keeper = w.try_resource_mut<Keeper>();
    const Play& play = w.resource<Play>();
    if (!keeper || !play.owner) return;
    keeper->stage(*play.owner, record_of(play, play.seconds_at(now_of(w))));
    if (lost)
        keeper->flush_unless();
    else
        keeper->flush_unless(may_wait);
}

} // namespace games::sudoku

template class keep::Keeper<games::sudoku::rules::Saved>;
