// Vavuzizov puzzle rules: submit, hint, the reveal cascade, the letter path and the wheel shuffle,
// and the conversion to and from the saved record. Lists are a few dozen entries at most, so every
// search is linear.
#include "core/vavuzizov/puzzle.hpp"

#include "core/random.hpp"
#include "core/save/utf8.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace core::vavuzizov {

namespace {

// Folds ASCII capitals alone, whatever the locale: 'Q' becomes 'q', while digits, punctuation and
// bytes from 0x80 up come back unchanged.
char fold(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

} // namespace

// The flag lists get their sizes here, from the grid and the word list, and index() multiplies by
// width, so both must be in place before any cell is looked up.
Puzzle::Puzzle(const Level& lv) : level(lv) {
    auto built = level.grid();
    if (!built) {
        std::fprintf(stderr, "a checked level: %s\n", built.error().c_str());
        std::abort();
    }
    grid = std::move(*built);
    width = grid.width;
    height = grid.height;
    revealed.assign(width * height, false);
    hinted.assign(width * height, false);
    found.assign(level.words.size(), false);
}

// A level without words counts as complete, because all_of holds for an empty list.
bool Puzzle::complete() const {
    return std::ranges::all_of(found, [](bool f) { return f; });
}

// revealed is not consulted: cells become revealed only through found words, so found already
// covers them.
bool Puzzle::has_progress() const {
    auto set = [](bool b) { return b; };
    return std::ranges::any_of(found, set) || std::ranges::any_of(hinted, set) || !bonus_found.empty();
}

// Marks nothing itself. Hinted and revealed cells count alike: a three-letter word with two cells
// crossed by found words and the third hinted is returned.
std::vector<std::size_t> completed_words(const Puzzle& puzzle) {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < puzzle.level.words.size(); ++i) {
        if (puzzle.found[i]) continue;
        auto cells = puzzle.level.words[i].cells();
        if (std::ranges::all_of(cells, [&](Cell c) { return puzzle.shown(c); })) out.push_back(i);
    }
    return out;
}

// Ends because each later round consists of unfound words and marks them, so fewer remain each
// time. With an empty list the first round does nothing and the cascade starts from what is
// already shown, which is how hint() uses it.
Reveal reveal_words(Puzzle& puzzle, const std::vector<std::size_t>& words) {
    Reveal result;
    std::vector<std::size_t> pending = words;
    for (;;) {
        for (std::size_t i : pending) {
            // An index repeated in the list is passed over here, so a word is reported once.
            if (puzzle.found[i]) continue;
            puzzle.found[i] = true;
            result.words.push_back(i);
            for (Cell c : puzzle.level.words[i].cells()) {
                std::size_t at = puzzle.index(c);
                // Crossing words share cells, and a shared cell is reported by the first word that
                // reveals it. A cell that was merely hinted still counts as newly revealed.
                if (!puzzle.revealed[at]) {
                    puzzle.revealed[at] = true;
                    result.cells.push_back(c);
                }
            }
        }
        // The whole next round is chosen before any of it is marked.
        pending = completed_words(puzzle);
        if (pending.empty()) return result;
    }
}

// The length is counted in bytes. Crossword words are tried before bonus words, so a word on both
// lists is handled as a crossword word.
Guess Puzzle::submit(std::string_view tried) {
    std::string word(tried);
    std::ranges::transform(word, word.begin(), fold);
    if (word.size() < 3) return guess::TooShort{};
    for (std::size_t i = 0; i < level.words.size(); ++i) {
        if (level.words[i].text != word) continue;
        if (found[i]) return guess::AlreadyFound{i};
        Reveal r = reveal_words(*this, {i});
        return guess::Found{std::move(r.words), std::move(r.cells)};
    }
    if (std::ranges::find(level.bonus, word) == level.bonus.end()) return guess::NotAWord{};
    if (std::ranges::find(bonus_found, word) != bonus_found.end()) return guess::BonusAgain{};
    bonus_found.push_back(std::move(word));
    return guess::Bonus{};
}

// The stable sort keeps list order among equal lengths: words of 5, 3 and 3 letters are tried as
// indexes 1, 2, 0. The first cell not yet shown in that order is the one hinted.
std::optional<Hint> Puzzle::hint() {
    std::vector<std::size_t> open;
    for (std::size_t i = 0; i < found.size(); ++i)
        if (!found[i]) open.push_back(i);
    std::ranges::stable_sort(open, [&](std::size_t a, std::size_t b) {
        return level.words[a].text.size() < level.words[b].text.size();
    });
    for (std::size_t i : open) {
        for (Cell c : level.words[i].cells()) {
            if (shown(c)) continue;
            hinted[index(c)] = true;
            // The new hint may have filled the last gap of one or more words, so the cascade must
            // run now to keep completed words from staying unfound. If it completes none, both
            // lists are empty and just the hinted cell is reported.
            Reveal r = reveal_words(*this, {});
            return Hint{std::move(r.words), std::move(r.cells), c};
        }
    }
    return std::nullopt;
}

