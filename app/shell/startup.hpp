// Start-up: the window settings and the asset folder worked out from the
// environment, and the assembly of the app in its fixed order. `main` calls
// `build_app` with the windowed facilities; tests call it on a headless app.
#pragma once

#include "app/family/family.hpp"
#include "engine/app/app.hpp"
#include "engine/window/window.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace shell {

struct WindowSize {
    std::uint32_t width = 430;
    std::uint32_t height = 880;
    bool operator==(const WindowSize&) const = default;
};

// TG_WINDOW's value: width and height joined by the first lowercase x, each
// trimmed of white space and read as an unsigned 32-bit decimal with an
// optional leading '+'. Anything else (null included) gives 430 x 880.
WindowSize window_size_from(const char* value);

// The primary window: "Tolvane Games", the size in logical units, at least
// 360 x 640, centred.
engine::WindowSettings window_settings(WindowSize size);

// The asset folder, relative to the base folder: "../Resources/assets" when
// the asset-root variable is unset, the executable's folder ends with
// Contents/MacOS and that folder exists; "assets" in every other case.
std::string asset_folder(bool asset_root_set, const std::optional<std::filesystem::path>& executable);

// The folder the asset server loads from: the asset folder resolved against
// TG_ASSET_ROOT's value when it is set (`asset_root_var`, null when unset),
// else against the executable's folder (the current folder when unknown).
std::string asset_root_from(const char* asset_root_var,
                            const std::optional<std::filesystem::path>& executable);

// The running program's path, when the system can tell.
std::optional<std::filesystem::path> executable_path();

struct StartOptions {
    engine::WindowSettings window = window_settings(WindowSize{});
    std::string asset_root = "assets";
    // True when the caller already added the default facilities headless
    // (engine::Headless); then `window` and `asset_root` are not used.
    bool headless = false;
    // The family board's score server and data folder (tests name their own).
    family::FamilySettings family;
};

// Assembles the app after the crash hook is in place: the error handler, the
// default facilities, the shared resources, the screen state, the family
// board, the games, the shell's systems and last the desktop key handling.
void build_app(engine::App& app, const StartOptions& options);

} // namespace shell
