// The crash log: a small text file in the user's logs folder that outlives the application. Every crash,
// every failure the engine reports for a system, run condition, command or observer, and every failure a
// module chooses to note (failed saves, unreadable data files) becomes one line of it. Never read back.
//
// This file holds the line writer, `crashlog::note`. The error handler (counting failures per source
// name, the first five of each written) and the crash hook belong beside it and write through `note`.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace crashlog {

// Above this size the log file is moved to the old log file before the next line is appended.
inline constexpr std::uintmax_t ROTATE_ABOVE = 262'144;

// The log file: HOME (or the temporary folder without HOME) joined with
// "Library/Logs/Tolvane Games/errors.log".
std::filesystem::path log_path();
// The old log file beside it: the extension replaced by "old.log", that is "errors.old.log".
std::filesystem::path old_log_path();

// Appends the line "[<unix seconds>] v0.1.0 <text>" and a line feed to the log file, creating its folder
// (with parents, mode 0777) and the file (mode 0666) when missing, after moving a file larger than
// ROTATE_ABOVE bytes to old_log_path() (replacing an older one). The text goes in unchanged, line breaks
// included. Only a regular file at the log's name takes the line: a link there is not followed and a
// pipe is not waited for (the line is lost, as with a folder there). Opens and closes the file on every
// call, so the line has reached the operating system when the call returns. Reports no failure (a line
// that cannot be written is lost silently) and takes no lock: any thread may call it at any time, also
// while a crash is being handled.
void note(std::string_view text);

} // namespace crashlog
