// Test support of the family board.
#include "support.hpp"

namespace family_test {

// Only the call limit can be chosen; the connect limit stays at 2000 ms, below the default call
// limit of 3000.
family::HubSettings test_settings(std::chrono::milliseconds call_limit) {
    family::HubSettings s;
    s.trust_file = trusted_tls().cert.string();
    s.call_limit = call_limit;
    s.connect_limit = std::chrono::milliseconds(2000);
    return s;
}

// Fields not set here, such as not_mine and last_try, keep the defaults of PendingScore.
family::PendingScore score(std::string id, std::int64_t person, std::optional<std::int64_t> played_at,
                           std::uint32_t tries, std::string game, std::uint32_t points) {
    family::PendingScore s;
    s.id = std::move(id);
    s.person_id = person;
    s.game = std::move(game);
    s.score = points;
    s.played_at = played_at;
    s.tries = tries;
    return s;
}

} // namespace family_test
