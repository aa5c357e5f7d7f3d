// Sudoku's module and game flow: the build step, taking over a player's kept puzzle on entering,
// entering and leaving the screen, the play clock with focus and suspend tracking, redraw pacing, the
// intents handler with new puzzles and the solve check, scoring against par and recording bests.
#include "app/crashlog/crashlog.hpp"
#include "app/family/family.hpp"
#include "app/games/sudoku/sudoku.hpp"
#include "app/shell/screens.hpp"
#include "engine/log.hpp"
#include "engine/window/events.hpp"
#include "engine/window/window.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fmt/format.h>
#include <limits>

namespace games::sudoku {

using namespace engine;

// ------------------------------------------------------------ texts and numbers

std::string clock_text(double secs) {
    // A NaN or negative time shows as 0:00, and fractions of a second are cut off, not rounded.
    // 75.9 gives "1:15" and 3725 gives "1:02:05"; the hours part appears only from 3600 seconds
    // on.
    std::uint64_t s = std::isnan(secs) || secs < 0 ? 0 : static_cast<std::uint64_t>(secs);
    if (s < 3600) return fmt::format("{}:{:02}", s / 60, s % 60);
    return fmt::format("{}:{:02}:{:02}", s / 3600, (s / 60) % 60, s % 60);
}

// The plural is made by adding an "s", so `word` must be a singular that takes one: 0 gives "No
// hints" and 1 gives "1 hint" for the word "hint".
std::string count_text(std::uint64_t n, std::string_view word) {
    if (n == 0) return fmt::format("No {}s", word);
    if (n == 1) return fmt::format("1 {}", word);
    return fmt::format("{} {}s", n, word);
}

// Without a RealTime resource the time is 0, so the clock then stands still.
double now_of(const World& w) {
    const auto* real = w.try_resource<RealTime>();
    return real ? real->elapsed_secs() : 0.0;
}

// `elapsed` holds the finished stretches of play and `running_since` the start of the current one,
// if the clock runs. The current stretch counts as zero when `now` lies before its start, so the
// result never drops below `elapsed`.
double Play::seconds_at(double now) const {
    return elapsed + (running_since ? std::max(now - *running_since, 0.0) : 0.0);
}

// A player with no entry in the store gets four default entries, one for each difficulty, and
// nothing is added to the store.
std::array<LevelBest, 4> bests_of(const rules::best::Store& store, const Slot& slot) {
    auto it = store.players.find(slot.key());
    if (it == store.players.end()) return {};
    return it->second.levels;
}

// ------------------------------------------------------------ scoring

std::uint32_t base_points(Difficulty d) {
    // The difficulty's numeric value is the index here, in the par table and in `Play::bests`, so
    // the enumerators must stay within 0 to 3 and in the order of these tables.
    static constexpr std::array<std::uint32_t, 4> BASE{1000, 2000, 4000, 8000};
    return BASE[static_cast<std::size_t>(d)];
}

// Seconds at which the speed bonus reaches zero; slower solves lose nothing further for time.
double par_secs(Difficulty d) {
    static constexpr std::array<double, 4> PAR{900.0, 1500.0, 2400.0, 3600.0};
    return PAR[static_cast<std::size_t>(d)];
}

// Narrows to 32 bits by stopping at the largest value instead of wrapping round to a small one.
static std::uint32_t capped(std::uint64_t v) {
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(v, std::numeric_limits<std::uint32_t>::max()));
}

