// Readable test failure output for the Vavuzizov rules types.
#pragma once

#include "core/vavuzizov/puzzle.hpp"

#include <nlohmann/json.hpp>
#include <ostream>

namespace core::vavuzizov {

// GoogleTest finds PrintTo through the namespace of the printed type, so each overload must stay
// in the namespace of its type; those for the guess results therefore sit in guess.
inline void PrintTo(const Cell& c, std::ostream* os) {
    *os << "(" << c.column << ", " << c.row << ")";
}

// Takes any indexable list whose elements are cells or can be streamed, such as words. An empty
// list prints as [].
inline void print_list(const auto& list, std::ostream* os) {
    *os << "[";
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i) *os << ", ";
        // Chosen at compile time, so a Cell needs no stream operator. The decay removes the
        // reference and const that indexing adds, without which the comparison with Cell would
        // fail.
        if constexpr (std::is_same_v<std::decay_t<decltype(list[i])>, Cell>)
            PrintTo(list[i], os);
        else
            *os << list[i];
    }
    *os << "]";
}

inline void PrintTo(const Hint& h, std::ostream* os) {
    *os << "Hint{words ";
    print_list(h.words, os);
    *os << ", cells ";
    print_list(h.cells, os);
    *os << ", cell ";
    PrintTo(h.cell, os);
    *os << "}";
}

inline void PrintTo(const Reveal& r, std::ostream* os) {
    *os << "Reveal{words ";
    print_list(r.words, os);
    *os << ", cells ";
    print_list(r.cells, os);
    *os << "}";
}

namespace guess {
inline void PrintTo(const Found& f, std::ostream* os) {
    *os << "Found{words ";
    print_list(f.words, os);
    *os << ", cells ";
    print_list(f.cells, os);
    *os << "}";
}
inline void PrintTo(const AlreadyFound& a, std::ostream* os) {
    *os << "AlreadyFound(" << a.word << ")";
}
inline void PrintTo(const TooShort&, std::ostream* os) {
    *os << "TooShort";
}
inline void PrintTo(const NotAWord&, std::ostream* os) {
    *os << "NotAWord";
}
inline void PrintTo(const Bonus&, std::ostream* os) {
    *os << "Bonus";
}
inline void PrintTo(const BonusAgain&, std::ostream* os) {
    *os << "BonusAgain";
}
} // namespace guess

// Printed as its JSON text; dump without an indent keeps it on one line.
inline void PrintTo(const Saved& s, std::ostream* os) {
    *os << s.to_json().dump();
}

} // namespace core::vavuzizov
