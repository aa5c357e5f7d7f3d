// Spelling on the wheel and with the keys. The wheel does not use picking: wheel_pointer hit-tests the
// letters itself from the raw mouse and touch state against the laid-out wheel node, and one pointer
// (the mouse or one touch) holds the wheel from a press on a letter until it goes up. keyboard_typing
// types letters, submits, shuffles, asks for hints and handles Escape, leaving Enter and Space to a
// button whose focus ring shows. Then what the player's actions do to the level in play: a spelled
// word goes to the rules and comes back as the word pill's status text, cell flashes, a shake or a
// bonus pulse; the queued actions (shuffle, hint, next level, the level map) are carried out once a
// frame in the order they were queued.
#include "app/games/vavuzizov/vavuzizov.hpp"
#include "engine/log.hpp"

#include <cmath>
#include <fmt/ranges.h>

namespace games::vavuzizov {

using namespace engine;

namespace {

// One pointer step of this frame, in window coordinates. The touch id is filled in only for a
// touch going down; the other kinds concern whichever pointer holds the wheel. Cancel carries no
// usable position.
struct PressEv {
    enum class Kind { Down, Move, Up, Cancel };
    Kind kind = Kind::Down;
    std::optional<std::uint64_t> touch;
    Vec2 at;
};

// The first letter whose hit circle holds the point (relative to the wheel's top-left corner).
std::optional<std::size_t> hit(float m, std::size_t n, Vec2 p) {
    // The radius is just under half of a quarter of the wheel: for a wheel of 200 it is 50 * 0.48
    // = 24. The quarter is rounded down first, so 250 gives 62 * 0.48 = 29.76.
    const float r = std::floor(m * 0.25f) * 0.48f;
    for (std::size_t j = 0; j < n; ++j) {
        Vec2 c = letter_centre(m, j, n);
        float dx = p.x - c.x, dy = p.y - c.y;
        if (std::sqrt(dx * dx + dy * dy) <= r) return j;
    }
    return std::nullopt;
}

} // namespace

// Works in two stages: it gathers this frame's pointer steps from the raw state, then applies them
// in order to the path and the holder. With nothing gathered it returns before taking Play
// mutably.
void wheel_pointer(World& w) {
    auto wheels = w.query<WheelNode, ComputedNode, UiGlobalTransform>().entities();
    if (wheels.empty()) return;
    const auto* node = w.get<ComputedNode>(wheels.front());
    const auto* gt = w.get<UiGlobalTransform>(wheels.front());
    const float s = node->inverse_scale_factor;
    // A wheel without a width has not been laid out yet, so positions can't be related to it. The
    // negated test also catches NaN.
    if (!(node->size.x * s > 0)) return;
    // The node's centre and size are scaled to the units of the cursor. With a factor of 0.5, a
    // centre at 500 and a width of 400 give a left edge of 250 - 100 = 150.
    const Vec2 top_left{gt->center().x * s - node->size.x * s / 2, gt->center().y * s - node->size.y * s / 2};
    const float m = w.resource<Current>().wheel;
    const Touches& touches = w.resource<Touches>();
    const auto& mouse = w.resource<ButtonInput<MouseButton>>();
    const Window& win = w.resource<Window>();
    const Play& seen = w.resource<Play>();

    std::vector<PressEv> list;
    for (const Touch& t : touches.started)
        list.push_back({PressEv::Kind::Down, t.id, Vec2{t.x, t.y}});
    // Only the touch that holds the wheel is followed; other fingers produce nothing but Down
    // steps. It is looked up among the live touches first, then among the ended and the cancelled
    // ones.
    if (seen.holder && seen.holder->touch) {
        const std::uint64_t id = *seen.holder->touch;
        auto in = [id](const std::vector<Touch>& v) -> const Touch* {
            for (const Touch& t : v)
                if (t.id == id) return &t;
            return nullptr;
        };
        if (const Touch* t = touches.find(id))
            list.push_back({PressEv::Kind::Move, std::nullopt, Vec2{t->x, t->y}});
        else if (const Touch* t = in(touches.ended))
            list.push_back({PressEv::Kind::Up, std::nullopt, Vec2{t->x, t->y}});
        else if (in(touches.cancelled))
            list.push_back({PressEv::Kind::Cancel, std::nullopt, Vec2{}});
    }
    const std::optional<Vec2> cursor = win.cursor;
    if (mouse.just_pressed(MouseButton::Left) && cursor)
        list.push_back({PressEv::Kind::Down, std::nullopt, *cursor});
    // The mouse button's state is read rather than its release event, so the hold ends in any
    // frame that finds the button up. Without a cursor position the last known one stands in,
    // turned back into window coordinates.
    if (seen.holder && !seen.holder->touch) {
        Vec2 at =
            cursor ? *cursor
                   : Vec2{top_left.x + seen.holder->last_pointer.x, top_left.y + seen.holder->last_pointer.y};
        list.push_back(
            {mouse.pressed(MouseButton::Left) ? PressEv::Kind::Move : PressEv::Kind::Up, std::nullopt, at});
    }
    if (list.empty()) return;

    const float now = static_cast<float>(w.resource<Time>().elapsed_secs());
    Play& play = w.resource_mut<Play>();
    const std::size_t n = play.wheel.size();
    for (const PressEv& p : list) {
        const Vec2 rel{p.at.x - top_left.x, p.at.y - top_left.y};
        switch (p.kind) {
        case PressEv::Kind::Down: {
            // The first pointer keeps the wheel: a second press is ignored until the holder is
            // gone. A finished level takes no new path.
            if (play.holder || play.done_at || n == 0) break;
            if (auto j = hit(m, n, rel)) {
                // Letters typed earlier are dropped, so a drag starts its word with the pressed
                // letter.
                play.path.indexes.clear();
                play.path.touch(*j);
                play.holder = Holder{p.touch, rel};
            }
            break;
        }
        case PressEv::Kind::Move:
            if (!play.holder) break;
            play.holder->last_pointer = rel;
            // Between letters the path stays as it is; only last_pointer moves, which draw_wheel
            // uses for the loose bar.
            if (auto j = hit(m, n, rel)) play.path.touch(*j);
            break;
        case PressEv::Kind::Up: {
            bool held = play.holder.has_value();
            play.holder.reset();
            if (!held) break;
            // The release point is tested too, because the pointer may have reached a last letter
            // since the previous frame.
            if (auto j = hit(m, n, rel)) play.path.touch(*j);
            submit_word(play, now);
            break;
        }
        case PressEv::Kind::Cancel:
            play.holder.reset();
            play.path.indexes.clear();
            break;
        }
    }
}

// Handles the keys by state: the map first, then Escape, then a finished level, then a held wheel,
// and typing last. Each earlier state returns, so its keys can't also spell letters.
void keyboard_typing(World& w) {
    const auto& keys = w.resource<ButtonInput<KeyCode>>();
    // Combinations with the Super key are left alone, so a shortcut such as Super+H doesn't type
    // or ask for a hint.
    if (keys.any_pressed({KeyCode::SuperLeft, KeyCode::SuperRight})) return;
    if (keys.just_pressed().empty()) return;
    const auto* focus = w.try_resource<shell::KeyFocus>();
    // With a visible focus ring on an entity, Enter and Space belong to that button; taking them
    // here too would act twice on one key press.
    const bool ring = focus && focus->shown && focus->entity;
    const bool submit = keys.any_just_pressed({KeyCode::Enter, KeyCode::NumpadEnter}) && !ring;
    const float now = static_cast<float>(w.resource<Time>().elapsed_secs());
    const Play& seen = w.resource<Play>();
    auto queue = [&](Act a) { w.resource_mut<Intents>().list.push_back(a); };

    if (seen.map_open) {
        if (keys.just_pressed(KeyCode::Escape))
            queue(Act::close_map());
        else if (submit)
            queue(Act::play_level(seen.progress.current));
        return;
    }
    if (keys.just_pressed(KeyCode::Escape)) {
        // With letters on the path Escape only clears them, and a second press leaves for the
        // picker. On a finished level one press is enough.
        if (seen.path.indexes.empty() || seen.done_at) {
            set_next_state(w, shell::Screen::Picker);
        } else {
            Play& play = w.resource_mut<Play>();
            play.path.indexes.clear();
            // The hold goes as well; otherwise letting go of the pointer would still submit a
            // word.
            play.holder.reset();
        }
        return;
    }
    if (seen.done_at) {
        if (submit && now >= *seen.done_at + 0.9f) queue(Act::next_level());
        return;
    }
    // While a pointer is spelling, keys don't mix letters into its path.
    if (seen.holder) return;

    std::vector<KeyCode> pressed = keys.just_pressed();
    for (KeyCode k : pressed) {
        if (k < KeyCode::KeyA || k > KeyCode::KeyZ) continue;
        // The offset from KeyA gives the lower-case letter, KeyC becoming 'c'. This relies on the
        // letter key codes being consecutive and in alphabetical order.
        const char letter = char('a' + (int(k) - int(KeyCode::KeyA)));
        Play& play = w.resource_mut<Play>();
        bool added = play.path.type_letter(play.wheel, letter);
        // H doubles as the hint key only if the wheel has no h at all. With an h that could not be
        // added, perhaps because it is in use, the key does nothing more.
        if (k == KeyCode::KeyH && !added && play.wheel.find('h') == std::string::npos) queue(Act::hint());
    }
    if (keys.just_pressed(KeyCode::Slash)) queue(Act::hint());
    if (keys.any_just_pressed({KeyCode::Backspace, KeyCode::Delete})) {
        if (!w.resource<Play>().path.indexes.empty()) w.resource_mut<Play>().path.indexes.pop_back();
    }
    // Comes after the letters and Backspace, so a letter and Enter arriving in the same frame
    // submit the word with that letter.
    if (submit) submit_word(w.resource_mut<Play>(), now);
    if (keys.just_pressed(KeyCode::Space) && !ring) queue(Act::shuffle());
}

// ---------------------------------------------------------------------------------------------------
// Word submission and the queued actions

using rules::LEVELS;

namespace {

float now_of(const World& w) {
    return static_cast<float>(w.resource<Time>().elapsed_secs());
}

void set_message(Play& play, std::string text, Color colour, float now) {
    play.message = std::move(text);
    play.message_colour = colour;
    play.message_at = now;
}

// Writes the column before the row: two cells read "[(0, 2), (1, 2)]", and an empty list reads
// "[]".
std::string cells_debug(const std::vector<Cell>& cells) {
    std::string out = "[";
    for (std::size_t i = 0; i < cells.size(); ++i)
        out += fmt::format("{}({}, {})", i ? ", " : "", cells[i].column, cells[i].row);
    return out + "]";
}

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

// Shared end of a drag and of typing. The rules judge the word, and the outcome decides the pill's
// text and which effects start; `now` stamps them all, so they run from the same moment.
void submit_word(Play& play, float now) {
    namespace guess = rules::guess;
    std::string word = play.path.word(play.wheel);
    play.path.indexes.clear();
    if (word.size() < 2) return;
    rules::Guess outcome = play.puzzle.submit(word);
    log::info(LOG_TARGET, "vavuzizov: {} -> {}", word, guess_debug(outcome));
    if (std::holds_alternative<guess::TooShort>(outcome)) {
        set_message(play, "Words need 3 letters", ui::MUTED_TEXT, now);
    } else if (std::holds_alternative<guess::NotAWord>(outcome)) {
        set_message(play, fmt::format("{} isn't one of ours", word), MSG_RED, now);
        play.shake = true;
        play.shake_at = now;
    } else if (auto* found = std::get_if<guess::Found>(&outcome)) {
        set_message(play, word, MSG_GREEN, now);
        // Each start lies in the future for k > 0, and expire_effects keeps such a flash until
        // 0.28 s after that start.
        for (std::size_t k = 0; k < found->cells.size(); ++k)
            play.flashes.push_back(Flash{found->cells[k], now + float(k) * 0.06f});
    } else if (auto* again = std::get_if<guess::AlreadyFound>(&outcome)) {
        set_message(play, fmt::format("{} is already in", word), ui::MUTED_TEXT, now);
        if (again->word < play.puzzle.level.words.size()) {
            auto cells = play.puzzle.level.words[again->word].cells();
            for (std::size_t k = 0; k < cells.size(); ++k)
                play.flashes.push_back(Flash{cells[k], now + float(k) * 0.06f * 0.5f});
        }
    } else if (std::holds_alternative<guess::Bonus>(outcome)) {
        set_message(play, fmt::format("{}: bonus word!", word), ui::ACCENT, now);
        play.bonus_count += 1;
        play.bonus_pulse = true;
        play.bonus_at = now;
    } else {
        set_message(play, fmt::format("{}: bonus word, already found", word), ui::MUTED_TEXT, now);
    }
    // Reached for every outcome that the rules gave, after the message and the flashes are in
    // place.
    complete_level(play, now);
}

// Carries out the queue in order, with one `now` for the whole batch. Acts that don't fit the
// present state are skipped silently, so whoever queues them need not check first.
void apply_intents(World& w) {
    if (w.resource<Intents>().list.empty()) return;
    std::vector<Act> acts = std::move(w.resource_mut<Intents>().list);
    w.resource_mut<Intents>().list.clear();
    const float now = now_of(w);
    Play& play = w.resource_mut<Play>();
    for (const Act& act : acts) {
        switch (act.kind) {
        case Act::Kind::Shuffle:
            if (play.done_at || play.map_open) break;
            play.path.indexes.clear();
            rules::shuffle_wheel(play.wheel, play.rng);
            log::info(LOG_TARGET, "vavuzizov: shuffled to {}", play.wheel);
            break;
        case Act::Kind::Hint: {
            if (play.done_at || play.map_open) break;
            play.path.indexes.clear();
            auto hint = play.puzzle.hint();
            // Without a hint to give there is no message and no flash, though the path has already
            // been cleared.
            if (!hint) break;
            log::info(LOG_TARGET, "vavuzizov: hint at ({}, {}), found [{}]", hint->cell.column,
                      hint->cell.row, fmt::join(hint->words, ", "));
            play.flashes.push_back(Flash{hint->cell, now});
            for (std::size_t j = 0; j < hint->cells.size(); ++j)
                play.flashes.push_back(Flash{hint->cells[j], now + 0.15f + float(j) * 0.06f});
            set_message(play, "Here's a letter", ui::ACCENT, now);
            complete_level(play, now);
            break;
        }
        case Act::Kind::NextLevel:
            if (!play.done_at || now < *play.done_at + 0.9f) break;
            // Starts the player's current level rather than the one after this, so finishing a
            // replayed level leads back to where the player had got to.
            start_level(play, play.progress.current);
            break;
        case Act::Kind::OpenMap:
            if (play.map_open) break;
            // An unfinished word and its hold must not outlive the board, or they would still be
            // there when the map closes.
            play.path.indexes.clear();
            play.holder.reset();
            play.map_open = true;
            play.rebuild = true;
            log::info(LOG_TARGET, "vavuzizov: level map");
            break;
        case Act::Kind::CloseMap:
            if (!play.map_open) break;
            play.map_open = false;
            // A scroll still waiting was meant for the map; left set, it would also keep
            // pace_redraw asking for frames.
            play.scroll_pending = false;
            play.rebuild = true;
            log::info(LOG_TARGET, "vavuzizov: back to level {}", play.level + 1);
            break;
        case Act::Kind::PlayLevel: {
            std::size_t i = act.level;
            bool playable = i == play.progress.current || play.progress.finished.contains(i);
            if (!play.map_open || !playable || i >= LEVELS.size()) break;
            play.map_open = false;
            play.scroll_pending = false;
            // Choosing the unfinished level already on the board just returns to it, with its
            // found words kept. Another level, or a finished one, is started anew.
            if (i != play.level || play.done_at) {
                start_level(play, i);
            } else {
                play.rebuild = true;
                log::info(LOG_TARGET, "vavuzizov: back to level {}", i + 1);
            }
            break;
        }
        }
    }
}

} // namespace games::vavuzizov
