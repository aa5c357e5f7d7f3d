// What a Roduze Dizuz player keeps between runs: the coin wallet, the best score,
// the number of finished runs, three upgrades of five levels and the marble
// styles. Every change is a Change that is either carried out whole or refused
// without touching anything.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace core::roduzedizuz::progress {

enum class Upgrade : std::uint8_t { Push, CoinValue, TopSpeed };

inline constexpr std::array<Upgrade, 3> UPGRADES{Upgrade::Push, Upgrade::CoinValue, Upgrade::TopSpeed};
inline constexpr std::uint8_t TOP_LEVEL = 5;
// The price of the next level by the current level (all five cost 3850).
inline constexpr std::array<std::uint64_t, 5> UPGRADE_PRICES{100, 250, 500, 1000, 2000};

// The key in the progress file: "push", "coinValue", "topSpeed".
std::string_view upgrade_key(Upgrade u);
// What the panels show: "Push", "Coin value", "Top speed".
std::string_view upgrade_label(Upgrade u);

struct Style {
    std::string_view key;
    std::string_view name;
    std::uint64_t price = 0;
};

// "glass" is owned by everyone and is never listed among the owned styles.
inline constexpr std::array<Style, 4> STYLES{{
    {"glass", "Clear glass", 0},
    {"ember", "Ember", 300},
    {"lagoon", "Lagoon", 300},
    {"starry", "Starry night", 800},
}};

// The STYLES row of a key (exact, case-sensitive), or nullptr.
const Style* find_style(std::string_view key);

// A finished run earned `coins` wallet coins and scored `points`.
struct RunOver {
    std::uint64_t coins = 0;
    std::uint64_t points = 0;
    bool operator==(const RunOver&) const = default;
};
struct BuyUpgrade {
    Upgrade upgrade = Upgrade::Push;
    bool operator==(const BuyUpgrade&) const = default;
};
// Buy a style and select it.
struct BuyStyle {
    std::string key;
    bool operator==(const BuyStyle&) const = default;
};
// Select a style already owned.
struct PickStyle {
    std::string key;
    bool operator==(const PickStyle&) const = default;
};
using Change = std::variant<RunOver, BuyUpgrade, BuyStyle, PickStyle>;

struct RunRecorded {
    bool new_best = false; // the points are strictly above the previous best
    std::uint64_t previous_best = 0;
    bool operator==(const RunRecorded&) const = default;
};
struct UpgradeBought {
    std::uint8_t level = 0; // the upgrade's new level
    bool operator==(const UpgradeBought&) const = default;
};
struct StyleSet {
    bool operator==(const StyleSet&) const = default;
};
using ChangeOutcome = std::variant<RunRecorded, UpgradeBought, StyleSet>;

enum class ChangeError : std::uint8_t { NotEnoughCoins, TopLevel, AlreadyOwned, NotOwned, UnknownStyle };

// The members of a player's object that Progress reads; every other one goes to `extra`.
inline constexpr std::array<std::string_view, 6> MEMBERS{"coins",    "best",   "runs",
                                                         "upgrades", "styles", "style"};

// One player's progress. `upgrades` holds the levels of upgrades bought at
// least once (and any other keys a file brought, kept as they are); `styles`
// the owned keys in the order bought; `extra` every member of the player's
// object that is none of the six known ones, written back unchanged.
// Counters saturate instead of wrapping.
struct Progress {
    std::uint64_t coins = 0;
    std::uint64_t best = 0;
    std::uint32_t runs = 0;
    std::map<std::string, std::uint8_t> upgrades;
    std::vector<std::string> styles;
    std::string style = "glass";
    std::map<std::string, nlohmann::json> extra;

    bool operator==(const Progress&) const = default;

    // Carries the change out whole, or refuses it and changes nothing.
    std::expected<ChangeOutcome, ChangeError> apply(const Change& change);

    // The stored level of an upgrade, at most 5; 0 when never bought.
    std::uint8_t level(Upgrade u) const;
    // push | coin value << 8 | top speed << 16, as Glide takes them.
    std::uint32_t levels() const;
    // Whether the player owns a style: "glass" always, any other key once bought.
    bool owns(std::string_view key) const;
    // The style to draw the marble with: the selected one when it is owned,
    // "Clear glass" otherwise.
    const Style& chosen() const;

    // The player's object as a generic JSON value (members sorted by key).
    nlohmann::json to_json() const;
    // Reads a player's object: known members must have their kind, missing ones
    // take their defaults, unknown ones go to `extra`. Nothing when refused.
    static std::optional<Progress> from_json(const nlohmann::json& value);
};

} // namespace core::roduzedizuz::progress
