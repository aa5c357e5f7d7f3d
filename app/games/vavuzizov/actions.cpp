// What the player's actions do to the level in play: a spelled word goes to the rules and comes back as
// the word pill's status text, cell flashes, a shake or a bonus pulse; the queued actions (shuffle,
// hint, next level, the level map) are carried out once a frame in the order they were queued.
#include "app/games/vavuzizov/vavuzizov.hpp"
#include "engine/log.hpp"

#include <fmt/ranges.h>

namespace games::vavuzizov {

using namespace engine;
using rules::LEVELS;

namespace {

float now_of(const World& w) {
    return static_cast<float>(w.resource<Time>().elapsed_secs());
}

// The stamp starts the message's life: expire_effects clears the text once more than 1.3 s have
// passed. A new message replaces the old one and restarts that time.
void set_message(Play& play, std::string text, Color colour, float now) {
    play.message = std::move(text);
    play.message_colour = colour;
    play.message_at = now;
}

std::string cells_debug(const std::vector<Cell>& cells) {
    std::string out = "[";
    for (std::size_t i = 0; i < cells.size(); ++i)
        out += fmt::format("{}({}, {})", i ? ", " : "", cells[i].column, cells[i].row);
    return out + "]";
}

// Tries the alternatives in turn for the log. BonusAgain is simply what remains, so an alternative
// added to the rules would be logged under that name until it gets a line here.
std::string guess_debug(const rules::Guess& g) {
    namespace guess = rules::guess;
    if (std::holds_alternative<guess::TooShort>(g)) return "TooShort";
    if (std::holds_alternative<guess::NotAWord>(g)) return "NotAWord";
    if (auto* f = std::get_if<guess::Found>(&g))
        return fmt::format("Found {{ words: [{}], cells: {} }}", fmt::join(f->words, ", "),
                           cells_debug(f->cells));
    if (auto* a = std::get_if<guess::AlreadyFound>(&g)) return fmt::format("AlreadyFound({})", a->word);
    if (std::holds_alternative<guess::Bonus>(g)) return "Bonus";
    return "BonusAgain";
}

} // namespace

// Reads the word out of the path and empties the path at once, so the next word starts afresh on
// the early return too.
void submit_word(Play& play, float now) {
    namespace guess = rules::guess;
    std::string word = play.path.word(play.wheel);
    play.path.indexes.clear();
    // An empty path or a lone letter ends here without a message or a log line; two letters still
    // go to the rules.
    if (word.size() < 2) return;
    rules::Guess outcome = play.puzzle.submit(word);
    log::info(LOG, "vavuzizov: {} -> {}", word, guess_debug(outcome));
    if (std::holds_alternative<guess::TooShort>(outcome)) {
        set_message(play, "Words need 3 letters", MUTED, now);
    } else if (std::holds_alternative<guess::NotAWord>(outcome)) {
        set_message(play, fmt::format("{} isn't one of ours", word), MSG_RED, now);
        play.shake = true;
        play.shake_at = now;
    } else if (auto* found = std::get_if<guess::Found>(&outcome)) {
        set_message(play, word, MSG_GREEN, now);
        // The flashes are staggered by 0.06 s, so the last of five cells starts 0.24 s after the
        // first. draw_grid shows a revealed cell as empty until its flash starts, which makes the
        // word appear letter by letter.
        for (std::size_t k = 0; k < found->cells.size(); ++k)
            play.flashes.push_back(Flash{found->cells[k], now + float(k) * 0.06f});
    } else if (auto* again = std::get_if<guess::AlreadyFound>(&outcome)) {
        set_message(play, fmt::format("{} is already in", word), MUTED, now);
        // The word index is checked against the level before use. These flashes run at half the
        // step: the fourth cell starts after 3 * 0.06 * 0.5 = 0.09 s.
        if (again->word < play.puzzle.level.words.size()) {
            auto cells = play.puzzle.level.words[again->word].cells();
            for (std::size_t k = 0; k < cells.size(); ++k)
                play.flashes.push_back(Flash{cells[k], now + float(k) * 0.06f * 0.5f});
        }
    } else if (std::holds_alternative<guess::Bonus>(outcome)) {
        set_message(play, fmt::format("{}: bonus word!", word), GOLD, now);
        play.bonus_count += 1;
        play.bonus_pulse = true;
        play.bonus_at = now;
    } else {
        set_message(play, fmt::format("{}: bonus word, already found", word), MUTED, now);
    }
    complete_level(play, now);
}

void apply_intents(World& w) {
    if (w.resource<Intents>().list.empty()) return;
    // The batch is moved out so the queue is free again before the first act runs. A moved-from
    // vector has no promised contents, hence the explicit clear().
    std::vector<Act> acts = std::move(w.resource_mut<Intents>().list);
    w.resource_mut<Intents>().list.clear();
    const float now = now_of(w);
    Play& play = w.resource_mut<Play>();
    for (const Act& act : acts) {
        switch (act.kind) {
        case Act::Kind::Shuffle:
            // Guards are tested act by act against the state the earlier acts left: a shuffle
            // queued behind OpenMap in the same batch is dropped.
            if (play.done_at || play.map_open) break;
            // The path holds positions in the wheel, not letters, so after a shuffle the same
            // positions would spell something else.
            play.path.indexes.clear();
            rules::shuffle_wheel(play.wheel, play.rng);
            log::info(LOG, "vavuzizov: shuffled to {}", play.wheel);
            break;
        case Act::Kind::Hint: {
            if (play.done_at || play.map_open) break;
            play.path.indexes.clear();
            auto hint = play.puzzle.hint();
            if (!hint) break;
            log::info(LOG, "vavuzizov: hint at ({}, {}), found [{}]", hint->cell.column, hint->cell.row,
                      fmt::join(hint->words, ", "));
            play.flashes.push_back(Flash{hint->cell, now});
            // The hinted cell pops at once; cells of words the hint completed follow from 0.15 s
            // on, so the third of them starts at 0.27 s.
            for (std::size_t j = 0; j < hint->cells.size(); ++j)
                play.flashes.push_back(Flash{hint->cells[j], now + 0.15f + float(j) * 0.06f});
            set_message(play, "Here's a letter", GOLD, now);
            complete_level(play, now);
            break;
        }
        case Act::Kind::NextLevel:
            if (!play.done_at || now < *play.done_at + 0.9f) break;
            start_level(play, play.progress.current);
            break;
        case Act::Kind::OpenMap:
            if (play.map_open) break;
            play.path.indexes.clear();
            play.holder.reset();
            play.map_open = true;
            play.rebuild = true;
            log::info(LOG, "vavuzizov: level map");
            break;
        case Act::Kind::CloseMap:
            if (!play.map_open) break;
            play.map_open = false;
            play.scroll_pending = false;
            play.rebuild = true;
            log::info(LOG, "vavuzizov: back to level {}", play.level + 1);
            break;
        case Act::Kind::PlayLevel: {
            std::size_t i = act.level;
            // A level can be played if it is the current one or was finished before. The bound
            // check also covers a current level past the end of LEVELS.
            bool playable = i == play.progress.current || play.progress.finished.contains(i);
            if (!play.map_open || !playable || i >= LEVELS.size()) break;
            play.map_open = false;
            play.scroll_pending = false;
            if (i != play.level || play.done_at) {
                start_level(play, i);
            } else {
                play.rebuild = true;
                log::info(LOG, "vavuzizov: back to level {}", i + 1);
            }
            break;
        }
        }
    }
}

} // namespace games::vavuzizov
