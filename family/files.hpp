// File steps the family board's stores share that the save primitives do not
// give: whole-file reads with a size bound, and the owner-only write of the
// account file.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace family {

// Largest data file the family board reads; a bigger one is a read error, so
// no file can make the app run out of memory.
inline constexpr std::size_t MAX_FILE_BYTES = 64u << 20;

// The whole file, nothing when it does not exist, or the error.
std::expected<std::optional<std::string>, std::error_code> read_whole(const std::filesystem::path& path,
                                                                      std::size_t max_bytes = MAX_FILE_BYTES);

// Writes all bytes to an open descriptor, repeating interrupted writes; a write
// that takes no bytes is an error.
std::error_code write_all(int fd, std::string_view bytes);

// Flushes an open descriptor fully to storage (the drive's cache too where the
// platform can), repeating interrupted flushes.
std::error_code full_flush(int fd);

// The text of an error as the player's log shows it.
std::string error_text(const std::error_code& ec);

} // namespace family