// With base 1000 and par 900, a solve in 450 s with one hint and two mistakes gets 1000 for the
// solve, 500 for speed and no bonus for playing without hints. It loses 100 for the hint and 2 x
// 50 for the mistakes, so the total is 1300.
Points score(Difficulty d, std::uint64_t secs, std::uint32_t hints, std::uint32_t mistakes) {
    const std::uint64_t base = base_points(d);
    const double par = par_secs(d);
    Points p;
    p.solve = static_cast<std::uint32_t>(base);
    // The bonus falls in a straight line from the full base at 0 seconds to nothing at par.
    p.speed = static_cast<std::uint32_t>(std::round(std::max(par - double(secs), 0.0) * double(base) / par));
    p.no_hints = hints == 0 ? static_cast<std::uint32_t>(base / 4) : 0;
    // Widening before the multiplication keeps the products in 64 bits. The total is worked out
    // from these full values; the capped copies are what the result carries for showing.
    const std::uint64_t hints_off = std::uint64_t(hints) * (base / 10);
    const std::uint64_t mistakes_off = std::uint64_t(mistakes) * (base / 20);
    p.hints_off = capped(hints_off);
    p.mistakes_off = capped(mistakes_off);
    const std::uint64_t gained = base + p.no_hints + p.speed;
    const std::uint64_t lost = hints_off + mistakes_off;
    // The values are unsigned, so a loss larger than the gain must be caught before subtracting,
    // or the result would wrap to a huge number.
    const std::uint64_t raw = lost > gained ? 0 : gained - lost;
    // A solve is worth at least a tenth of its base. With base 1000, a raw 60 becomes 100 and is
    // marked as floored, while a raw 100 stays 100 without the mark.
    p.floored = raw < base / 10;
    p.total = capped(p.floored ? base / 10 : raw);
    return p;
}

std::string Points::debug() const {
    return fmt::format(
        "Points {{ solve: {}, speed: {}, no_hints: {}, hints_off: {}, mistakes_off: {}, total: {}, "
        "floored: {} }}",
        solve, speed, no_hints, hints_off, mistakes_off, total, floored);
}

std::string Solve::debug() const {
    return fmt::format("Solve {{ before: {}, new_points: {}, new_time: {} }}", before.debug(), new_points,
                       new_time);
}

// ------------------------------------------------------------ new puzzles and the solve check

void new_puzzle(Play& play, Difficulty d) {
    // The wall clock in nanoseconds seeds the generator, so each call normally gets a different
    // seed. A clock set before the epoch gives a negative count, which is replaced by 1.
    auto since = std::chrono::system_clock::now().time_since_epoch();
    auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
    std::uint64_t seed = nanos < 0 ? 1 : static_cast<std::uint64_t>(nanos);
    // The steady clock times the generation because the wall clock can be changed while it runs.
    auto started = std::chrono::steady_clock::now();
    rules::Puzzle puzzle = rules::generate(seed, d);
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    auto clues = std::count_if(puzzle.givens.begin(), puzzle.givens.end(), [](auto v) { return v != 0; });
    log::info(LOG_TARGET, "sudoku: new {} puzzle, seed {}, {} clues, made in {:.1f} ms",
              rules::difficulty_name(d), seed, clues, ms);
    // From here the whole play state is set back for the new puzzle. The old stretch of time is
    // dropped rather than added up, and the clock is left stopped: `run_clock` starts it once it
    // finds the panel hidden.
    play.game = rules::Game::start(puzzle);
    play.panel = Panel::Hidden;
    play.selected.reset();
    play.notes_mode = false;
    play.running_since.reset();
    play.elapsed = 0.0;
    play.level = d;
}

// Adds the running stretch to `elapsed` and marks the clock as stopped. A second call changes
// nothing, as no stretch is left to add.
static void stop_clock(Play& play, double now) {
    if (play.running_since) play.elapsed += std::max(now - *play.running_since, 0.0);
    play.running_since.reset();
}

void check_solved(Play& play, double now) {
    // Only a hidden panel lets a solve through, and the panel becomes Solved below, so one
    // finished puzzle is scored once however often this is called.
    if (play.panel != Panel::Hidden || !play.game || !play.game->solved()) return;
    // The clock has to stop before `elapsed` is read, or the last stretch of play would be missing
    // from the result.
    stop_clock(play, now);
    const double e = std::isnan(play.elapsed) ? 0.0 : std::max(play.elapsed, 0.0);
    const auto secs = static_cast<std::uint64_t>(std::floor(e));
    const rules::Game& g = *play.game;
    const Difficulty level = g.level;
    Points points = score(level, secs, g.hints, g.mistakes);

    LevelBest& best = play.bests[static_cast<std::size_t>(level)];
    // Both comparisons must come before the two writes below, which change the same entry. Points
    // and time are judged apart, so a slow solve can set one and not the other; an equal result is
    // not a new best.
    Solve solve{best, !best.points || *best.points < points.total, !best.secs || secs < *best.secs};
    if (solve.new_points) best.points = points.total;
    if (solve.new_time) best.secs = secs;

    // `save_best` later replaces the solve part with what the store reports and sets the last
    // field according to whether the write succeeded.
    play.result = SolveResult{solve, secs, points, level, false};
    // Handed over through the play state: `save_best` runs after `apply_intents` in the update
    // chain and picks it up in the same frame.
    play.pending_best = PendingBest{points.total, level, secs};
    play.panel = Panel::Solved;
    log::info(LOG_TARGET, "sudoku: solved {} in {}, {} points ({}), {}", rules::difficulty_name(level),
              clock_text(double(secs)), points.total, points.debug(), solve.debug());
}

