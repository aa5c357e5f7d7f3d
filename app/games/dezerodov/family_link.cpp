// Where Dezerodov meets the family board: whose game is shown, and the hand-in of a finished game's
// score. Without the family board in the app nobody counts as signed in and no score is handed in.
#include "app/games/dezerodov/dezerodov.hpp"

namespace games::dezerodov {

Slot player_now(const engine::World&) {
    return Slot::guest();
}

std::optional<family::SubmitOutcome> hand_in(engine::World&, std::uint32_t, nlohmann::json) {
    return std::nullopt;
}

std::string outcome_sentence(const family::SubmitOutcome&) {
    return {};
}

} // namespace games::dezerodov
