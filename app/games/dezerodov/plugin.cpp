// Dezerodov's module and game flow: the build step, new games with their clock seed, entering and
// leaving the game screen with the player's kept game, carrying out queued intents and panel actions,
// and the end of a game with its score hand-in.
#include "app/family/family.hpp"
#include "app/games/dezerodov/dezerodov.hpp"
#include "app/shell/pieces.hpp"
#include "app/shell/screens.hpp"
#include "engine/log.hpp"

#include <algorithm>
#include <chrono>

namespace games::dezerodov {

using namespace engine;

const char* action_name(PanelAction a) {
    switch (a) {
    case PanelAction::PlayAgain:
        return "PlayAgain";
    case PanelAction::SecondChance:
        return "SecondChance";
    case PanelAction::EndGame:
        return "EndGame";
    case PanelAction::Restart:
        return "Restart";
    case PanelAction::RestartYes:
        return "RestartYes";
    case PanelAction::RestartNo:
        return "RestartNo";
    }
    return "?";
}

std::uint32_t clock_seed(std::int64_t secs, std::uint32_t nanos) {
    if (secs < 0) return 1;
    auto low = static_cast<std::uint32_t>(static_cast<std::uint64_t>(secs));
    return nanos ^ std::rotr(low, 19);
}

rules::State new_play() {
    auto since = std::chrono::system_clock::now().time_since_epoch();
    auto secs = std::chrono::floor<std::chrono::seconds>(since);
    auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since - secs).count();
    std::uint32_t seed = since.count() < 0 ? 1 : clock_seed(secs.count(), static_cast<std::uint32_t>(nanos));
    return rules::State::new_game(seed);
}

// The per-game screen state of a fresh game; player, best, last cursor, shake and banner time stay.
static void reset_screen_state(Play& play, float now) {
    play.shown_score = 0;
    play.score_roll.reset();
    play.carry.reset();
    play.bursts.clear();
    play.lands.clear();
    play.shows.clear();
    play.dim_at.reset();
    play.panel_at.reset();
    play.tray_in = {now, now, now};
    play.confirm_restart = false;
    play.stage = OverStage::Playing;
    play.outcome.reset();
}

void new_game(Play& play, float now) {
    play.state = new_play();
    reset_screen_state(play, now);
}

nlohmann::json score_detail(const rules::State& s) {
    nlohmann::json d = nlohmann::json::object();
    d["lines"] = s.lines;
    d["placed"] = s.placed;
    d["bestCombo"] = s.best_combo;
    d["perfects"] = s.perfects;
    d["secondChance"] = s.second_chance ? 1 : 0;
    d["from"] = "app";
    return d;
}

void end_game(World& w, Play& play) {
    if (play.outcome || !play.state.over) return;
    play.best_before = play.best;
    play.best = std::max(play.best, play.state.score);
    log::info(LOG_TARGET, "dezerodov: game over, score {} (best {})", play.state.score, play.best);
    play.outcome = family::hand_in_score(w, SLUG, play.state.score, score_detail(play.state));
}

void resume_game(World& w) {
    Slot player = family::current_slot(w);
    auto& play = w.resource_mut<Play>();
    if (play.player && *play.player == player) return;
    std::optional<rules::State> restored;
    if (auto* keeper = w.try_resource_mut<Keeper>()) {
        keeper->flush_unless();
        if (auto saved = keeper->load(player)) restored = rules::State::from_saved(*saved);
    }
    if (play.player || restored) {
        float now = now_of(w);
        new_game(play, now);
        if (restored) {
            play.state = std::move(*restored);
            log::info(LOG_TARGET, "dezerodov: carrying on {}'s game: score {}, {} placed, over {}",
                      player.key(), play.state.score, play.state.placed, play.state.over);
        }
    }
    play.player = player;
}

void enter_game(World& w) {
    w.resource_mut<Intents>().list.clear();
    float now = now_of(w);
    auto& play = w.resource_mut<Play>();
    if (play.stage == OverStage::Ended) new_game(play, now);
    play.carry.reset();
    play.bursts.clear();
    play.lands.clear();
    play.shows.clear();
    play.shake.reset();
    play.score_roll.reset();
    play.shown_score = static_cast<float>(play.state.score);
    play.tray_in = {now, now, now};
    if (play.state.over) {
        play.dim_at = now - 5;
        play.panel_at = now;
    }
}

void leave_game(World& w) {
    auto& play = w.resource_mut<Play>();
    if (play.state.over && play.stage != OverStage::Ended) {
        log::info(LOG_TARGET, "dezerodov: left a finished game; ending it");
        end_game(w, play);
        play.stage = OverStage::Ended;
    }
    keep_game(w);
}

