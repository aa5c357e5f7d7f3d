// Keeps the play screen in step with the level in play: the wheel letters and the path bars, the
// crossword cells with their flash pops, the status row, word pill and level-complete panel, the end of
// short-lived effects, and a redraw request in every frame in which something moves. Every component is
// written only when its value differs, so an idle screen changes nothing.
#include "app/games/vavuzizov/vavuzizov.hpp"

#include <cmath>

namespace games::vavuzizov {

using namespace engine;
using rules::LEVELS;

namespace {

float now_of(const World& w) {
    return static_cast<float>(w.resource<Time>().elapsed_secs());
}

char upper(char c) {
    return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
}

// Compares the text first, so an unchanged string doesn't cost the building of a new Text
// component. An entity without a Text is given one.
void set_text(World& w, Entity e, const std::string& text) {
    const Text* t = w.get<Text>(e);
    if (!t || t->text != text) w.set_if_neq(e, Text{text});
}

void set_text_colour(World& w, Entity e, Color c) {
    w.set_if_neq(e, TextColor{c});
}

void set_background(World& w, Entity e, Color c) {
    w.set_if_neq(e, BackgroundColor{c});
}

const char* bonus_words(std::size_t n) {
    return n == 1 ? "bonus word" : "bonus words";
}

} // namespace

// Drops effects whose time is up. It first looks through a read-only reference and takes the
// mutable one only if something has expired, so a quiet frame leaves Play untouched.
void expire_effects(World& w) {
    const float now = now_of(w);
    const Play& seen = w.resource<Play>();
    bool flashes = false;
    // A flash ends 0.28 s after its own start, not after it was queued. One that starts 0.24 s
    // from now therefore stays in the list for 0.52 s.
    for (const Flash& f : seen.flashes)
        if (!(now < f.start + 0.28f)) flashes = true;
    const bool message = seen.message && now > seen.message_at + 1.3f;
    const bool shake = seen.shake && now > seen.shake_at + 0.35f;
    const bool pulse = seen.bonus_pulse && now > seen.bonus_at + 0.28f;
    if (!flashes && !message && !shake && !pulse) return;
    Play& play = w.resource_mut<Play>();
    if (flashes) std::erase_if(play.flashes, [now](const Flash& f) { return !(now < f.start + 0.28f); });
    if (message) play.message.reset();
    if (shake) play.shake = false;
    if (pulse) play.bonus_pulse = false;
}

// Works out the look of each cell view afresh from the puzzle and the flash list; nothing is
// remembered from the last frame, so a changed puzzle needs no extra bookkeeping here.
void draw_grid(World& w) {
    const float now = now_of(w);
    const Play& play = w.resource<Play>();
    const Puzzle& p = play.puzzle;
    for (auto [e, cv] : w.query<CellView>()) {
        const Cell cell{cv.x, cv.y};
        std::optional<float> start;
        // There is no break, so the last matching entry wins: where a cell has several flashes,
        // the one queued latest sets its timing.
        for (const Flash& f : play.flashes)
            if (f.cell == cell) start = f.start;
        enum class St { Blank, Revealed, Hinted, Empty } st = St::Blank;
        std::optional<char> letter;
        // The bounds are tested before the grid is read, because a view may lie outside the
        // current puzzle. Such a view, like a cell without a letter, stays Blank.
        if (cv.x < p.width && cv.y < p.height && p.grid.at(cell)) {
            letter = *p.grid.at(cell);
            const std::size_t i = p.index(cell);
            // Revealed outranks hinted, so a hinted cell changes to the filled look once its word
            // is found.
            st = p.revealed[i] ? St::Revealed : p.hinted[i] ? St::Hinted : St::Empty;
        }
        // The rules reveal a found word in one go; holding the cell back until its flash starts is
        // what spreads the letters out in time.
        if (st == St::Revealed && start && now < *start) st = St::Empty;
        Color bg = ui::PANEL, border = ui::PANEL_EDGE, ink = ui::DARK;
        bool shown = false;
        if (st == St::Revealed) {
            bg = ui::ACCENT;
            border = ui::ACCENT;
            ink = ui::DARK;
            shown = true;
        } else if (st == St::Hinted) {
            border = ui::ACCENT;
            ink = ui::ACCENT;
            shown = true;
        }
        set_background(w, e, bg);
        w.set_if_neq(e, BorderColor::all(border));
        float scale = 1.0f;
        // Half a sine wave over 0.28 s: the scale is 1 at the start, 1.22 after 0.14 s and back to
        // about 1 at the end. Outside that span it is reset to exactly 1.
        if (start && *start <= now && now < *start + 0.28f)
            scale = 1.0f + 0.22f * std::sin((now - *start) / 0.28f * 3.1415927f);
        const UiTransform* tr = w.get<UiTransform>(e);
        if (!tr || tr->scale.x != scale) {
            // Starts from the present transform so that only the scale changes and any rotation or
            // translation is kept.
            UiTransform next = tr ? *tr : UiTransform{};
            next.scale = Vec2{scale, scale};
            w.set_if_neq(e, next);
        }
        const std::string text = shown && letter ? std::string(1, upper(*letter)) : std::string();
        // The child list is copied first, so the loop doesn't depend on the live list while
        // components are being written.
        for (Entity child : std::vector<Entity>(w.children(e))) {
            if (!w.has<CellLetter>(child)) continue;
            set_text(w, child, text);
            set_text_colour(w, child, ink);
        }
    }
}

// Colours the discs on the path, then lays the pool of Segment nodes along it: one bar for each
// pair of neighbouring path points, plus a loose one to the pointer while the wheel is held.
void draw_wheel(World& w) {
    const Play& play = w.resource<Play>();
    const float m = w.resource<Current>().wheel;
    const std::size_t n = play.wheel.size();
    auto in_path = [&](std::size_t i) {
        return std::find(play.path.indexes.begin(), play.path.indexes.end(), i) != play.path.indexes.end();
    };
    for (auto [e, lv] : w.query<LetterView>()) {
        if (lv.index >= n) continue; // a stale disc of the previous level, until the rebuild
        const bool selected = in_path(lv.index);
        set_background(w, e, selected ? ui::ACCENT : ui::CLEAR);
        const std::string letter(1, upper(play.wheel[lv.index]));
        for (Entity child : std::vector<Entity>(w.children(e))) {
            if (!w.has<Text>(child)) continue;
            set_text(w, child, letter);
            set_text_colour(w, child, selected ? ui::DARK : ui::LIGHT_TEXT);
        }
    }

    // Path points and the bars between them.
    std::vector<Vec2> points;
    // Positions beyond the wheel are skipped, which keeps letter_centre from being asked for a
    // letter that isn't there.
    for (std::size_t p : play.path.indexes) {
        if (n == 0 || p >= n) continue;
        Vec2 c = letter_centre(m, p, n);
        points.push_back(Vec2{c.x - 2, c.y - 2});
    }
    std::vector<std::pair<Vec2, Vec2>> bars;
    for (std::size_t k = 0; k + 1 < points.size(); ++k)
        bars.emplace_back(points[k], points[k + 1]);
    // last_pointer is relative to the wheel's top-left corner, like the letter centres, so both
    // take the same shift of 2. A typed path has no holder and gets no loose bar.
    if (play.holder && !points.empty()) {
        Vec2 a = points.back();
        Vec2 b{play.holder->last_pointer.x - 2, play.holder->last_pointer.y - 2};
        float len = std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y));
        // The loose bar appears only at some distance from the last letter. For a wheel of 200
        // that is 50 * 0.5 = 25, just outside the hit radius of 24 that input.cpp uses.
        if (len > std::floor(m * 0.25f) * 0.5f) bars.emplace_back(a, b);
    }
    // Segments beyond the number of bars are hidden, and bars beyond the number of segments are
    // not drawn.
    for (auto [e, seg, node] : w.query<Segment, Node>()) {
        Node next = node;
        if (seg.index < bars.size()) {
            auto [a, b] = bars[seg.index];
            const float len = std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y));
            next.display = Display::Flex;
            next.width = px(len);
            // Left and top put the unrotated bar's middle on the midpoint; the rotation then turns
            // it into line. From (10, 10) to (40, 50) the length is 50, left is 0, top is 25.5 and
            // the angle about 0.93 radians.
            next.left = px((a.x + b.x) / 2 - len / 2);
            next.top = px((a.y + b.y) / 2 - 4.5f);
            w.set_if_neq(e, next);
            const UiTransform* tr = w.get<UiTransform>(e);
            UiTransform t = tr ? *tr : UiTransform{};
            t.rotation = std::atan2(b.y - a.y, b.x - a.x);
            w.set_if_neq(e, t);
        } else if (node.display != Display::None) {
            next.display = Display::None;
            w.set_if_neq(e, next);
        }
    }
}

