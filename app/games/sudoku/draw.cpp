// Sudoku's per-frame drawing: cell backgrounds, digits and pencil marks; the number pad with its
// digits-left counts and the tool highlights; the status texts. Every write compares first, so a
// frame that shows nothing new changes no component.
#include "app/games/sudoku/sudoku.hpp"
#include "app/ui/ui.hpp"

#include <algorithm>
#include <fmt/format.h>

namespace games::sudoku {

using namespace engine;

namespace {

// An entity without a Text counts as changed and gets one. The comparison runs on the view, so the
// string for the component is built only when it is needed.
void set_text(World& w, Entity e, std::string_view s) {
    const Text* t = w.get<Text>(e);
    if (!t || t->text != s) w.insert(e, Text{std::string(s)});
}

void set_colour(World& w, Entity e, Color c) {
    w.set_if_neq(e, TextColor{c});
}

// The two components are compared separately, so a change of border alone leaves the background
// untouched.
void set_box(World& w, Entity e, Color background, Color border) {
    w.set_if_neq(e, BackgroundColor{background});
    w.set_if_neq(e, BorderColor::all(border));
}

// Without a game no digit counts as done, so the pad is drawn at full strength.
bool digit_done(const std::optional<rules::Game>& game, std::uint8_t d) {
    return game && game->digit_done(d);
}

} // namespace

// Works in two passes: first a look is computed for each of the 81 cells, then the entities pick
// theirs by cell index. Entities may therefore come in any order, but their cell must lie in 0 to
// 80.
void draw_board(World& w) {
    struct Look {
        // These defaults are what the board shows without a game: plain cells with no digit.
        Color background = CELL_PLAIN;
        Color ink = ui::LIGHT_TEXT;
        std::uint8_t value = 0;
    };
    const Play& play = w.resource<Play>();
    std::array<Look, 81> looks{};
    std::uint8_t selected_value = 0;
    if (const auto& g = play.game) {
        const bool any = play.selected.has_value();
        // With nothing selected s falls back to 0, which is also a real cell, so s may only be
        // trusted where any is true. The branches below keep to that.
        const std::size_t s = any ? *play.selected : 0;
        if (any) selected_value = g->values[s];
        for (std::size_t j = 0; j < 81; ++j) {
            const std::uint8_t v = g->values[j];
            // Wrong means different from the solution, not clashing with a neighbour: a 4 where
            // the solution has 7 is marked even if its row holds no other 4. Empty cells are never
            // wrong.
            const bool wrong = v != 0 && v != g->solution[j];
            const bool given = g->givens[j] != 0;
            const Color own = given ? ui::LIGHT_TEXT : g->hinted[j] ? ui::ACCENT : ENTERED;
            Look& l = looks[j];
            l.value = v;
            l.ink = own;
            // Tested first so that a mistake is not hidden by the peer or same-digit shading. A
            // selected mistake keeps the selection background and shows only through its red ink.
            if (wrong) {
                l.background = any && s == j ? CELL_SELECTED : CELL_WRONG;
                l.ink = ui::RED;
            } else if (!any) {
                l.background = CELL_PLAIN;
            } else if (s == j) {
                l.background = CELL_SELECTED;
            } else if (selected_value != 0 && v == selected_value) {
                // The test for a non-zero selected value matters: without it, selecting an empty
                // cell would highlight all empty cells as equal.
                l.background = CELL_SAME;
            } else if (j / 9 == s / 9 || j % 9 == s % 9 || (j / 27 == s / 27 && j % 9 / 3 == s % 9 / 3)) {
                // Peers share the row (j / 9), the column (j % 9) or the 3 by 3 box, which is the
                // band j / 27 plus the stack j % 9 / 3. With s = 40 (row 4, column 4), cell 30
                // (row 3, column 3) differs in both row and column, but band 1 and stack 1 match,
                // so it is shaded.
                l.background = CELL_PEER;
            }
        }
    }
    for (Entity e : w.query<CellBg>().entities())
        w.set_if_neq(e, BackgroundColor{looks[w.get<CellBg>(e)->cell].background});
    for (Entity e : w.query<CellValue>().entities()) {
        const Look& l = looks[w.get<CellValue>(e)->cell];
        set_text(w, e, l.value ? std::string(1, char('0' + l.value)) : std::string());
        set_colour(w, e, l.ink);
    }
    for (Entity e : w.query<CellNote>().entities()) {
        const CellNote n = *w.get<CellNote>(e);
        // Notes are a bit set with digit d at bit d, so bits 2 and 5 show the marks 2 and 5. A
        // cell with a value hides its marks without clearing them.
        const bool shown =
            play.game && play.game->values[n.cell] == 0 && (play.game->notes[n.cell] >> n.digit & 1);
        set_text(w, e, shown ? std::string(1, char('0' + n.digit)) : std::string());
        // When nothing or an empty cell is selected, selected_value is 0 and no mark from 1 to 9
        // lights up.
        set_colour(w, e, n.digit == selected_value ? ENTERED : ui::MUTED_TEXT);
    }
}

void draw_pad(World& w) {
    const Play& play = w.resource<Play>();
    // Ten slots let the digit be the index directly; slot 0 just collects the empty cells. Wrong
    // entries are counted too, because the loop looks only at values.
    std::array<unsigned, 10> placed{};
    if (play.game)
        for (std::uint8_t v : play.game->values)
            ++placed[v];
    for (Entity e : w.query<PadKey>().entities()) {
        const float a = digit_done(play.game, w.get<PadKey>(e)->digit) ? 0.35f : 1.0f;
        set_box(w, e, ui::with_alpha(ui::FACE, a), ui::with_alpha(ui::PANEL_EDGE, a));
    }
    for (Entity e : w.query<PadDigit>().entities()) {
        const std::uint8_t d = w.get<PadDigit>(e)->digit;
        // A finished digit stays faded even in notes mode, since that test comes first.
        set_colour(w, e,
                   digit_done(play.game, d) ? ui::with_alpha(ui::MUTED_TEXT, 0.35f)
                   : play.notes_mode        ? ENTERED
                                            : ui::LIGHT_TEXT);
    }
    for (Entity e : w.query<PadLeft>().entities()) {
        const std::uint8_t d = w.get<PadLeft>(e)->digit;
        const bool done = digit_done(play.game, d);
        // The subtraction is unsigned, so the test for 9 or more keeps a tenth copy of a digit
        // from wrapping to a huge number. With 7 placed it reads "2 left"; with 9 placed but the
        // digit not done it reads "0 left".
        set_text(w, e,
                 done ? std::string("done") : fmt::format("{} left", placed[d] >= 9 ? 0u : 9 - placed[d]));
        set_colour(w, e, ui::with_alpha(ui::MUTED_TEXT, done ? 0.35f : 1.0f));
    }
    const bool can_undo = play.game && !play.game->history.empty();
    for (Entity e : w.query<Tool>().entities()) {
        // Kind 2 is the notes switch, the one tool whose box shows a state.
        const bool lit = w.get<Tool>(e)->kind == 2 && play.notes_mode;
        set_box(w, e, lit ? NOTES_ON : ui::FACE, lit ? ui::ACCENT : ui::PANEL_EDGE);
    }
    for (Entity e : w.query<ToolPart>().entities()) {
        const std::uint8_t kind = w.get<ToolPart>(e)->kind;
        Color c = ui::LIGHT_TEXT;
        // Kind 0 is undo, faded while there is no game or its history is empty.
        if (kind == 0 && !can_undo) c = ui::with_alpha(ui::MUTED_TEXT, 0.5f);
        if (kind == 2 && play.notes_mode) c = ui::ACCENT;
        set_colour(w, e, c);
    }
}

void update_hud(World& w) {
    const Play& play = w.resource<Play>();
    double shown = 0;
    // Once solved, the clock shows the seconds kept in the result, so the status row agrees with
    // the card and no longer follows the current time.
    if (play.panel == Panel::Solved)
        shown = play.result ? double(play.result->secs) : 0.0;
    else
        shown = play.seconds_at(now_of(w));
    for (Entity e : w.query<Txt>().entities()) {
        // Kind 0 is the level name, 1 the mistake count, 2 the clock; any other kind falls to the
        // notes on/off text.
        switch (w.get<Txt>(e)->kind) {
        case 0:
            set_text(w, e, play.game ? rules::difficulty_name(play.game->level) : std::string_view());
            set_colour(w, e, ui::LIGHT_TEXT);
            break;
        case 1: {
            const std::uint32_t m = play.game ? play.game->mistakes : 0;
            set_text(w, e, play.game ? count_text(m, "mistake") : std::string());
            set_colour(w, e, m > 0 ? ui::RED : ui::MUTED_TEXT);
            break;
        }
        case 2:
            set_text(w, e, clock_text(shown));
            set_colour(w, e, ui::LIGHT_TEXT);
            break;
        default:
            set_text(w, e, play.notes_mode ? "on" : "off");
            set_colour(w, e, play.notes_mode ? ui::ACCENT : ui::MUTED_TEXT);
            break;
        }
    }
}

} // namespace games::sudoku
