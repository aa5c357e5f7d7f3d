// Sudoku's overlay panels over the board: the level picker (before a puzzle, or over one that it
// offers to keep) and the result card of a solve with its points breakdown. One overlay node follows
// the panel kind in `Play`; it is built when the kind changes and never while it stays the same. Its
// buttons only append intents.
#include "app/games/sudoku/sudoku.hpp"
#include "app/shell/screens.hpp"
#include "app/ui/ui.hpp"
#include "engine/window/window.hpp"

#include <algorithm>
#include <fmt/format.h>

namespace games::sudoku {

using namespace engine;

namespace {

// Bundles the handles the builders pass around; icons stays a default handle when there is no icon
// font resource.
struct Fonts {
    Handle<Font> regular, bold, icons;
};

// Returns the entity's commands and not just its id, so that callers can go on to insert a Node
// with margins.
EntityCommands line(Commands& c, Entity parent, std::string_view s, Handle<Font> font, float size,
                    Color color) {
    return ui::text(c, parent, s, font, size, color, {.line_height = 1.0f});
}

Entity spacer(Commands& c, Entity parent, float height) {
    Node n;
    n.height = px(height);
    return ui::child(c, parent, n).id();
}

// One action button of a panel: primary (green) or secondary (outlined, muted).
void spawn_panel_button(Commands& c, Entity parent, const Fonts& f, Intent intent, char32_t icon,
                        std::string_view text, bool secondary, bool auto_focus) {
    ui::ButtonStyle look = ui::style(secondary ? ui::Look::Quiet : ui::Look::Primary);
    // The quiet style gets a faint white border, which gives the secondary button its outline.
    if (secondary) look.border = Color{1, 1, 1, 0.14f};
    look.line_height = 1.0f;
    // The callback runs long after this function has returned, so it holds the intent by value and
    // no reference to the arguments.
    ui::button(c, parent,
               {.style = look,
                .label = text,
                .font = f.bold,
                .icon = ui::utf8(icon),
                .icon_font = f.icons,
                .auto_focus = auto_focus,
                .name = "sudoku_panel_button"},
               [intent](World& w) { push_intent(w, intent); });
}

// A gold highlight line with the star icon.
void spawn_panel_part(Commands& c, Entity parent, const Fonts& f, std::string_view text) {
    Entity row = ui::child(c, parent, ui::row(6)).id();
    line(c, row, ui::utf8(0xE614), f.icons, 16, ui::ACCENT);
    line(c, row, text, f.bold, 16, ui::ACCENT);
}

// Turns plain spaces into no-break spaces so that a part such as "+50 speed" is not split over two
// lines. Going byte by byte is fine for UTF-8, as the byte of a space never occurs inside a longer
// character.
std::string no_break(std::string s) {
    std::string out;
    for (char ch : s)
        out += ch == ' ' ? std::string("\u00A0") : std::string(1, ch);
    return out;
}

// Joins the solve points, which are always listed, with those bonuses and deductions that are not
// zero.
std::string breakdown(const Points& p) {
    std::vector<std::string> parts{fmt::format("{} solve", ui::group_digits(p.solve))};
    if (p.speed) parts.push_back(fmt::format("+{} speed", ui::group_digits(p.speed)));
    if (p.no_hints) parts.push_back(fmt::format("+{} no hints", ui::group_digits(p.no_hints)));
    // The number of hints is worked back from the points taken off, at a tenth of the solve points
    // each: with solve 1000 and 300 off, 300 / 100 gives 3. Mistakes use a twentieth, so 150 off
    // gives 150 / 50 = 3. Both counts hold only as long as the scoring uses the same shares. The
    // max with 1 avoids a division by zero when the solve points are too small.
    if (p.hints_off)
        parts.push_back(fmt::format("-{} for {}", ui::group_digits(p.hints_off),
                                    count_text(p.hints_off / std::max(p.solve / 10, 1u), "hint")));
    if (p.mistakes_off)
        parts.push_back(fmt::format("-{} for {}", ui::group_digits(p.mistakes_off),
                                    count_text(p.mistakes_off / std::max(p.solve / 20, 1u), "mistake")));
    // Comes last to explain why the parts may not add up to the total: the total itself is the
    // lower limit that was applied.
    if (p.floored) parts.push_back(fmt::format("never below {}", ui::group_digits(p.total)));
    std::string out;
    // The separator keeps its ordinary spaces, so a long line can wrap between parts but not
    // within one.
    for (std::size_t i = 0; i < parts.size(); ++i)
        out += (i ? "  ·  " : "") + no_break(parts[i]);
    return out;
}

struct LevelRow {
    Difficulty level;
    const char* blurb;
};
// The order here is the order on screen. The bests are looked up by the enum value and not by the
// position in this table, so rows can be moved freely.
constexpr LevelRow LEVELS[4] = {{Difficulty::Easy, "Plenty of numbers to start with"},
                                {Difficulty::Medium, "Fewer numbers, the same simple steps"},
                                {Difficulty::Hard, "You'll need pairs and pointing numbers"},
                                {Difficulty::Expert, "The toughest. Take your time"}};

// Serves both picker kinds. Over a running puzzle the subtitle warns that it will end, and a
// button to keep playing is added at the bottom.
void build_picker(Commands& c, Entity overlay, Panel k, const Fonts& f, const Play& play, float width) {
    line(c, overlay, "Pick a level", f.bold, 26, ui::LIGHT_TEXT);
    EntityCommands sub = line(c, overlay,
                              k == Panel::Picker ? "Every puzzle has exactly one answer."
                                                 : "Starting a new puzzle ends this one.",
                              f.regular, 14, ui::MUTED_TEXT);
    Node sub_node;
    sub_node.margin.bottom = px(6);
    sub.insert(sub_node);
    ui::ButtonStyle look = ui::style(ui::Look::Secondary);
    look.background = ui::PANEL;
    look.pad_x = 16;
    look.pad_y = 10;
    for (const LevelRow& row : LEVELS) {
        Node n = ui::row(0);
        n.width = px(width);
        n.justify_content = JustifyContent::SpaceBetween;
        // Keyboard focus starts on the level held in Play, but only when no puzzle is at stake.
        // Over a puzzle no level takes it, so a stray Enter does not throw the puzzle away.
        EntityCommands b =
            ui::button(c, overlay,
                       {.style = look,
                        .auto_focus = k == Panel::Picker && play.level == row.level,
                        .node = n,
                        .name = "sudoku_level"},
                       [level = row.level](World& w) { push_intent(w, Intent::new_puzzle(level)); });
        // The columns inside the button ignore the pointer, so that a press on them reaches the
        // button itself.
        Entity names = ui::child(c, b.id(), ui::column(2), Pickable::IGNORE()).id();
        line(c, names, rules::difficulty_name(row.level), f.bold, 19, ui::LIGHT_TEXT);
        line(c, names, row.blurb, f.regular, 13, ui::MUTED_TEXT);
        // Indexed by the level's enum value, so bests needs an entry for each level in the table.
        const LevelBest& best = play.bests[static_cast<std::size_t>(row.level)];
        // A level without a best ends its row here, with just the names on the left. Anything
        // added further down in the loop would be skipped for such levels as well.
        if (!best.known()) continue;
        Node right = ui::column(0);
        right.align_items = AlignItems::FlexEnd;
        Entity col = ui::child(c, b.id(), right, Pickable::IGNORE()).id();
        line(c, col, "Best", f.regular, 11, ui::MUTED_TEXT);
        // Points and time are separate optionals, so a row may show either one alone.
        if (best.points)
            line(c, col, fmt::format("{} pts", ui::group_digits(*best.points)), f.bold, 15, ui::ACCENT);
        if (best.secs) line(c, col, clock_text(double(*best.secs)), f.regular, 12, ui::MUTED_TEXT);
    }
    if (k == Panel::PickerOverGame) {
        spacer(c, overlay, 4);
        // Takes the focus that the level rows gave up, which makes Enter the way back to the
        // puzzle.
        spawn_panel_button(c, overlay, f, Intent::of(Intent::Kind::ClosePicker), 0xE138, "Keep playing", true,
                           true);
    }
}

// Both the game and the result must be set before the panel turns to Solved. If either is missing
// the overlay is left empty, and sync_panel does not build it again while the kind stays the same.
void build_result(Commands& c, Entity overlay, const Fonts& f, const Play& play, float width) {
    if (!play.game || !play.result) return;
    const SolveResult& r = *play.result;
    const std::string_view name = rules::difficulty_name(r.level);
    line(c, overlay, ui::utf8(0xE184), f.icons, 44, ui::GREEN);
    line(c, overlay, "Solved!", f.bold, 30, ui::LIGHT_TEXT);
    Node total_row = ui::row(8);
    total_row.align_items = AlignItems::Baseline;
    Entity totals = ui::child(c, overlay, total_row).id();
    line(c, totals, ui::group_digits(r.points.total), f.bold, 48, ui::ACCENT);
    line(c, totals, "points", f.bold, 18, ui::ACCENT);

    // The maximum width below makes a long breakdown wrap within the card, and centring applies to
    // each of its lines.
    EntityCommands parts = ui::text(c, overlay, breakdown(r.points), f.regular, 13, ui::MUTED_TEXT,
                                    {.line_height = 1.0f, .centred = true});
    Node parts_node;
    parts_node.max_width = px(width);
    parts_node.margin.bottom = px(2);
    parts.insert(parts_node);

    // The comparison uses two sets of bests: the ones from before this solve, for the "was"
    // values, and the current ones in Play, for the case where nothing was beaten.
    const LevelBest& before = r.solve.before;
    const LevelBest& now = play.bests[static_cast<std::size_t>(r.level)];
    const bool first = !before.known();
    // A first solve has nothing to be compared with, so it is tested first. A new best is
    // announced only if it was also saved; otherwise the card falls back to the best held in Play,
    // if there is one.
    if (first)
        spawn_panel_part(c, overlay, f, fmt::format("Your first {} solve!", name));
    else if (r.solve.new_points && r.saved)
        spawn_panel_part(c, overlay, f,
                         fmt::format("New best! (was {})", ui::group_digits(before.points.value_or(0))));
    else if (now.points)
        line(c, overlay, fmt::format("Your best {} score is {}", name, ui::group_digits(*now.points)),
             f.regular, 15, ui::MUTED_TEXT);

    EntityCommands time = line(c, overlay, fmt::format("{} in {}", name, clock_text(double(r.secs))), f.bold,
                               19, ui::LIGHT_TEXT);
    Node time_node;
    time_node.margin.top = px(6);
    time.insert(time_node);

    // Time is judged apart from points, so a solve can be the fastest without being the best
    // score, or the other way round. On a first solve both lines are left out, since the highlight
    // above already covers it.
    if (!first) {
        if (r.solve.new_time && r.saved)
            line(c, overlay,
                 fmt::format("Your fastest yet (was {})", clock_text(double(before.secs.value_or(0)))),
                 f.bold, 15, ui::ACCENT);
        else if (now.secs)
            line(c, overlay, fmt::format("Your best {} time is {}", name, clock_text(double(*now.secs))),
                 f.regular, 15, ui::MUTED_TEXT);
    }
    // These counts come from the game and not from the result, so play.game must still be the
    // puzzle that was solved.
    line(c, overlay,
         fmt::format("{}  ·  {}", count_text(play.game->hints, "hint"),
                     count_text(play.game->mistakes, "mistake")),
         f.regular, 14, ui::MUTED_TEXT);
    spacer(c, overlay, 6);
    // Has the starting focus, so Enter begins another round; the button for a new difficulty must
    // be reached first.
    spawn_panel_button(c, overlay, f, Intent::of(Intent::Kind::PlayAgain), 0xE036, "Play again", false, true);
    spawn_panel_button(c, overlay, f, Intent::of(Intent::Kind::NewDifficulty), 0xEC8C, "New difficulty", true,
                       false);
}

} // namespace

// Compares the panel kind in Play with the kind stored on the overlay entity and then does one of
// three things: removes the overlay, leaves it alone, or replaces it.
void sync_panel(World& w) {
    auto bodies = w.query<Body>().entities();
    const auto* window = w.try_resource<Window>();
    // Without exactly one body to attach to, or without a window to measure, nothing is touched,
    // not even an overlay that should go; a later call can catch up.
    if (bodies.size() != 1 || !window) return;
    const Play& play = w.resource<Play>();
    const Panel k = play.panel;
    auto panels = w.query<PanelNode>().entities();
    std::optional<Entity> built = panels.empty() ? std::nullopt : std::optional(panels.front());
    Commands& c = w.commands();
    if (k == Panel::Hidden) {
        if (built) c.despawn(*built);
        return;
    }
    // Only the kind is compared, so the content is fixed at build time: new bests or a resized
    // window do not show until the kind changes. Going from Picker to PickerOverGame does count as
    // a change.
    if (built && w.get<PanelNode>(*built)->kind == k) return;
    // The old overlay goes before the new one is spawned, so two panels do not pile up.
    if (built) c.despawn(*built);

    const auto& fonts = w.resource<shell::Fonts>();
    Fonts f{fonts.regular, fonts.bold, {}};
    if (const auto* icons = w.try_resource<ui::IconFont>()) f.icons = icons->font;
    // Leaves 64 px beside the content and keeps it between 240 and 380: a 400 px window gives 336,
    // a 280 px one is raised from 216 to 240, and a 1000 px one is capped at 380.
    const float width = std::clamp(window->width - 64.0f, 240.0f, 380.0f);

    // PanelNode{k} records what was built, and it is what the next call finds and compares.
    Entity overlay = ui::child(c, bodies.front(), ui::overlay(16, 10), PanelNode{k},
                               BackgroundColor{ui::DARK}, GlobalZIndex{10})
                         .id();
    // Hidden has already returned above, so the else branch handles the picker kinds; a new panel
    // kind would need its own branch here.
    if (k == Panel::Solved)
        build_result(c, overlay, f, play, width);
    else
        build_picker(c, overlay, k, f, play, width);
}

} // namespace games::sudoku