static void panel_action(World& w, Play& play, PanelAction action, float now) {
    log::info(LOG_TARGET, "dezerodov: button {}", action_name(action));
    drop_carry(w, play);
    switch (action) {
    case PanelAction::SecondChance: {
        rules::Grid board = play.state.grid;
        auto cleared = play.state.use_second_chance();
        if (!cleared) return;
        play.stage = OverStage::Playing;
        play.dim_at.reset();
        play.panel_at.reset();
        queue_bursts(play, board, cleared->rows, cleared->cols, 3.0f, 3.5f, now);
        play.tray_in = {now, now + 0.06f, now + 0.12f};
        spawn_popup(w, {{"Second chance!", 36, ui::LIGHT_TEXT}, {"Keep going", 18, ui::ACCENT}}, true, now,
                    1.5f);
        if (play.state.over) {
            play.dim_at = now + 0.7f;
            play.panel_at = now + 0.7f + 0.49f + 0.35f;
        }
        return;
    }
    case PanelAction::EndGame:
        if (play.stage == OverStage::Offer) {
            end_game(w, play);
            play.stage = OverStage::Ended;
        }
        return;
    case PanelAction::Restart:
        if (play.state.over) {
            end_game(w, play);
            new_game(play, now);
        } else if (play.state.placed > 0) {
            play.confirm_restart = true;
        } else {
            new_game(play, now);
        }
        return;
    case PanelAction::RestartYes:
    case PanelAction::PlayAgain:
        end_game(w, play);
        new_game(play, now);
        return;
    case PanelAction::RestartNo:
        play.confirm_restart = false;
        return;
    }
}

void apply_intents(World& w) {
    std::vector<Intent> list = std::move(w.resource_mut<Intents>().list);
    w.resource_mut<Intents>().list.clear();
    if (list.empty()) return;
    float now = now_of(w);
    float cell = w.resource<Metrics>().cell;
    auto& play = w.resource_mut<Play>();
    for (const Intent& intent : list) {
        if (auto* p = std::get_if<PickUp>(&intent)) {
            pick_up_by_pointer(w, play, p->slot, p->lifted, p->x, p->y, cell);
        } else if (auto* m = std::get_if<MoveTo>(&intent)) {
            if (play.carry && !play.carry->cursor) play.carry->pos = Vec2{m->x, m->y};
        } else if (std::holds_alternative<Drop>(intent)) {
            if (!play.carry || play.carry->cursor) continue;
            Carry carry = *play.carry;
            drop_carry(w, play);
            if (carry.target)
                place_shape(w, play, carry.slot, static_cast<int>(carry.target->first),
                            static_cast<int>(carry.target->second), now);
        } else if (std::holds_alternative<PutBack>(intent)) {
            if (play.carry && !play.carry->cursor) drop_carry(w, play);
        } else if (auto* a = std::get_if<PanelIntent>(&intent)) {
            panel_action(w, play, a->action, now);
        }
    }
}

void DezerodovPlugin::build(App& app) {
    shell::mark_playable(app, shell::GameId::Dezerodov);
    app.world().emplace_resource<Keeper>(Keeper::open(KEEP_FILE, KEEP_LABEL));
    auto& assets = app.world().resource_mut<AssetServer>();
    app.insert_resource(Icons{assets.load_font(ui::ICON_FONT)});
    Play play;
    play.state = new_play();
    app.insert_resource(std::move(play));
    app.insert_resource(Intents{});
    app.insert_resource(Metrics{});

    Condition open = shell::open_game_is(shell::GameId::Dezerodov);
    app.add_systems(
        OnEnter(shell::Screen::Game),
        chain(TG_SYSTEM(resume_game), TG_SYSTEM(enter_game), TG_SYSTEM(spawn_screen)).run_if(open));
    app.add_systems(OnExit(shell::Screen::Game), SystemSet(TG_SYSTEM(leave_game)).run_if(open));
    app.add_systems(Update,
                    chain(TG_SYSTEM(measure_layout), TG_SYSTEM(size_nodes), TG_SYSTEM(apply_intents),
                          TG_SYSTEM(keyboard_play), TG_SYSTEM(pointer_tray), TG_SYSTEM(follow_carried),
                          TG_SYSTEM(update_board_wrap), TG_SYSTEM(draw_board), TG_SYSTEM(sync_tray),
                          TG_SYSTEM(update_hud), TG_SYSTEM(show_over_panel), TG_SYSTEM(show_restart_area),
                          TG_SYSTEM(animate_popups), TG_SYSTEM(pace_redraw), TG_SYSTEM(autosave))
                        .run_if(in_state(shell::Screen::Game, "on_game"))
                        .run_if(open));
}

} // namespace games::dezerodov
