// Raviva Zuzav's game flow: the module's build step, the start or resume of a player's game, the play
// tick with its countdown, pause, clear freeze, auto-repeat and popups, and the end of a game with its
// score for the family board.
#include "app/family/family.hpp"
#include "app/games/ravivazuzav/ravivazuzav.hpp"
#include "app/shell/focus.hpp"
#include "app/shell/screens.hpp"
#include "engine/input/input.hpp"
#include "engine/log.hpp"
#include "engine/window/events.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <nlohmann/json.hpp>

namespace games::ravivazuzav {

using namespace engine;
using shell::GameId;

namespace {

// Nanoseconds of the wall clock since the Unix epoch, modulo 2^32 (1 before the epoch): the seed of a
// new game, so two games started a moment apart differ.
std::uint32_t wall_seed() {
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                  std::chrono::system_clock::now().time_since_epoch())
                  .count();
    if (ns < 0) return 1;
    // The cast keeps the low 32 bits of the count, so the seed runs through its whole range about
    // every 4.3 seconds.
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(ns));
}

std::string clear_title(const rules::LockResult& r) {
    // A perfect clear wins over the row count: four rows that also set `perfect` read "Clean
    // sweep!", not "Four rows!".
    if (r.perfect) return "Clean sweep!";
    switch (r.cleared) {
    case 1:
        return "Single";
    case 2:
        return "Double";
    case 3:
        return "Triple";
    case 4:
        return "Four rows!";
    }
    // Only a kept well that already held complete rows clears more than four at once.
    return fmt::format("{} rows!", r.cleared);
}

} // namespace

// ------------------------------------------------------------ records

Play Play::fresh(std::uint32_t seed) {
    // The member defaults already describe a new game (3 second countdown, not paused, nothing
    // shown), so only the stack needs filling in.
    Play p;
    p.stack = rules::Stack::new_game(seed);
    return p;
}

Play Play::resumed(rules::Stack stack) {
    Play p;
    p.stack = std::move(stack);
    // With no countdown left, play_tick goes straight to the running game once the pause is
    // lifted.
    p.countdown = 0;
    p.since_go = RESUMED_SINCE_GO;
    p.paused = true;
    return p;
}

// ------------------------------------------------------------ the module

void RavivaZuzavPlugin::build(App& app) {
    shell::mark_playable(app, GameId::RavivaZuzav);
    app.world().init_resource<shell::SteadyFrames>().games.insert(GameId::RavivaZuzav);
    app.world().emplace_resource<Keeper>(Keeper::open(KEEP_FILE, KEEP_LABEL));
    app.insert_resource(Whose{});
    app.insert_resource(Best{});
    // A placeholder, so that systems can fetch `Play` before the first game; start_game replaces
    // it on entering the screen.
    app.insert_resource(Play::fresh(0));
    app.insert_resource(Controls{});

    app.add_systems(OnEnter(shell::Screen::Game), chain(TG_SYSTEM(start_game), TG_SYSTEM(spawn_screen))
                                                      .run_if(shell::open_game_is(GameId::RavivaZuzav)));
    app.add_systems(OnExit(shell::Screen::Game),
                    SystemSet(TG_SYSTEM(leave_game)).run_if(shell::open_game_is(GameId::RavivaZuzav)));
    // The order matters: a suspension pauses the game before play_tick can advance it, and keys
    // are queued before play_tick empties the queue, so a press acts and is drawn in the same
    // frame.
    app.add_systems(Update, chain(TG_SYSTEM(rebuild_on_resize), TG_SYSTEM(auto_pause), TG_SYSTEM(read_keys),
                                  TG_SYSTEM(play_tick), TG_SYSTEM(draw_board), TG_SYSTEM(draw_previews),
                                  TG_SYSTEM(update_hud), TG_SYSTEM(update_buttons), TG_SYSTEM(autosave))
                                .run_if(in_state(shell::Screen::Game, "in_game_screen"))
                                .run_if(shell::open_game_is(GameId::RavivaZuzav)));
}

// ------------------------------------------------------------ entering and leaving

