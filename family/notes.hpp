// The family board's diagnostic lines. The library writes no log of its own:
// any thread adds short phrases here and the app drains them once a frame.
#pragma once

#include <string>
#include <vector>

namespace family {

// Most lines NOTES keeps; older ones are dropped first.
inline constexpr std::size_t NOTES_CAP = 200;

// Appends one line to the process-wide NOTES list (any thread).
void note(std::string line);

// Takes every line out of NOTES, oldest first, leaving it empty.
std::vector<std::string> take_notes();

} // namespace family
