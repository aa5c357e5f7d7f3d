// Raviva Zuzav meets the family board here only: whose game the screen shows, and where the score of
// a finished game goes (the slug "ravivazuzav" with the game's detail object).
#include "app/games/ravivazuzav/ravivazuzav.hpp"

// The app's family module may not be part of this build yet; without it nobody is signed in and no
// score can be handed in, as when the app runs without a family board.
#if __has_include("app/family/family.hpp")
#include "app/family/family.hpp"
#define TG_RAVIVAZUZAV_FAMILY 1
#endif

namespace games::ravivazuzav {

#ifdef TG_RAVIVAZUZAV_FAMILY

core::save::Slot board_player(const engine::World& w) {
    return family::current_slot(w.try_resource<family::FamilyLink>());
}

std::optional<std::string> board_submit(engine::World& w, std::uint32_t score, nlohmann::json detail) {
    const auto* link = w.try_resource<family::FamilyLink>();
    if (!link) return std::nullopt;
    return family::outcome_text(family::submit_score(link->family, SLUG, score, std::move(detail)));
}

#else

core::save::Slot board_player(const engine::World&) {
    return core::save::Slot::guest();
}

std::optional<std::string> board_submit(engine::World&, std::uint32_t, nlohmann::json) {
    return std::nullopt;
}

#endif

} // namespace games::ravivazuzav
