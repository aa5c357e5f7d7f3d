// Where Dezerodov meets the family board: whose game is shown, and the hand-in of a finished game's
// score. Without the family board in the app nobody counts as signed in and no score is handed in.
#include "app/family/family.hpp"
#include "app/games/dezerodov/dezerodov.hpp"

namespace games::dezerodov {

Slot player_now(const engine::World& w) { return family::current_slot(w); }

std::optional<family::SubmitOutcome> hand_in(engine::World& w, std::uint32_t score, nlohmann::json detail) {
    const family::FamilyLink* link = w.try_resource<family::FamilyLink>();
    if (!link) return std::nullopt;
    return family::submit_score(link->family, "dezerodov", score, std::move(detail));
}

std::string outcome_sentence(const family::SubmitOutcome& outcome) { return family::outcome_text(outcome); }

} // namespace games::dezerodov