void start_game(World& w) {
    core::save::Slot slot = family::current_slot(w);
    w.resource_mut<Whose>().slot = slot;
    // Held flags, queued commands and a running repeat from the last visit must not move the piece
    // of this game.
    w.resource_mut<Controls>() = Controls{};

    // Stays empty without a keeper or a record for this slot, and then a new game starts below.
    std::optional<rules::Stack> kept;
    if (auto* keeper = w.try_resource_mut<Keeper>()) {
        keeper->flush_unless(); // a record still pending (another player's) goes first
        if (auto record = keeper->load(slot)) kept = rules::Stack::from_saved(*record);
    }
    if (kept) {
        // `play` refers to the stored resource, because the assignment returns its left side. The
        // log line reads from it since `*kept` has been moved from.
        Play& play = w.resource_mut<Play>() = Play::resumed(std::move(*kept));
        log::info(LOG_TARGET, "ravivazuzav: carrying on {}'s game, paused: score {}, rows {}, level {}",
                  slot.debug(), play.stack.score, play.stack.lines, play.stack.level);
        return;
    }
    std::uint32_t seed = wall_seed();
    w.resource_mut<Play>() = Play::fresh(seed);
    log::info(LOG_TARGET, "ravivazuzav: new game, seed {}", seed);
}

// ------------------------------------------------------------ the play tick

void play_tick(World& w) {
    // After a stall of 2 seconds the game moves on by 0.1, so neither the countdown nor the
    // falling piece jumps ahead.
    double dt = std::min(w.resource<Time>().delta_secs(), MAX_FRAME_SECS);
    float dtf = static_cast<float>(dt);
    Controls& c = w.resource_mut<Controls>();
    Play& play = w.resource_mut<Play>();
    rules::Stack& stack = play.stack;

    for (float& f : c.flash)
        f = std::max(f - dtf, 0.0f);

    // The queue is taken out whole, and clear() then gives the moved-from vector a known empty
    // state for the next presses.
    std::vector<std::uint8_t> queue = std::move(c.queue);
    c.queue.clear();
    for (std::uint8_t command : queue) {
        switch (command) {
        case cmd::PAUSE:
            if (!play.stack.over) {
                play.paused = !play.paused;
                log::info(LOG_TARGET, "ravivazuzav: paused {}", play.paused);
            }
            continue;
        case cmd::RESUME:
            // Sets the flag instead of toggling it, so a repeated resume cannot pause the game
            // again.
            play.paused = false;
            continue;
        case cmd::PLAY_AGAIN:
            // Ignored during a running game, so Enter cannot throw it away.
            if (play.stack.over) {
                std::uint32_t seed = play.stack.seed + wall_seed();
                // Assigns into the same object, so the `stack` reference above stays valid and now
                // means the new game's stack. The old outcome, popup and `over_shown` go with it.
                play = Play::fresh(seed);
                log::info(LOG_TARGET, "ravivazuzav: play again, seed {}", seed);
            }
            continue;
        default:
            break;
        }
        if (command > cmd::WELL) continue;
        // Commands that arrive at such a moment are dropped, not kept for later. This is tested
        // per command: a drop that clears rows sets `clear_fx`, and the moves queued behind it are
        // skipped.
        if (play.countdown > 0 || play.paused || play.clear_fx || stack.over || !stack.active) continue;
        switch (command) {
        case cmd::LEFT:
        case cmd::RIGHT: {
            std::int32_t dir = command == cmd::LEFT ? -1 : 1;
            stack.shift(dir);
            // The latest sideways press sets the direction and restarts the delay, even when the
            // shift itself was blocked.
            c.repeat_dir = dir;
            c.repeat_wait = c.repeat_step = 0;
            break;
        }
        case cmd::TURN_LEFT:
            stack.rotate(true);
            break;
        case cmd::TURN_RIGHT:
        case cmd::WELL:
            stack.rotate(false);
            break;
        case cmd::DROP:
            if (auto result = stack.hard_drop()) show_clear(w, play, *result);
            break;
        case cmd::HOLD:
            stack.hold_piece();
            break;
        default: // DOWN acts through its held flag
            break;
        }
    }

    // The repeat follows the held sideways controls.
    if (c.repeat_dir != 0) {
        // With Left held, pressing and then releasing Right turns the repeat back to Left after a
        // new 0.16 second delay. This runs before the pause check, so a release during a pause
        // also ends the repeat.
        std::uint8_t own = c.repeat_dir < 0 ? cmd::LEFT : cmd::RIGHT;
        std::uint8_t other = c.repeat_dir < 0 ? cmd::RIGHT : cmd::LEFT;
        if (!c.held[own]) {
            if (c.held[other]) {
                c.repeat_dir = -c.repeat_dir;
                c.repeat_wait = c.repeat_step = 0;
            } else {
                c.repeat_dir = 0;
            }
        }
    }

    // Popups age ahead of the returns below, so they also run out during a pause, a clear freeze
    // or after the end.
    if (play.popup) {
        play.popup->elapsed += dtf;
        if (play.popup->elapsed > POPUP_SECS) play.popup.reset();
    }

    if (play.over_shown) {
        play.over_secs += dtf;
        return;
    }
    if (play.paused) return;
    if (play.countdown > 0) {
        play.countdown -= dtf;
        if (play.countdown <= 0) {
            // The first piece appears here, but the return below leaves its first fall to the next
            // frame.
            if (!stack.active && !stack.over) stack.spawn();
            log::info(LOG_TARGET, "ravivazuzav: go");
        }
        return;
    }
    play.since_go += dtf;
    // The rules stand still while the cleared rows blink; the next piece, if one is due, comes on
    // the frame after the freeze ends.
    if (play.clear_fx) {
        play.clear_fx->elapsed += dtf;
        if (play.clear_fx->elapsed >= CLEAR_SECS) play.clear_fx.reset();
        return;
    }
    if (!stack.active && !stack.over) stack.spawn();
    if (stack.active && !stack.over && c.repeat_dir != 0) {
        c.repeat_wait += dtf;
        if (c.repeat_wait >= REPEAT_DELAY_SECS) {
            c.repeat_step += dtf;
            // A long frame can give several steps: 0.1 seconds in `repeat_step` makes two shifts
            // and carries 0.01 over. A blocked shift ends the loop.
            while (c.repeat_step >= REPEAT_STEP_SECS) {
                c.repeat_step -= REPEAT_STEP_SECS;
                if (!stack.shift(c.repeat_dir)) break;
            }
        }
    }
    // The rules count in milliseconds, unlike the timers here.
    if (auto result = stack.tick(c.held[cmd::DOWN], dt * 1000.0)) show_clear(w, play, *result);
    // Catches an end that came without a lock result and so never reached show_clear.
    if (stack.over && !play.over_shown) end_game(w, play);
}