// Derives the texts, the pill's shake and the panel's visibility from Play. Texts are rebuilt each
// time, but reach the components only through the comparing setters.
void update_hud(World& w) {
    const float now = now_of(w);
    const Play& play = w.resource<Play>();
    const std::size_t n = LEVELS.size();
    const std::string word = play.path.word(play.wheel);
    const std::size_t words = play.puzzle.found.size();
    std::size_t found = 0;
    for (bool f : play.puzzle.found)
        found += f ? 1 : 0;
    const std::size_t bonus_here = play.puzzle.bonus_found.size();
    // The time is tested as well as the flag, so the highlight ends on time even if expire_effects
    // has not yet cleared the flag.
    const bool pulsing = play.bonus_pulse && now - play.bonus_at < 0.28f;

    for (auto [e, kind] : w.query<Txt>()) {
        std::string text;
        Color colour = ui::LIGHT_TEXT;
        std::optional<float> size;
        switch (kind) {
        case Txt::Level:
            text = fmt::format("Level {}", play.level + 1);
            break;
        case Txt::Words:
            text = fmt::format("{} of {} words", found, words);
            colour = ui::MUTED_TEXT;
            break;
        case Txt::Bonus:
            text = fmt::format("{} {}", play.bonus_count, bonus_words(play.bonus_count));
            colour = pulsing ? ui::ACCENT : ui::LIGHT_TEXT;
            break;
        case Txt::Pill:
            // The order is the priority: letters being spelled hide a message, a message hides the
            // prompt, and a finished level shows no prompt at all. The size stays as it was in
            // that last case.
            if (!word.empty()) {
                text = word;
                size = 28.0f;
            } else if (play.message) {
                text = *play.message;
                colour = play.message_colour;
                size = 20.0f;
            } else if (play.done_at) {
                text.clear();
            } else {
                text = "Drag across the letters, or type them";
                colour = ui::MUTED_TEXT;
                size = 15.0f;
            }
            break;
        case Txt::DoneTitle:
            text = fmt::format("Level {} complete!", play.level + 1);
            break;
        case Txt::DoneNote:
            text = fmt::format("You found all {} words", words);
            if (bonus_here > 0) text += fmt::format(" and {} {}", bonus_here, bonus_words(bonus_here));
            text += ".";
            if (!play.again) {
                // The closing line needs both: all levels finished and the last one on the board.
                // Finishing the last open gap at an earlier level doesn't show it.
                if (n > 0 && play.progress.finished_count(n) == n && play.level + 1 == n)
                    text += fmt::format("\nThat's all {} levels!", n);
            } else {
                text += fmt::format("\nYou'd finished it before, so you're still on level {}.",
                                    play.progress.current + 1);
            }
            colour = ui::MUTED_TEXT;
            break;
        case Txt::NextLabel:
            // "Next level" is used only when the current level directly follows this one. After a
            // replay with current at 4, the label reads "Back to level 5", since levels count from
            // 0 inside and from 1 on screen.
            if (!play.again && play.progress.current == play.level + 1)
                text = "Next level";
            else
                text = fmt::format("Back to level {}", play.progress.current + 1);
            colour = ui::GREEN_INK;
            break;
        }
        set_text(w, e, text);
        set_text_colour(w, e, colour);
        if (size) {
            const TextFont* f = w.get<TextFont>(e);
            if (f && f->size != *size) {
                TextFont next = *f;
                next.size = *size;
                w.set_if_neq(e, next);
            }
        }
    }

    for (Entity e : w.query<WordPill>().without<Panel>().entities()) {
        set_background(w, e, word.empty() ? ui::CLEAR : ui::PANEL);
        float x = 0.0f;
        if (play.shake) {
            const float t = now - play.shake_at;
            if (t < 0.35f) {
                const float u = t / 0.35f;
                // A swing that dies out: u runs from 0 to 1 while the factor 1 - u shrinks it to
                // nothing. At u = 0.05 the pill is about 7.6 to the side; once the time is up x is
                // 0 and the pill is back in place.
                x = (1.0f - u) * std::sin(30.0f * u) * 8.0f;
            }
        }
        const UiTransform* tr = w.get<UiTransform>(e);
        if (!tr || tr->translation.x != x || tr->translation.y != 0.0f) {
            UiTransform next = tr ? *tr : UiTransform{};
            next.translation = Vec2{x, 0.0f};
            w.set_if_neq(e, next);
        }
    }

    // The panel waits 0.9 s after completion. NextLevel and the Enter key test the same delay, so
    // keep the three in step.
    const bool shown = play.done_at && now >= *play.done_at + 0.9f;
    for (Entity e : w.query<Panel>().entities())
        w.set_if_neq(e, shown ? Visibility::Inherited : Visibility::Hidden);
}

void pace_redraw(World& w) {
    const float now = now_of(w);
    const Play& p = w.resource<Play>();
    // Asks for another frame while anything is moving or waiting. The extra 0.1 s after the
    // panel's delay makes room for a frame in which the panel is already due; without it the
    // requests could stop just before it shows.
    const bool busy = p.holder || !p.flashes.empty() || p.message || p.shake || p.bonus_pulse || p.rebuild ||
                      !p.unsaved.empty() || p.scroll_pending ||
                      (p.done_at && now < (*p.done_at + 0.9f) + 0.1f);
    if (busy) w.send(RequestRedraw{});
}

} // namespace games::vavuzizov
