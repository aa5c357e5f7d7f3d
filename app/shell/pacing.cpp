// Update modes per screen and the redraw requests of settling screens.
#include "app/shell/pacing.hpp"

#include "app/shell/focus.hpp"
#include "engine/assets/assets.hpp"
#include "engine/log.hpp"
#include "engine/ui/ui.hpp"

namespace shell {

using namespace engine;

UpdateModes startup_pacing() {
    UpdateModes m;
    // The first flag is device events: unlike the modes from pacing_for, a focused window also
    // wakes on those until a screen sets its own modes.
    m.focused = UpdateMode::Reactive(std::chrono::nanoseconds(16'666'668), true, true, true);
    m.unfocused = UpdateMode::Reactive(std::chrono::seconds(1), false, true, true);
    return m;
}

UpdateModes pacing_for(Screen screen, GameId open, const Playable& playable, const SteadyFrames& steady) {
    // OpenGame keeps its game after the return to the picker, so without the screen test the
    // picker would run at 60 frames a second after a steady game. A steady game that isn't
    // playable shows the coming-soon screen and gets the 5 s wait.
    bool steady_frames = screen == Screen::Game && playable.contains(open) && steady.contains(open);
    UpdateModes m;
    m.focused = UpdateMode::Reactive(steady_frames ? STEADY_WAIT : IDLE_FOCUSED_WAIT, false, true, true);
    m.unfocused = UpdateMode::Reactive(steady_frames ? STEADY_WAIT : IDLE_UNFOCUSED_WAIT, false, true, true);
    return m;
}

void apply_frame_pacing(World& w) {
    w.insert_resource(pacing_for(w.resource<State<Screen>>().current, w.resource<OpenGame>().game,
                                 w.resource<Playable>(), w.resource<SteadyFrames>()));
}

namespace {
// Still loading: known to the server and neither loaded nor failed (with its
// dependencies). Unknown, failed and null handles never count, so a missing
// file cannot keep the loop busy.
template <class T> bool still_loading(const AssetServer& assets, Handle<T> h) {
    if (h.is_null()) return false;
    return assets.load_state(h) == LoadState::Loading && assets.recursive_load_state(h) == LoadState::Loading;
}

template <class T> bool loaded(const AssetServer& assets, Handle<T> h) {
    return !h.is_null() && assets.load_state(h) == LoadState::Loaded;
}

bool anything_loading(World& w) {
    const AssetServer* assets = w.try_resource<AssetServer>();
    if (!assets) return false;
    for (auto [e, image] : w.query<ImageNode>())
        if (still_loading(*assets, image.image)) return true;
    if (const Fonts* fonts = w.try_resource<Fonts>())
        return still_loading(*assets, fonts->regular) || still_loading(*assets, fonts->bold);
    return false;
}
} // namespace

void settle_assets(World& w) {
    bool loading = anything_loading(w);
    // Reads through resource, since resource_mut would mark SettleFrames changed on every idle
    // frame.
    if (!loading && w.resource<SettleFrames>().frames == 0) return; // not touched, not marked changed
    auto& settle = w.resource_mut<SettleFrames>();
    // Loading alone can get here with the count at 0, where an unsigned decrement would wrap to
    // 4294967295. Loading runs alongside the countdown: 30 settling frames give 30 requests, and
    // more follow only while something still loads.
    if (settle.frames > 0) --settle.frames;
    w.send(RequestRedraw{});
}

void note_picker_complete(World& w) {
    // Kept between calls, so the line is logged once per run, not on each return to the picker.
    bool& noted = w.local<bool>();
    const AssetServer* assets = w.try_resource<AssetServer>();
    const Fonts* fonts = w.try_resource<Fonts>();
    if (noted || !assets || !fonts || !loaded(*assets, fonts->regular) || !loaded(*assets, fonts->bold))
        return;
    std::size_t posters = 0;
    for (auto [e, image] : w.query<ImageNode>()) {
        // A null or failed image also stops here, so the line then stays unlogged.
        if (!loaded(*assets, image.image)) return;
        ++posters;
    }
    // Fonts can be ready before any image node exists; noted stays false and the next frame tries
    // again.
    if (posters == 0) return;
    noted = true;
    log::info("shell", "picker complete with {} posters in frame {}", posters, w.resource<Time>().frame);
}

void wake_for_auto_focus(World& w) {
    for (Entity e : w.query<AutoFocus, InheritedVisibility>().entities()) {
        // Hiding changes the component too, so the value is tested as well.
        if (w.changed<InheritedVisibility>(e) && w.get<InheritedVisibility>(e)->visible) {
            // One request serves any number of buttons. Without it the next frame could be as far
            // off as the idle wait, 5 s when focused.
            w.send(RequestRedraw{});
            return;
        }
    }
}

} // namespace shell