// ------------------------------------------------------------ the intents handler

// Applies one intent; false for a digit that was ignored (no solve check follows it).
static bool apply(World& w, Play& play, const Intent& in) {
    using K = Intent::Kind;
    // Comes before the look at the panel, so leaving works during play and with any panel open.
    if (in.kind == K::Leave) {
        set_next_state(w, shell::Screen::Picker);
        return true;
    }
    // With the panel hidden every case returns from this block, so the second switch sees only
    // intents that arrive while a panel is open. Board intents are ignored there.
    if (play.panel == Panel::Hidden) {
        switch (in.kind) {
        case K::Select:
            // The board has cells 0 to 80; a larger number leaves the selection as it was.
            if (in.cell < 81) play.selected = in.cell;
            return true;
        case K::Move:
            if (!play.selected) {
                // The first move only places the selection on the centre cell, row 4 and column 4,
                // whatever its direction.
                play.selected = 40;
            } else {
                // Row and column are limited separately, so a move stops at the edge instead of
                // running on into the next row: one step right from cell 8 stays on cell 8.
                int row = std::clamp(int(*play.selected / 9) + in.rows, 0, 8);
                int col = std::clamp(int(*play.selected % 9) + in.cols, 0, 8);
                play.selected = static_cast<std::uint8_t>(row * 9 + col);
            }
            return true;
        case K::Digit:
            // `digit_done` blocks a finished digit for pencil marks as well as for entries.
            if (!play.selected || !play.game || play.game->digit_done(in.digit)) return false;
            if (play.notes_mode)
                play.game->toggle_note(*play.selected, in.digit);
            else
                play.game->enter(*play.selected, in.digit);
            return true;
        case K::Erase:
            if (play.game && play.selected) play.game->erase(*play.selected);
            return true;
        case K::Undo:
            // The selection follows the cell that was undone; when there is nothing to undo it
            // stays where it is.
            if (play.game)
                if (auto cell = play.game->undo()) play.selected = *cell;
            return true;
        case K::Notes:
            play.notes_mode = !play.notes_mode;
            return true;
        case K::Hint:
            // The current selection, which may be empty, is passed to the game, and the selection
            // then moves to the cell the hint reports.
            if (play.game)
                if (auto cell = play.game->hint(play.selected)) play.selected = *cell;
            return true;
        case K::OpenPicker:
            // The game stays in place behind the picker. The clock stops because `run_clock` lets
            // it run only with the panel hidden.
            play.panel = Panel::PickerOverGame;
            return true;
        default:
            return true;
        }
    }
    switch (in.kind) {
    case K::New:
        // `new_puzzle` also hides the panel, so a second New in the same batch has no effect.
        if (play.panel == Panel::Picker || play.panel == Panel::PickerOverGame) new_puzzle(play, in.level);
        break;
    case K::ClosePicker:
        // The plain Picker cannot be closed this way, because it has no game to go back to.
        if (play.panel == Panel::PickerOverGame) play.panel = Panel::Hidden;
        break;
    case K::PlayAgain:
        if (play.panel == Panel::Solved && play.game) new_puzzle(play, play.game->level);
        break;
    // From the solved panel both lead to the plain Picker, so the finished board cannot be
    // reopened by closing it.
    case K::OpenPicker:
    case K::NewDifficulty:
        if (play.panel == Panel::Solved) play.panel = Panel::Picker;
        break;
    default:
        break;
    }
    return true;
}

