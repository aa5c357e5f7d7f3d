// Raviva Zuzav meets the family board here only: whose game the screen shows, and where the score of
// a finished game goes (the slug "ravivazuzav" with the game's detail object).
#include "app/family/family.hpp"
#include "app/games/ravivazuzav/ravivazuzav.hpp"

namespace games::ravivazuzav {

core::save::Slot board_player(const engine::World& w) {
    return family::current_slot(w.try_resource<family::FamilyLink>());
}

std::optional<std::string> board_submit(engine::World& w, std::uint32_t score, nlohmann::json detail) {
    const auto* link = w.try_resource<family::FamilyLink>();
    if (!link) return std::nullopt;
    return family::outcome_text(family::submit_score(link->family, SLUG, score, std::move(detail)));
}

} // namespace games::ravivazuzav
