// Raviva Zuzav's saving: the record of an unfinished game and its hand-over to the keep store, every
// frame with the hold-back (a frame in which only the falling piece moved waits), at once when the game
// pauses or the window loses the foreground, and when the screen is left.
#include "app/games/ravivazuzav/ravivazuzav.hpp"
#include "app/keep/document.hpp"

namespace games::ravivazuzav {

using namespace engine;

std::optional<rules::Saved> game_record(const rules::Stack& stack) {
    if (stack.over || stack.pieces == 0) return std::nullopt;
    return stack.to_saved();
}

bool may_wait(const rules::Saved& last, const rules::Saved& staged) {
    return last.pieces == staged.pieces && last.hold == staged.hold;
}

void leave_game(World& w) {
    auto* keeper = w.try_resource_mut<Keeper>();
    const auto& whose = w.resource<Whose>();
    if (!keeper || !whose.slot) return;
    keeper->stage(*whose.slot, game_record(w.resource<Play>().stack));
    keeper->flush_unless();
}

void autosave(World& w) {
    // Read every frame, so no old message counts later.
    bool lost = keep::lost_foreground(w);
    auto* keeper = w.try_resource_mut<Keeper>();
    const auto& whose = w.resource<Whose>();
    if (!keeper || !whose.slot) return;
    const Play& play = w.resource<Play>();
    keeper->stage(*whose.slot, game_record(play.stack));
    if (lost || play.paused)
        keeper->flush_unless();
    else
        keeper->flush_unless(may_wait);
}

} // namespace games::ravivazuzav

template class keep::Keeper<games::ravivazuzav::rules::Saved>;
