// The progress changes and the JSON form of one player's progress.
#include "core/roduzedizuz/progress.hpp"

#include "core/save/fields.hpp"
#include "core/save/json.hpp"

#include <algorithm>
#include <limits>

namespace core::roduzedizuz::progress {

namespace {

using nlohmann::json;

// Applies purchases, style picks and finished runs to one player's progress, and converts that
// progress to and from JSON. apply tests every reason for refusal before its first assignment,
// which is what keeps a refused change from leaving half its effect. Both apply and level look
// upgrades up under the text from upgrade_key, so a bought level is found again under the same
// key. from_json keeps levels and style keys as the file gave them, and level, owns and chosen
// cope with out-of-range or unknown values when they are read.
template <typename T> T saturating_add(T a, T b) {
    // Tests against max - b because a + b would already have wrapped by the time it could be
    // compared. With 32 bits, 4294967295 + 1 stays 4294967295.
    return a > std::numeric_limits<T>::max() - b ? std::numeric_limits<T>::max() : a + b;
}

} // namespace

std::string_view upgrade_key(Upgrade u) {
    switch (u) {
    case Upgrade::Push:
        return "push";
    case Upgrade::CoinValue:
        return "coinValue";
    case Upgrade::TopSpeed:
        return "topSpeed";
    }
    // Reached only by a value outside the three enumerators, which then shares the level stored
    // for Push.
    return "push";
}

std::string_view upgrade_label(Upgrade u) {
    switch (u) {
    case Upgrade::Push:
        return "Push";
    case Upgrade::CoinValue:
        return "Coin value";
    case Upgrade::TopSpeed:
        return "Top speed";
    }
    return "Push";
}

const Style* find_style(std::string_view key) {
    // Iterates by reference so that the returned pointer refers to the STYLES element itself, not
    // to a loop copy that would be gone on return.
    for (const Style& s : STYLES)
        if (s.key == key) return &s;
    return nullptr;
}

std::expected<ChangeOutcome, ChangeError> Progress::apply(const Change& change) {
    if (const auto* run = std::get_if<RunOver>(&change)) {
        // The type is spelled out because the literal 1 is an int and would clash with runs in
        // template deduction.
        runs = saturating_add<std::uint32_t>(runs, 1);
        coins = saturating_add(coins, run->coins);
        // Taken before best is overwritten. With a best of 500, a run of 500 is no new best, while
        // 620 is one and reports 500 as the previous.
        const std::uint64_t previous_best = best;
        best = std::max(best, run->points);
        return RunRecorded{run->points > previous_best, previous_best};
    }
    if (const auto* buy = std::get_if<BuyUpgrade>(&change)) {
        const std::string key(upgrade_key(buy->upgrade));
        auto it = upgrades.find(key);
        // The stored level, not clamped: an edited 7 is at the top as well.
        const std::uint8_t level = it == upgrades.end() ? 0 : it->second;
        // Also keeps the index into the five prices in range: level 4 reads the last one, 2000.
        if (level >= TOP_LEVEL) return std::unexpected(ChangeError::TopLevel);
        const std::uint64_t price = UPGRADE_PRICES[level];
        // The balance is unsigned, so this test must come before the subtraction. At level 2 with
        // 600 coins the price is 500, leaving 100 coins and level 3.
        if (coins < price) return std::unexpected(ChangeError::NotEnoughCoins);
        coins -= price;
        upgrades[key] = static_cast<std::uint8_t>(level + 1);
        return UpgradeBought{static_cast<std::uint8_t>(level + 1)};
    }
    if (const auto* buy = std::get_if<BuyStyle>(&change)) {
        const Style* s = find_style(buy->key);
        if (!s) return std::unexpected(ChangeError::UnknownStyle);
        // Asked before the price, so a second purchase reports AlreadyOwned even when the wallet
        // is short. It also stops "glass" from ever being bought into styles.
        if (owns(buy->key)) return std::unexpected(ChangeError::AlreadyOwned);
        if (coins < s->price) return std::unexpected(ChangeError::NotEnoughCoins);
        coins -= s->price;
        styles.push_back(buy->key);
        style = buy->key;
        return StyleSet{};
    }
    // The other three alternatives have returned by now. A new alternative in Change needs its own
    // branch above, or std::get throws here.
    const auto& pick = std::get<PickStyle>(change);
    if (!find_style(pick.key)) return std::unexpected(ChangeError::UnknownStyle);
    if (!owns(pick.key)) return std::unexpected(ChangeError::NotOwned);
    style = pick.key;
    return StyleSet{};
}

std::uint8_t Progress::level(Upgrade u) const {
    auto it = upgrades.find(std::string(upgrade_key(u)));
    // Clamped here though not in apply: a stored 7 counts as 5 for play but stays 7 in the map.
    return it == upgrades.end() ? 0 : std::min(it->second, TOP_LEVEL);
}

std::uint32_t Progress::levels() const {
    // Each level gets its own byte, the layout Run::set_levels unpacks. Levels 2, 3 and 5 give 2 +
    // 768 + 327680 = 328450.
    return static_cast<std::uint32_t>(level(Upgrade::Push)) |
           static_cast<std::uint32_t>(level(Upgrade::CoinValue)) << 8 |
           static_cast<std::uint32_t>(level(Upgrade::TopSpeed)) << 16;
}

bool Progress::owns(std::string_view key) const {
    return key == "glass" || std::find(styles.begin(), styles.end(), key) != styles.end();
}

const Style& Progress::chosen() const {
    const Style* s = find_style(style);
    // The selected key may come straight from a file, so it must both exist in STYLES and be
    // owned; otherwise the first row, "glass", is used.
    if (s && owns(style)) return *s;
    return STYLES[0];
}

json Progress::to_json() const {
    // Extra members go in first, so a known member written below wins if the names ever coincide.
    json j = json::object();
    for (const auto& [name, value] : extra)
        j[name] = value;
    j["coins"] = coins;
    j["best"] = best;
    j["runs"] = runs;
    json ups = json::object();
    for (const auto& [key, lv] : upgrades)
        ups[key] = lv;
    j["upgrades"] = std::move(ups);
    j["styles"] = styles;
    j["style"] = style;
    return j;
}

std::optional<Progress> Progress::from_json(const json& value) {
    const save::Fields f(value);
    if (!f.is_object()) return std::nullopt;
    Progress p;
    // Each known member may be missing (its default stays) but not of another type.
    if (!f.read_optional("coins", p.coins) || !f.read_optional("best", p.best) ||
        !f.read_optional("runs", p.runs) || !f.read_optional("style", p.style))
        return std::nullopt;
    if (const json* ups = f.find("upgrades")) {
        if (!ups->is_object()) return std::nullopt;
        for (const auto& [key, lv] : ups->items()) {
            // One bad level refuses the whole player, not just that upgrade. The key is not
            // checked against the known upgrades.
            auto n = save::json_integer<std::uint8_t>(lv);
            if (!n) return std::nullopt;
            p.upgrades[key] = *n;
        }
    }
    if (const json* owned = f.find("styles")) {
        if (!owned->is_array()) return std::nullopt;
        for (const json& s : *owned) {
            if (!s.is_string()) return std::nullopt;
            p.styles.push_back(s.get<std::string>());
        }
    }
    // MEMBERS has to name everything read above; a member left out of it would be stored a second
    // time in extra.
    for (const auto& [name, v] : value.items())
        if (std::ranges::find(MEMBERS, name) == MEMBERS.end()) p.extra[name] = v;
    return p;
}

} // namespace core::roduzedizuz::progress
