// The player's moves on a Sudoku: enter, erase, pencil marks, undo and hints.
#include "core/sudoku/game.hpp"

namespace core::sudoku {

namespace {

// The parameter is unsigned, so one upper bound is enough; a uint8_t index can reach 255, well
// past the 81-cell arrays, so moves test this before they index anything.
constexpr bool on_board(unsigned cell) {
    return cell < 81;
}

} // namespace

Game Game::start(const Puzzle& puzzle) {
    Game g;
    g.seed = puzzle.seed;
    g.level = puzzle.level;
    g.givens = puzzle.givens;
    g.solution = puzzle.solution;
    // The givens are copied so that play changes only `values`; `givens` stays as the record of
    // which cells are locked.
    g.values = puzzle.givens;
    return g;
}

// Does no checking of its own: callers must pass a cell on the board and a digit from 1 to 9, and
// must push the returned step or the move cannot be undone.
Step Game::place(std::uint8_t cell, std::uint8_t digit, bool by_hint) {
    Step step;
    step.cell = cell;
    step.before.push_back({cell, notes[cell], values[cell], hinted[cell]});
    values[cell] = digit;
    notes[cell] = 0;
    hinted[cell] = by_hint;
    if (digit == solution[cell]) {
        // Bit d of a notes mask stands for digit d, so digit 5 is 1 << 5 = 32 and bit 0 stays
        // unused.
        const auto bit = static_cast<std::uint16_t>(1u << digit);
        for (auto p : PEERS[cell]) {
            if ((notes[p] & bit) == 0) continue;
            // Only peers that lose a mark are recorded, each before its mask changes, so undo
            // brings back exactly those marks.
            step.before.push_back({p, notes[p], values[p], hinted[p]});
            notes[p] = static_cast<std::uint16_t>(notes[p] & ~bit);
        }
    } else {
        ++mistakes;
    }
    return step;
}

bool Game::enter(std::uint8_t cell, std::uint8_t digit) {
    if (!on_board(cell) || digit < 1 || digit > 9) return false;
    if (givens[cell] != 0 || hinted[cell]) return false;
    // A wrong digit may be overwritten by a different one, but repeating it is refused, so it
    // cannot count as a second mistake.
    if (values[cell] != 0 && (values[cell] == digit || values[cell] == solution[cell])) return false;
    history.push_back(place(cell, digit, false));
    return true;
}

bool Game::erase(std::uint8_t cell) {
    if (!on_board(cell) || givens[cell] != 0 || hinted[cell]) return false;
    Step step;
    step.cell = cell;
    if (values[cell] == 0) {
        if (notes[cell] == 0) return false;
        step.before.push_back({cell, notes[cell], 0, false});
        notes[cell] = 0;
    } else {
        if (values[cell] == solution[cell]) return false;
        step.before.push_back({cell, notes[cell], values[cell], false});
        values[cell] = 0;
    }
    history.push_back(std::move(step));
    return true;
}

bool Game::toggle_note(std::uint8_t cell, std::uint8_t digit) {
    if (!on_board(cell) || digit < 1 || digit > 9) return false;
    // This also covers given and hinted cells, since both hold a digit.
    if (values[cell] != 0) return false;
    history.push_back(Step{{{cell, notes[cell], 0, hinted[cell]}}, cell});
    notes[cell] = static_cast<std::uint16_t>(notes[cell] ^ (1u << digit));
    return true;
}

std::optional<std::uint8_t> Game::undo() {
    if (history.empty()) return std::nullopt;
    Step step = std::move(history.back());
    history.pop_back();
    // Restoring backwards means that the earliest recorded state would win if a cell appeared
    // twice in a step.
    for (auto it = step.before.rbegin(); it != step.before.rend(); ++it) {
        values[it->cell] = it->value;
        notes[it->cell] = it->notes;
        hinted[it->cell] = it->hinted;
    }
    return step.cell;
}

std::optional<std::uint8_t> Game::hint(std::optional<std::uint8_t> selected) {
    std::optional<std::uint8_t> target;
    if (selected && on_board(*selected)) {
        auto c = *selected;
        if (givens[c] == 0 && !hinted[c] && values[c] != solution[c]) target = c;
    }
    if (!target) target = hint_cell();
    if (!target) return std::nullopt;
    // The solution digit never takes the mistake branch of place(), so a hint raises only `hints`.
    Step step = place(*target, solution[*target], true);
    ++hints;
    history.push_back(std::move(step));
    return target;
}

std::optional<std::uint8_t> Game::hint_cell() const {
    // Wrong digits count as empty here; otherwise they would strike true candidates from their
    // peers.
    Grid correct{};
    for (int c = 0; c < 81; ++c)
        correct[c] = values[c] == solution[c] ? values[c] : 0;
    auto masks = candidate_masks(correct);
    if (!masks) return std::nullopt;
    if (auto s = find_naked_single(*masks)) return s->cell;
    if (auto s = find_hidden_single(*masks)) return s->cell;
    std::optional<std::uint8_t> best;
    // Ten is above the nine candidates possible, so the first empty cell is taken, and the strict
    // comparison keeps the lowest index on ties.
    int fewest = 10;
    for (int c = 0; c < 81; ++c) {
        if (correct[c] != 0) continue;
        int n = detail::bit_count((*masks)[c]);
        if (n < fewest) {
            fewest = n;
            best = static_cast<std::uint8_t>(c);
        }
    }
    return best;
}

bool Game::digit_done(std::uint8_t digit) const {
    if (digit < 1 || digit > 9) return false;
    for (int c = 0; c < 81; ++c)
        if (solution[c] == digit && values[c] != digit) return false;
    return true;
}

} // namespace core::sudoku