void apply_intents(World& w) {
    // The list is taken out first because applying an intent needs the world. The clear then gives
    // the moved-from vector a definite empty state.
    std::vector<Intent> list = std::move(w.resource_mut<Intents>().list);
    w.resource_mut<Intents>().list.clear();
    if (list.empty()) return;
    const double now = now_of(w);
    auto& play = w.resource_mut<Play>();
    // The check follows each intent rather than the whole batch. If a digit solves the puzzle and
    // an Erase comes after it in the same frame, the Erase already meets the Solved panel and
    // cannot damage the board.
    for (const Intent& in : list)
        if (apply(w, play, in)) check_solved(play, now);
    w.send(RequestRedraw{});
}

// ------------------------------------------------------------ entering and leaving

void resume_game(World& w) {
    const Slot slot = family::current_slot(w);
    auto& play = w.resource_mut<Play>();
    // Player and bests are refreshed on every entry, even when the puzzle in memory is kept.
    play.player = slot;
    play.bests = bests_of(w.resource<Saves>().store, slot);
    // The puzzle in memory already belongs to this player, so it goes on with its own time,
    // selection and panel.
    if (play.owner && *play.owner == slot) return;

    std::optional<std::pair<rules::Game, double>> kept;
    if (auto* keeper = w.try_resource_mut<Keeper>()) {
        // Staged changes are flushed before the load, without the wait that `autosave` allows for
        // clock-only changes.
        keeper->flush_unless();
        kept = kept_puzzle(*keeper, slot);
    }
    play.selected.reset();
    play.notes_mode = false;
    play.result.reset();
    // Dropped without `stop_clock`, since any open stretch belongs to the previous owner's puzzle.
    play.running_since.reset();
    if (kept) {
        log::info(LOG_TARGET, "sudoku: carrying on {}'s {} puzzle at {}", slot.debug(),
                  rules::difficulty_name(kept->first.level), clock_text(kept->second));
        play.level = kept->first.level;
        play.game = std::move(kept->first);
        play.panel = Panel::Hidden;
        play.elapsed = kept->second;
    } else {
        // The panel is left alone here: `enter_game` runs next, finds no game and opens the
        // picker.
        play.game.reset();
        play.elapsed = 0.0;
    }
    // Set even when no puzzle was found. `autosave` and `leave_game` stage under this slot, so it
    // must change together with the game.
    play.owner = slot;
}

void enter_game(World& w) {
    // Intents left over from an earlier visit must not act on this one.
    w.resource_mut<Intents>().list.clear();
    auto& play = w.resource_mut<Play>();
    // A solved puzzle is not shown again on entering; an unfinished one keeps its panel and
    // selection.
    if (play.panel == Panel::Solved || !play.game) {
        play.game.reset();
        play.selected.reset();
        play.panel = Panel::Picker;
    }
}

void leave_game(World& w) {
    auto& play = w.resource_mut<Play>();
    // Stopping first makes `elapsed` the full play time, which the record below takes.
    stop_clock(play, now_of(w));
    auto* keeper = w.try_resource_mut<Keeper>();
    if (!keeper || !play.owner) return;
    // `record_of` gives nothing for a missing or solved game, and that is staged too, so a
    // finished puzzle is not kept as unfinished.
    keeper->stage(*play.owner, record_of(play, play.elapsed));
    keeper->flush_unless();
}

// ------------------------------------------------------------ clock, focus and pacing

void track_focus(World& w) {
    // The cursors are local to this system and remember how far it has read, so each message is
    // handled once.
    auto& life = w.local<MessageCursor<AppLifecycle>>();
    auto& hidden = w.local<MessageCursor<WindowOccluded>>();
    auto lifecycle = life.read(w);
    auto occlusion = hidden.read(w);
    if (lifecycle.empty() && occlusion.empty()) return;
    auto& play = w.resource_mut<Play>();
    // Messages are applied in order and the last one decides: a suspend and a resume in one frame
    // leave the game not suspended.
    for (const AppLifecycle* m : lifecycle) {
        if (m->event == Lifecycle::WillSuspend || m->event == Lifecycle::Suspended) play.suspended = true;
        if (m->event == Lifecycle::WillResume || m->event == Lifecycle::Resumed) play.suspended = false;
    }
    for (const WindowOccluded* m : occlusion)
        play.occluded = m->occluded;
}