Saved Puzzle::to_saved(std::size_t level_index, std::string_view wheel) const {
    Saved s;
    s.level = static_cast<std::uint64_t>(level_index) + 1;
    s.letters = save::to_valid_utf8(level.letters); // a record always holds valid text
    for (std::size_t i = 0; i < level.words.size(); ++i)
        if (found[i]) s.found.push_back(level.words[i].text);
    // The flat index is column + width * row: with width 5, column 2 of row 1 is index 7.
    for (std::size_t row = 0; row < height; ++row)
        for (std::size_t column = 0; column < width; ++column)
            if (hinted[column + width * row]) s.hinted.push_back({column, row});
    s.bonus = bonus_found;
    s.wheel = save::to_valid_utf8(wheel);
    return s;
}

// Hinted cells are restored before the words, so that the cascade in reveal_words sees both and
// also finds words that the two complete together.
std::optional<std::pair<Puzzle, std::string>> Puzzle::from_saved(const Level& lv, const Saved& saved) {
    if (saved.letters != lv.letters) return std::nullopt;
    std::string sorted_wheel = saved.wheel, sorted_letters = lv.letters;
    // Sorting both compares the letters with their counts, whatever their order: for letters "abc"
    // a saved wheel "cab" is kept, while "abb" falls back to "abc" without rejecting the record.
    std::ranges::sort(sorted_wheel);
    std::ranges::sort(sorted_letters);
    std::string wheel = sorted_wheel == sorted_letters ? saved.wheel : lv.letters;

    Puzzle p(lv);
    for (Cell c : saved.hinted) {
        // The range tests must come first, since a column past the width would otherwise be turned
        // into the index of a cell in a later row.
        if (c.column >= p.width || c.row >= p.height || !p.grid.at(c)) return std::nullopt;
        p.hinted[p.index(c)] = true;
    }
    std::vector<std::size_t> words;
    for (const std::string& text : saved.found) {
        auto it = std::ranges::find(lv.words, text, &PlacedWord::text);
        if (it == lv.words.end()) return std::nullopt;
        words.push_back(static_cast<std::size_t>(it - lv.words.begin()));
    }
    reveal_words(p, words);
    for (const std::string& text : saved.bonus) {
        if (std::ranges::find(lv.bonus, text) == lv.bonus.end()) return std::nullopt;
        // A bonus word repeated in the record is kept once, as submit() would have it.
        if (std::ranges::find(p.bonus_found, text) == p.bonus_found.end()) p.bonus_found.push_back(text);
    }
    return std::pair{std::move(p), std::move(wheel)};
}

// With indexes 2, 5, 7, touching 5 removes 7, while touching 2 or 7 changes nothing and returns
// false. The step back must be tested before the search for repeats, which would refuse it.
bool Path::touch(std::size_t index) {
    if (indexes.size() >= 2 && index == indexes[indexes.size() - 2]) {
        indexes.pop_back();
        return true;
    }
    if (std::ranges::find(indexes, index) != indexes.end()) return false;
    indexes.push_back(index);
    return true;
}

// Repeated letters are used from left to right: on the wheel "abca", typing 'a' twice adds index 0
// and then 3, and a third 'a' returns false.
bool Path::type_letter(std::string_view wheel, char letter) {
    letter = fold(letter);
    for (std::size_t i = 0; i < wheel.size(); ++i) {
        if (wheel[i] == letter && std::ranges::find(indexes, i) == indexes.end()) {
            indexes.push_back(i);
            return true;
        }
    }
    return false;
}

// The indexes are not checked against the wheel, so pass the wheel they were chosen on.
std::string Path::word(std::string_view wheel) const {
    std::string out;
    for (std::size_t i : indexes) {
        char c = wheel[i];
        auto u = static_cast<unsigned char>(c);
        if (c >= 'a' && c <= 'z')
            out.push_back(static_cast<char>(c - 'a' + 'A'));
        else if (u < 0x80)
            out.push_back(c);
        else { // the character of that code, U+0080 to U+00FF
            // Two UTF-8 bytes carry the code: 0xE9 gives 0xC0 | 3 = 0xC3 and 0x80 | 0x29 = 0xA9.
            out.push_back(static_cast<char>(0xC0 | (u >> 6)));
            out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
        }
    }
    return out;
}

// The early return also keeps size() - 1 from wrapping on an empty wheel, and leaves the state as
// it was.
void shuffle_wheel(std::string& wheel, std::uint64_t& state) {
    if (wheel.size() <= 1) return;
    const std::string before = wheel;
    SplitMix64 rng{state};
    for (int round = 0; round < 16; ++round) {
        for (std::size_t j = wheel.size() - 1; j >= 1; --j) {
            std::size_t p = static_cast<std::size_t>(rng.below(j + 1));
            std::swap(wheel[j], wheel[p]);
        }
        // Stored after each round, so the next call goes on from the last draw even when this one
        // returns early. A wheel of identical letters cannot change and runs through all 16
        // rounds.
        state = rng.state;
        if (wheel != before) return;
    }
}

} // namespace core::vavuzizov
