// Keyboard focus, key activation and the focus ring.
#include "app/desktop/desktop.hpp"

#include "app/shell/pacing.hpp"
#include "app/shell/pieces.hpp"
#include "engine/input/input.hpp"
#include "engine/ui/ui.hpp"

#include <algorithm>
#include <cmath>

namespace desktop {

using namespace engine;
using shell::AutoFocus;
using shell::Focusable;
using shell::KeyActivate;
using shell::KeyFocus;
using shell::Screen;

namespace {

float real_secs(const World& w) {
    return static_cast<float>(w.resource<RealTime>().elapsed_secs());
}

// Places the focus: KeyFocus marked changed even when the entity is the same.
void place_focus(World& w, Entity e) {
    auto& focus = w.resource_mut<KeyFocus>();
    focus.entity = e;
    focus.shown = true;
}

std::optional<std::size_t> index_of(const std::vector<Candidate>& c, std::optional<Entity> e) {
    if (!e) return std::nullopt;
    for (std::size_t i = 0; i < c.size(); ++i)
        if (c[i].entity == *e) return i;
    return std::nullopt;
}

std::optional<std::size_t> open_game_tile(const std::vector<Candidate>& c, shell::GameId open) {
    for (std::size_t i = 0; i < c.size(); ++i)
        if (c[i].tile == open) return i;
    return std::nullopt;
}

} // namespace

std::vector<Candidate> focus_candidates(World& w) {
    std::vector<Candidate> out;
    for (auto [e, f, node, transform, vis] :
         w.query<Focusable, ComputedNode, UiGlobalTransform, InheritedVisibility>()) {
        if (!vis.visible || !(node.size.x > 0)) continue;
        Vec2 c = transform.center();
        Candidate cand{e, Vec2{c.x * node.inverse_scale_factor, c.y * node.inverse_scale_factor},
                       std::nullopt};
        if (const auto* tile = w.get<shell::PickerTile>(e)) cand.tile = tile->game;
        out.push_back(cand);
    }
    std::stable_sort(out.begin(), out.end(), [](const Candidate& a, const Candidate& b) {
        float ay = std::round(a.centre.y), by = std::round(b.centre.y);
        if (ay != by) return ay < by;
        return std::round(a.centre.x) < std::round(b.centre.x);
    });
    return out;
}

std::size_t arrow_target(const std::vector<Candidate>& candidates, std::size_t from, Vec2 d) {
    Vec2 c = candidates[from].centre;
    std::size_t best = from;
    float best_score = std::numeric_limits<float>::infinity();
    for (std::size_t j = 0; j < candidates.size(); ++j) {
        if (j == from) continue;
        Vec2 v{candidates[j].centre.x - c.x, candidates[j].centre.y - c.y};
        float along = v.x * d.x + v.y * d.y;
        if (!(along > 1)) continue;
        float px = v.x - d.x * along, py = v.y - d.y * along;
        float perp = std::sqrt(px * px + py * py);
        // Only what lies more ahead than twice as far off to the side counts:
        // at the end of a row the focus stays, rather than leaving for a
        // button far above or below that is a little further that way.
        if (perp > 2 * along) continue;
        float score = along + 2 * perp;
        if (score < best_score) { // strict: the earlier in reading order wins a tie
            best_score = score;
            best = j;
        }
    }
    return best;
}

void hide_focus_on_click(World& w) {
    const auto& mouse = w.resource<ButtonInput<MouseButton>>();
    if (mouse.just_pressed().empty() || !w.resource<KeyFocus>().shown) return;
    w.resource_mut<KeyFocus>().shown = false;
}

void drop_lost_focus(World& w) {
    const KeyFocus& focus = w.resource<KeyFocus>();
    if (!focus.entity) return;
    const auto* vis = w.get<InheritedVisibility>(*focus.entity);
    if (vis && vis->visible) return; // get() is null for a gone entity too
    auto& f = w.resource_mut<KeyFocus>();
    f.entity.reset();
    f.shown = false;
}

void take_auto_focus(World& w) {
    for (Entity e : w.query<AutoFocus, InheritedVisibility>().entities()) {
        if (!w.changed<InheritedVisibility>(e) || !w.get<InheritedVisibility>(e)->visible) continue;
        w.resource_mut<KeyFocus>() = KeyFocus{e, true};
        w.resource_mut<FromPanel>().value = true;
        w.resource_mut<PanelFocus>() = PanelFocus{real_secs(w), true};
    }
}

void focus_keys(World& w) {
    std::vector<Candidate> cands = focus_candidates(w);
    if (cands.empty()) return;
    const auto& keys = w.resource<ButtonInput<KeyCode>>();
    const Screen screen = w.resource<State<Screen>>().current;
    const shell::GameId open = w.resource<shell::OpenGame>().game;
    const KeyFocus focus = w.resource<KeyFocus>();
    const std::size_t n = cands.size();
    const std::optional<std::size_t> cur = index_of(cands, focus.entity);
    const bool picker = screen == Screen::Picker;

    // Activation keys.
    bool enter = keys.any_just_pressed({KeyCode::Enter, KeyCode::NumpadEnter});
    bool space = keys.just_pressed(KeyCode::Space);
    if (enter || space) {
        if (cur && focus.shown) {
            const PanelFocus& guard = w.resource<PanelFocus>();
            if (real_secs(w) - guard.at < PANEL_GUARD_SECS) return;
            if (!enter && guard.fresh) return;
            Entity target = cands[*cur].entity;
            w.commands().trigger(target, KeyActivate{target});
            return;
        }
        if (picker && !focus.shown) {
            std::size_t i = cur ? *cur : open_game_tile(cands, open).value_or(0);
            place_focus(w, cands[i].entity);
            return;
        }
        // Otherwise the key falls through to the other-keys rule below.
    }

    // Tab and Shift+Tab.
    if (keys.just_pressed(KeyCode::Tab)) {
        bool back = keys.any_pressed({KeyCode::ShiftLeft, KeyCode::ShiftRight});
        std::size_t i;
        if (cur && focus.shown)
            i = back ? (*cur + n - 1) % n : (*cur + 1) % n;
        else if (cur)
            i = *cur;
        else if (auto tile = picker ? open_game_tile(cands, open) : std::nullopt)
            i = *tile;
        else
            i = back ? n - 1 : 0;
        place_focus(w, cands[i].entity);
        w.resource_mut<FromPanel>().value = false;
        w.resource_mut<PanelFocus>() = PanelFocus{};
        return;
    }

    // Arrow keys, the first pressed in the order Left, Right, Up, Down.
    static constexpr struct {
        KeyCode key;
        Vec2 d;
    } arrows[] = {{KeyCode::ArrowLeft, {-1, 0}},
                  {KeyCode::ArrowRight, {1, 0}},
                  {KeyCode::ArrowUp, {0, -1}},
                  {KeyCode::ArrowDown, {0, 1}}};
    for (const auto& arrow : arrows) {
        if (!keys.just_pressed(arrow.key)) continue;
        bool moves = picker || w.has_resource<shell::ArrowsMoveFocus>() ||
                     (focus.shown && w.resource<FromPanel>().value);
        if (!moves) break; // a shown ring is hidden below; a hidden one stays hidden
        std::size_t i;
        if (!cur)
            i = picker ? open_game_tile(cands, open).value_or(0) : 0;
        else if (!focus.shown)
            i = *cur;
        else
            i = arrow_target(cands, *cur, arrow.d);
        place_focus(w, cands[i].entity);
        w.resource_mut<PanelFocus>() = PanelFocus{};
        return;
    }

    // Any other key hides a shown ring, except on the picker, where typing
    // never does, and except the modifiers and Tab.
    if (picker || !focus.shown) return;
    for (KeyCode k : keys.just_pressed()) {
        if (k == KeyCode::SuperLeft || k == KeyCode::SuperRight || k == KeyCode::ShiftLeft ||
            k == KeyCode::ShiftRight || k == KeyCode::Tab)
            continue;
        w.resource_mut<KeyFocus>().shown = false;
        return;
    }
}

void use_up_screen_key(World& w) {
    if (!w.resource<NextState<Screen>>().pending) return;
    auto& keys = w.resource<ButtonInput<KeyCode>>();
    if (keys.just_pressed().empty()) return;
    // The new screen's systems run later in this frame; the press that opened it is not theirs.
    w.resource_mut<ButtonInput<KeyCode>>().clear_frame();
    if (auto* typed = w.try_resource_mut<Messages<KeyboardInput>>())
        std::erase_if(typed->current, [](const auto& m) { return m.message.pressed; });
}

void draw_focus_outline(World& w) {
    if (!w.resource_changed<KeyFocus>()) return;
    const KeyFocus& focus = w.resource<KeyFocus>();
    std::optional<Entity> target = focus.shown ? focus.entity : std::nullopt;
    Commands& commands = w.commands();
    for (Entity e : w.query<Focusable, Outline>().entities())
        if (!target || e != *target) commands.entity(e).remove<Outline>();
    if (target && w.alive(*target) && !(w.has<Focusable>(*target) && w.has<Outline>(*target)))
        commands.entity(*target).insert(Outline{RING_WIDTH, RING_OFFSET, ui::ACCENT});
}

void scroll_to_focus(World& w) {
    if (!w.resource_changed<KeyFocus>()) return;
    const KeyFocus& focus = w.resource<KeyFocus>();
    // The ring is drawn outside the button's box: it comes into view with it.
    if (focus.shown && focus.entity && w.alive(*focus.entity))
        w.send(ScrollIntoView{*focus.entity, RING_WIDTH + RING_OFFSET});
}

void esc_from_coming_soon(World& w) {
    if (w.resource<ButtonInput<KeyCode>>().just_pressed(KeyCode::Escape)) set_next_state(w, Screen::Picker);
}

void DesktopPlugin::build(App& app) {
    // Only the coming-soon screen: a game module handles Escape on its own screen.
    app.add_systems(Update, TG_SYSTEM(esc_from_coming_soon)
                                .run_if(in_state(Screen::Game, "in_game_screen"))
                                .run_if(TG_CONDITION(shell::open_game_unplayable)));
    app.insert_resource(FromPanel{});
    app.insert_resource(PanelFocus{});
    app.add_systems(PreUpdate,
                    chain(TG_SYSTEM(hide_focus_on_click), TG_SYSTEM(drop_lost_focus),
                          TG_SYSTEM(take_auto_focus), TG_SYSTEM(focus_keys), TG_SYSTEM(use_up_screen_key),
                          TG_SYSTEM(draw_focus_outline), TG_SYSTEM(scroll_to_focus)));
    app.add_systems(Last, TG_SYSTEM(shell::wake_for_auto_focus));
}

} // namespace desktop
