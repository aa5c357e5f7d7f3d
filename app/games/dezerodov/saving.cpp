// Dezerodov's saving: the record a game hands to its keeper, and the hand-over itself, on every frame
// and when the screen is left. The keeper writes a player's record only when it changed.
#include "app/games/dezerodov/dezerodov.hpp"
#include "app/keep/document.hpp"

namespace games::dezerodov {

using namespace engine;

std::optional<rules::Saved> record_of(const Play& play) {
    if (play.outcome || play.stage == OverStage::Ended) return std::nullopt;
    return play.state.to_saved();
}

// Hands the player's current record to the keeper, which writes it only when it changed.
void keep_game(World& w) {
    auto* keeper = w.try_resource_mut<Keeper>();
    const auto& play = w.resource<Play>();
    if (!keeper || !play.player) return;
    keeper->stage(*play.player, record_of(play));
    keeper->flush_unless();
}

void autosave(World& w) {
    keep_game(w);
}

} // namespace games::dezerodov

template class keep::Keeper<games::dezerodov::rules::Saved>;