void show_clear(World& w, Play& play, const rules::LockResult& r) {
    const rules::Stack& s = play.stack;
    if (r.cleared > 0) {
        log::info(LOG_TARGET, "ravivazuzav: cleared {} rows (+{} points), score {}, rows {}, level {}",
                  r.cleared, r.points, s.score, s.lines, s.level);
        // A combo of 1 is shown as "Combo ×2", since the count starts at 0 for the first clear.
        std::string detail = r.combo <= 0 ? fmt::format("+{}", r.points)
                                          : fmt::format("Combo \u00d7{}  +{}", r.combo + 1, r.points);
        play.popup = Popup{clear_title(r), std::move(detail), 0};
        play.clear_fx = ClearFx{r.rows, r.board, 0};
    }
    // Comes after the clear popup and replaces it, so a clear that raises the level shows only the
    // new level; the row effect still runs.
    if (r.level_up) {
        log::info(LOG_TARGET, "ravivazuzav: level up to {}", s.level);
        play.popup = Popup{fmt::format("Level {}", s.level), "Faster!", 0};
    }
    if (s.over) end_game(w, play);
}

void end_game(World& w, Play& play) {
    // Both show_clear and play_tick can get here for one game, and the score must be handed in
    // once.
    if (play.over_shown) return;
    play.over_shown = true;
    play.over_secs = 0;
    Best& best = w.resource_mut<Best>();
    const rules::Stack& s = play.stack;
    // Compared before `best` is raised, or it could never be true. Equalling the best, say 1200
    // against 1200, does not count as a new one.
    play.new_best = s.score > best.value;
    best.value = std::max(best.value, s.score);
    log::info(LOG_TARGET, "ravivazuzav: game over, score {}, rows {}, best {}", s.score, s.lines, best.value);
    if (s.score == 0) {
        play.outcome = "A score of 0 doesn't go to the family board.";
        return;
    }
    nlohmann::json detail = {{"from", "app"}, {"level", s.level}, {"lines", s.lines}, {"mode", "solo"}};
    // Without a family board in the app there is nobody to hand the score to, and nothing to say.
    auto outcome = family::hand_in_score(w, SLUG, s.score, std::move(detail));
    play.outcome = outcome ? family::outcome_text(*outcome) : "";
}

} // namespace games::ravivazuzav
