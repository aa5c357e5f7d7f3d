// Frame pacing: the update modes set on entering every screen, and the
// redraw requests that keep frames coming while a new screen settles, while
// fonts and images load, and when an AutoFocus button becomes visible.
#pragma once

#include "app/shell/screens.hpp"
#include "engine/ecs/world.hpp"
#include "engine/window/window.hpp"

#include <chrono>

namespace shell {

// 60 frames a second, for the games in SteadyFrames.
inline constexpr std::chrono::nanoseconds STEADY_WAIT{16'666'667};
// The longest idle gaps of every other screen.
inline constexpr std::chrono::nanoseconds IDLE_FOCUSED_WAIT = std::chrono::seconds(5);
inline constexpr std::chrono::nanoseconds IDLE_UNFOCUSED_WAIT = std::chrono::seconds(60);

// The update modes before the first screen is entered.
engine::UpdateModes startup_pacing();

// The modes for a screen: steady on the screen of a playable game listed in
// SteadyFrames, else 5 s focused and 60 s unfocused. Each mode is reactive
// and wakes on user and window events, not on device events.
engine::UpdateModes pacing_for(Screen screen, GameId open, const Playable& playable,
                               const SteadyFrames& steady);

// On entering each screen: writes both update modes.
void apply_frame_pacing(engine::World& w);

// Update, every frame: one redraw request while SettleFrames counts down or
// a font or image is still loading.
void settle_assets(engine::World& w);

// Update, on the picker: the first time every poster and both text fonts of
// the picker are loaded, logs the number of that frame, the first that draws
// the picker whole ("picker complete with 6 posters in frame 1"; bench/startup
// times start-up to it).
void note_picker_complete(engine::World& w);

// Last, every frame: one redraw request when an AutoFocus entity became
// visible, so the next frame gives it the focus at once.
void wake_for_auto_focus(engine::World& w);

} // namespace shell
