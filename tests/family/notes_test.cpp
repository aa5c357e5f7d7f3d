/*
 * Checks the note list, which all threads of the process share: note() appends a line and
 * take_notes() hands over the lines and empties the list, so each test takes once at its start to
 * drop what earlier tests left.
 */
#include "family/notes.hpp"

#include <gtest/gtest.h>
#include <string>
#include <thread>

namespace {

TEST(Notes, KeepsTheNewest200InOrderAndTakeEmptiesTheList) {
    family::take_notes();
    for (int i = 0; i < 250; ++i)
        family::note("line " + std::to_string(i));
    // Of the 250 lines the first 50, numbered 0 to 49, have been pushed out.
    auto lines = family::take_notes();
    ASSERT_EQ(lines.size(), 200u);
    EXPECT_EQ(lines.front(), "line 50");
    EXPECT_EQ(lines.back(), "line 249");
    EXPECT_TRUE(family::take_notes().empty());
}

TEST(Notes, LinesFromTwoThreadsAllArriveWhole) {
    family::take_notes();
    auto add = [](char c) {
        for (int i = 0; i < 90; ++i)
            family::note(std::string(40, c));
    };
    std::thread a(add, 'a'), b(add, 'b');
    a.join();
    b.join();
    auto lines = family::take_notes();
    // Two times 90 lines stay below the limit of 200, so a missing one can't be blamed on the cap.
    ASSERT_EQ(lines.size(), 180u);
    int as = 0;
    for (auto& l : lines) {
        ASSERT_TRUE(l == std::string(40, 'a') || l == std::string(40, 'b'));
        as += l[0] == 'a';
    }
    EXPECT_EQ(as, 90);
}

} // namespace
