// The app's side of the family board: the feature module that opens the
// family files and starts the "family-sync" thread before the first frame,
// the resources the screens and games reach the board through, and the
// calls the games use (submit_score, hand_in_score, outcome_text, current_slot).
#pragma once

#include "core/save/save.hpp"
#include "engine/app/app.hpp"
#include "engine/assets/assets.hpp"
#include "family/hub.hpp"
#include "family/state.hpp"
#include "family/sync.hpp"

#include <cstdint>
#include <filesystem>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

// The build passes the host name (app/CMakeLists.txt, TG_SCORE_HOST).
#ifndef TG_SCORE_HOST
#error "TG_SCORE_HOST, the score server's host name, is a build setting"
#endif

namespace family {

// The score server's host name, chosen at build time (the TG_SCORE_HOST build setting).
inline constexpr const char* SCORE_HOST = TG_SCORE_HOST;

// What FamilyPlugin is built with. The defaults are the app's; tests name a
// loopback server and the certificate it uses.
struct FamilySettings {
    // "https://" and the host name, nothing after the host.
    std::string base_address = std::string("https://") + SCORE_HOST;
    // The client's trust file (empty: the system's trust store) and time limits.
    HubSettings hub;
    // The data folder; empty: core::save::data_dir().
    std::filesystem::path data_folder;
};

// The family board's feature module. Its build step needs the engine's default
// facilities (the asset server) and the screen state; start-up adds it before the games.
struct FamilyPlugin {
    FamilySettings settings;
    void build(engine::App& app);
};

// Resource: the app's side of the family board, from start-up until the app
// ends. `host` is the score server's host name, for the player's texts.
// Built in place (World::emplace_resource) and never moved: the library's
// Family can't be moved outside family/sync.cpp.
struct FamilyLink {
    FamilyLink(Syncer syncer, WakeFn wake, std::string host_name)
        : family(Family::start(std::move(syncer), std::move(wake))), host(std::move(host_name)) {}
    FamilyLink(const FamilyLink&) = delete;
    FamilyLink& operator=(const FamilyLink&) = delete;

    Family family;
    std::string host;
};

// Hands a finished game's score to the family board (main thread): queues it,
// wakes the sync thread and logs "family: {game} score {score}: {outcome}".
SubmitOutcome submit_score(const Family& family, std::string_view game, std::uint32_t score,
                           nlohmann::json detail);

// The player's sentence for a submission's outcome.
std::string outcome_text(const SubmitOutcome& outcome);

// The signed-in member's slot, or the guest (also without a FamilyLink). The
// world form is who plays now, for every game.
core::save::Slot current_slot(const FamilyLink* link);
core::save::Slot current_slot(const engine::World& w);

// A game hands in a finished game's score: submit_score through the app's
// FamilyLink, or nothing when the family board is not in the app (tests of a
// game alone).
std::optional<SubmitOutcome> hand_in_score(engine::World& w, std::string_view game, std::uint32_t score,
                                           nlohmann::json detail);

// Update, every frame: the family board's notes into the log, "family: {}".
void log_family_notes(engine::World& w);
// Update, every frame: one Wake when the window gained the focus or the app is about to resume.
void wake_sync_on_focus(engine::World& w);

} // namespace family
