// The who's-playing row on the picker: who is signed in, the button to the
// sign-in screen, the claim prompt for scores played while nobody was signed
// in, and the notes on what waits to be sent. Rebuilt whole whenever the
// family status revision differs from the one the row shows.
#include "app/family/family.hpp"
#include "app/family/screens.hpp"
#include "app/shell/focus.hpp"
#include "app/shell/picker.hpp"
#include "app/ui/ui.hpp"
#include "engine/log.hpp"

#include <fmt/format.h>
#include <numeric>
#include <vector>

namespace family {

using namespace engine;
using shell::Fonts;
using FontHandle = engine::Handle<engine::Font>;

// Builds the row from a single Status snapshot. rebuild_who_row compares the snapshot's revision
// with the one stamped on the row, saves the keyboard focus, clears the old children and spawns
// new ones. The same snapshot feeds the claim prompt and the notes, so the counts and names in one
// rebuild agree. Buttons pass through spawn_row_button to spawn_button, which attaches the
// FocusTag that identifies a button after its entity is gone. Presses run later against the World:
// one path changes the screen state, the other goes through answer_unclaimed to the family handle.
EntityCommands spawn_button(Commands& c, Entity parent, const Fonts& fonts, FontHandle icons,
                            const FamilyButton& button, std::function<void(World&)> action) {
    auto b = ui::button(c, parent,
                        {.style = button.look,
                         .label = button.label,
                         .font = fonts.bold,
                         .icon = button.icon,
                         .icon_font = icons,
                         .focusable = button.tag.has_value(),
                         .node = button.node,
                         .name = button.name},
                        std::move(action));
    // Focusable was set from the same optional, so a button that can take focus also carries the
    // tag that rebuild_who_row needs to remember it.
    if (button.tag) b.insert(*button.tag);
    return b;
}

namespace {

constexpr const char* LOG_TARGET = "family";

const char* scores_word(std::size_t n) {
    return n == 1 ? "score" : "scores";
}
const char* players_word(std::size_t n) {
    return n == 1 ? "its player" : "their players";
}

// Adds the per-game counts, so entries of 2 and 3 give 5. The size_t start value matters:
// std::accumulate sums in the type of its initial value, and a plain 0 would sum in int.
std::size_t claimable_total(const Status& s) {
    return std::accumulate(s.claimable.begin(), s.claimable.end(), std::size_t(0),
                           [](std::size_t a, const auto& c) { return a + c.second; });
}

// A button of the row: the marker, Focusable, its tag, the look, an icon and a label.
EntityCommands spawn_row_button(Commands& c, Entity parent, const Fonts& fonts, FontHandle icons,
                                FocusTag tag, ui::ButtonStyle look, const char* icon_cp,
                                std::string_view label, std::function<void(World&)> action,
                                const char* name) {
    // Icon size and corner radius are forced here for a uniform row, overriding what the caller
    // put in the style; padding, text size and colours stay the caller's.
    look.icon_size = 16;
    look.radius = 10;
    Node n = ui::row(6);
    // Keeps the button at full width when space is short, so neighbouring text has to give way
    // instead.
    n.flex_shrink = 0;
    return spawn_button(c, parent, fonts, icons,
                        {.look = look, .icon = icon_cp, .label = label, .node = n, .tag = tag, .name = name},
                        std::move(action));
}

// Serves both "Sign in" and "Switch person"; it only requests the next state and leaves the row
// itself alone.
void open_sign_in(World& w) {
    set_next_state(w, shell::Screen::SignIn);
}

void spawn_claim_button(Commands& c, Entity parent, const Fonts& fonts, FontHandle icons, std::int64_t person,
                        bool yes, std::string_view label) {
    ui::ButtonStyle look = ui::style(ui::Look::Secondary);
    if (yes) {
        look.background = look.border = ui::BRIGHT_GREEN;
        look.ink = ui::BRIGHT_GREEN_INK;
    } else {
        look.ink = ui::MUTED_TEXT;
        look.pad_x = 12;
        look.pad_y = 8;
        look.size = 14;
    }
    // The person is captured by value when the prompt is built, so a press answers for the person
    // named in the sentence. The family object is looked up only at the press, so no reference to
    // it is kept in the closure.
    spawn_row_button(
        c, parent, fonts, icons, FocusTag::claim(yes), look, yes ? icon::YES : icon::NOT_MINE, label,
        [person, yes](World& w) { answer_unclaimed(person, yes, w.resource<FamilyLink>().family); },
        "on_claim_button");
}

// Expects a signed-in person and at least one claimable entry; rebuild_who_row checks both before
// calling. The sentence, the pronoun on the button and the explanation all come from the same
// status.
void spawn_claim_prompt(Commands& c, Entity parent, const Fonts& fonts, FontHandle icons, const Status& s) {
    Node n = ui::column(10);
    n.padding = UiRect::all(px(12));
    n.margin = UiRect::ltrb(px(0), px(2), px(0), px(0));
    Entity prompt =
        ui::card(c, parent, std::move(n), {.background = ui::DARK, .border = ui::ACCENT, .radius = 10}).id();
    Node sentence_row;
    sentence_row.column_gap = px(8);
    Entity top = ui::child(c, prompt, std::move(sentence_row)).id();
    ui::text(c, top, icon::CLAIM, icons, 18, ui::ACCENT);
    Entity holder = ui::child(c, top, Node{}).id();
    ui::text(c, holder, claim_sentence(s), fonts.bold, 15, ui::LIGHT_TEXT);

    Node buttons = ui::row(10);
    buttons.justify_content = JustifyContent::SpaceBetween;
    // The two buttons never shrink: in a narrow window "Not mine" goes to a line of its own rather
    // than past the prompt's edge.
    buttons.flex_wrap = FlexWrap::Wrap;
    // Matters only once the buttons have wrapped: it is the gap between the two lines.
    buttons.row_gap = px(8);
    Entity answers = ui::child(c, prompt, std::move(buttons)).id();
    spawn_claim_button(c, answers, fonts, icons, s.person_id, true,
                       fmt::format("Yes, add {} to mine", claim_pronoun(s)));
    spawn_claim_button(c, answers, fonts, icons, s.person_id, false, "Not mine");
    ui::text(c, prompt, claim_explanation(s), fonts.regular, 12, ui::MUTED_TEXT);
}

} // namespace

// An unknown slug is returned unchanged, so a game without an entry here still shows something
// readable. A new game needs its display title added.
std::string game_title(std::string_view slug) {
    if (slug == "dezerodov") return "Dezerodov";
    if (slug == "ravivazuzav") return "Raviva Zuzav";
    return std::string(slug);
}

// Goes by the total of scores, not the number of games: one game with 4 scores gives "them", one
// game with 1 score gives "it".
std::string claim_pronoun(const Status& s) {
    return claimable_total(s) == 1 ? "it" : "them";
}

std::string claim_sentence(const Status& s) {
    std::string counting;
    // A single game is named directly, with the verb matched to its count. Several games get a
    // total and a breakdown: 2 for "dezerodov" and 1 for "ravivazuzav" read "3 scores (2
    // Dezerodov, 1 Raviva Zuzav) were".
    if (s.claimable.size() == 1) {
        const auto& [game, n] = s.claimable.front();
        counting = n == 1 ? fmt::format("1 {} score was", game_title(game))
                          : fmt::format("{} {} scores were", n, game_title(game));
    } else {
        std::vector<std::string> entries;
        for (const auto& [game, n] : s.claimable)
            entries.push_back(fmt::format("{} {}", n, game_title(game)));
        counting = fmt::format("{} scores ({}) were", claimable_total(s), fmt::join(entries, ", "));
    }
    return fmt::format("{} played on this device while nobody was signed in. Add {} to {}'s scores?",
                       counting, claim_pronoun(s), s.name.value_or(""));
}

std::string claim_explanation(const Status& s) {
    std::string p = claim_pronoun(s);
    return fmt::format("Yes sends {} to the family board as {}. Not mine keeps {} on this device for whoever "
                       "played {}.",
                       p, s.name.value_or(""), p, p);
}

// Collects up to three sentences in a fixed order and joins them with spaces; returns nullopt when
// there is neither a sentence nor a send error, and the caller then spawns no notes line.
std::optional<std::string> score_notes(const Status& s, std::string_view host) {
    std::vector<std::string> lines;
    if (s.mine > 0) {
        std::string line = fmt::format("{} {} waiting to send.", s.mine, scores_word(s.mine));
        if (s.send_error)
            line += fmt::format(" {} go when the app can reach {}.", s.mine == 1 ? "It'll" : "They'll", host);
        lines.push_back(std::move(line));
    }
    std::size_t total = claimable_total(s);
    // Leaves out the scores the claim prompt already offers: 5 unclaimed with 3 claimable leaves
    // 2. The comparison comes first because the subtraction is unsigned, and 3 minus 5 would wrap
    // to a huge count.
    std::size_t d = s.unclaimed > total ? s.unclaimed - total : 0;
    if (d > 0) {
        if (!s.name)
            lines.push_back(fmt::format("{} {} waiting for someone to sign in.", d, scores_word(d)));
        else
            lines.push_back(fmt::format("{} {} from nobody signed in waiting for {}.", d, scores_word(d),
                                        players_word(d)));
    }
    // Other players' scores are mentioned only while nobody is signed in.
    if (!s.name && s.others > 0)
        lines.push_back(fmt::format("{} {} waiting for {} to sign in again.", s.others, scores_word(s.others),
                                    players_word(s.others)));
    if (!lines.empty()) return fmt::format("{}", fmt::join(lines, " "));
    // The bare error text appears only when no sentence was produced; with scores of the player's
    // own waiting, the error already shows as the sentence naming the host.
    return s.send_error;
}

void answer_unclaimed(std::int64_t person, bool yes, const Family& family) {
    if (yes) {
        auto claimed = family.handle().claim(person);
        family.send({SyncMsg::Wake{}}); // whatever the claim gave: the thread tries at once
        if (claimed)
            log::info(LOG_TARGET, "family: added {} unclaimed score(s) to person {}", *claimed, person);
        else
            log::warn(LOG_TARGET, "family: claim: {}", claimed.error());
        return;
    }
    // No Wake follows here, unlike the yes branch, because a refusal gives the sending thread
    // nothing new to send.
    family.handle().decline(person);
    log::info(LOG_TARGET, "family: person {} said the unclaimed scores aren't theirs", person);
}

void rebuild_who_row(World& w) {
    auto containers = w.query<shell::WhoRow>().entities();
    // Without exactly one row there is nothing to fill, and the revision stays unstamped, so a row
    // that appears later is still built.
    if (containers.size() != 1) return;
    Entity row = containers.front();
    const FamilyLink& link = w.resource<FamilyLink>();
    const Fonts& fonts = w.resource<Fonts>();
    FontHandle icons = w.resource<ui::IconFont>().font;
    Status s = link.family.handle().status();
    if (w.get<shell::WhoRow>(row)->revision == s.revision) return;
    // Stamped before building, so following calls return early until the status revision changes
    // again.
    w.get_mut<shell::WhoRow>(row)->revision = s.revision;

    // Must run before the children are despawned, because the tag is read from the focused entity.
    // Saving the tag rather than the entity lets the focus be matched to the replacement button;
    // the shown flag is kept with it. Focus on an untagged entity is not saved.
    if (const auto* focus = w.try_resource<shell::KeyFocus>(); focus && focus->entity)
        if (const FocusTag* tag = w.get<FocusTag>(*focus->entity))
            w.resource_mut<Refocus>().saved = std::pair{*tag, focus->shown};

    Commands& c = w.commands();
    // Loops over a copy of the child list, so despawning cannot disturb the iteration.
    for (Entity old : std::vector<Entity>(w.children(row)))
        c.despawn(old);

    ui::text(c, row, "Who's playing?", fonts.regular, 13, ui::MUTED_TEXT);

    Node line = ui::row(10);
    line.justify_content = JustifyContent::SpaceBetween;
    Entity who = ui::child(c, row, std::move(line)).id();
    if (s.name) {
        Entity member = ui::child(c, who, ui::row(8)).id();
        ui::text(c, member, icon::MEMBER, icons, 22, ui::ACCENT);
        ui::text(c, member, *s.name, fonts.bold, 20, ui::LIGHT_TEXT);
    } else {
        Entity holder = ui::child(c, who, Node{}).id();
        ui::text(c, holder,
                 "Nobody yet. You can still play: your scores are kept on this device and go to the family "
                 "board once someone signs in.",
                 fonts.regular, 14, ui::LIGHT_TEXT);
    }
    ui::ButtonStyle look = ui::style(ui::Look::Secondary);
    look.pad_x = 12;
    look.pad_y = 8;
    // With nobody signed in, the button is filled with the accent colour to stand out; once
    // someone is, it falls back to the secondary look.
    if (!s.name) {
        look.background = look.border = ui::ACCENT;
        look.ink = ui::DARK;
    }
    spawn_row_button(c, who, fonts, icons, FocusTag::who(), look, s.name ? icon::SWITCH : icon::SIGN_IN,
                     s.name ? "Switch person" : "Sign in", open_sign_in, "on_who_button");

    if (s.name) {
        // The claim prompt takes precedence over the notice: a notice shows only when nothing is
        // left to claim, and neither shows without a signed-in name.
        if (!s.claimable.empty()) {
            spawn_claim_prompt(c, row, fonts, icons, s);
        } else if (s.notice) {
            Entity notice = ui::child(c, row, ui::row(6)).id();
            ui::text(c, notice, icon::YES, icons, 15, ui::BRIGHT_GREEN);
            ui::text(c, notice, *s.notice, fonts.regular, 13, ui::LIGHT_TEXT);
        }
    }

    // Shown whether or not someone is signed in. The icon follows send_error even when the text
    // itself does not mention the error.
    if (auto notes = score_notes(s, link.host)) {
        Entity line_node = ui::child(c, row, ui::row(6)).id();
        ui::text(c, line_node, s.send_error ? icon::SEND_TROUBLE : icon::NOTES, icons, 15, ui::MUTED_TEXT);
        ui::text(c, line_node, *notes, fonts.regular, 13, ui::MUTED_TEXT);
    }
}

} // namespace family