void run_clock(World& w) {
    const double now = now_of(w);
    const auto* window = w.try_resource<Window>();
    // Without a window resource the game counts as focused.
    const bool focused = !window || window->focused;
    const Play& seen = w.resource<Play>();
    const bool run = seen.panel == Panel::Hidden && !seen.suspended && !seen.occluded && focused;
    // Nothing to do while the clock already is as it should be. Past this line it has to be either
    // started or stopped, and mutable access to the play state is taken only then.
    if (run == seen.running_since.has_value()) return;
    auto& play = w.resource_mut<Play>();
    if (run)
        play.running_since = now;
    else
        stop_clock(play, now);
}

void pace_redraw(World& w) {
    using namespace std::chrono;
    const bool running = w.resource<Play>().running_since.has_value();
    // With the clock running, a focused window wakes at least every 250 ms so the shown seconds
    // keep up; otherwise 5 s is enough, and 60 s without focus. `apply_intents` asks for its own
    // redraw, so input need not wait for these.
    UpdateModes modes;
    modes.focused =
        UpdateMode::Reactive(running ? nanoseconds(milliseconds(250)) : nanoseconds(seconds(5)), false);
    modes.unfocused = UpdateMode::Reactive(seconds(60), false);
    w.set_resource_if_neq(modes);
}

// ------------------------------------------------------------ bests

void save_best(World& w) {
    auto& play = w.resource_mut<Play>();
    if (!play.pending_best) return;
    PendingBest pending = *play.pending_best;
    // Taken off before the store is called, so one solve is recorded once and a failed write is
    // not tried again every frame.
    play.pending_best.reset();
    auto& store = w.resource_mut<Saves>().store;
    rules::best::Recorded recorded = store.record(play.player, pending.level, pending.points, pending.secs);
    if (recorded.error) {
        log::warn(LOG_TARGET, "sudoku: best not saved: {}", recorded.error->message);
        crashlog::note(fmt::format("sudoku bests: {}", recorded.error->message));
    }
    if (play.result) {
        // The store's own comparison replaces the one made in `check_solved` from the copy in the
        // play state.
        play.result->solve = Solve{recorded.before, recorded.new_points, recorded.new_time};
        play.result->saved = !recorded.error;
    }
    play.bests = bests_of(store, play.player);
}

// ------------------------------------------------------------ the build step

void SudokuPlugin::build(App& app) {
    shell::mark_playable(app, shell::GameId::Sudoku);
    app.insert_resource(Saves{open_bests()});
    app.insert_resource(Play{});
    app.insert_resource(Intents{});
    app.world().emplace_resource<Keeper>(Keeper::open(KEEP_FILE, KEEP_LABEL));

    // The Game screen alone does not tell which game is open, so every system below also needs
    // this condition.
    Condition open = shell::open_game_is(shell::GameId::Sudoku);
    // The order matters: `resume_game` settles whose puzzle is in memory, `enter_game` picks the
    // panel from that, and only then is the screen built.
    app.add_systems(
        OnEnter(shell::Screen::Game),
        chain(TG_SYSTEM(resume_game), TG_SYSTEM(enter_game), TG_SYSTEM(spawn_screen)).run_if(open));
    app.add_systems(OnExit(shell::Screen::Game), SystemSet(TG_SYSTEM(leave_game)).run_if(open));
    // Chained so that one frame carries input through to the screen: nodes are rebuilt before they
    // are drawn, key intents are queued before they are applied, and a best is saved right after
    // the solve. The clock follows the panel's final state, and `autosave` comes last to stage
    // what the frame ended with.
    app.add_systems(Update,
                    chain(TG_SYSTEM(rebuild_screen), TG_SYSTEM(track_focus), TG_SYSTEM(keyboard_intents),
                          TG_SYSTEM(apply_intents), TG_SYSTEM(save_best), TG_SYSTEM(run_clock),
                          TG_SYSTEM(draw_board), TG_SYSTEM(draw_pad), TG_SYSTEM(update_hud),
                          TG_SYSTEM(sync_panel), TG_SYSTEM(pace_redraw), TG_SYSTEM(autosave))
                        .run_if(in_state(shell::Screen::Game, "on_game"))
                        .run_if(open));
}

} // namespace games::sudoku
