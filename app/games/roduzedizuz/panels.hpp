// The side panel of the Roduze Dizuz screen and what every card and the head-up display share: the
// marker components, the colours, the text elements, the button builder, the observers that turn
// presses into intents, and the digit grouping. The panel holds one card for the current phase and
// is thrown away and built again whenever its key (phase, coins, levels, style) changes.
#pragma once

#include "app/games/roduzedizuz/mod.hpp"
#include "app/shell/screens.hpp"
#include "engine/ui/ui.hpp"

#include <string>
#include <string_view>

namespace games::roduzedizuz {

// ------------------------------------------------------------ markers

struct RunHud {};
struct MultPill {};
struct PauseButton {};
struct WalletHud {};
struct NightRow {};
struct NightFill {};
struct SkyLabel {};
// The root of the banner line, and the key help at the foot of the screen.
struct BannerLine {};
struct KeyHelp {};
// The one node under which the side panel's card is built.
struct PanelHost {};
// A text that update_hud rewrites; the kinds are listed with TxtKind.
struct Txt {
    std::uint8_t kind = 0;
};
// The flash line of an upgrade tile: the Upgrade number.
struct CardFlash {
    std::uint8_t upgrade = 0;
};

namespace TxtKind {
inline constexpr std::uint8_t SCORE = 0, MULT = 1, RUN_COINS = 2, WALLET = 3, BEST = 4, NIGHT = 5, BANNER = 6,
                              NOTE = 7;
}

// ------------------------------------------------------------ look

namespace colours {
inline constexpr engine::Color CARD = engine::Color::srgb8(18, 21, 39);
inline constexpr engine::Color CARD_BORDER = engine::Color::srgb8(51, 59, 99);
inline constexpr engine::Color TILE = engine::Color::srgb8(28, 33, 64);
inline constexpr engine::Color SMALL_BUTTON = engine::Color::srgb8(34, 40, 70);
inline constexpr engine::Color OFF_WHITE = engine::Color::srgb8(243, 241, 234);
inline constexpr engine::Color MUTED = engine::Color::srgb8(165, 171, 201);
inline constexpr engine::Color GOLD = engine::Color::srgb8(245, 197, 66);
inline constexpr engine::Color GREEN = engine::Color::srgb8(63, 191, 106);
inline constexpr engine::Color DARK_GREEN = engine::Color::srgb8(11, 36, 20);
inline constexpr engine::Color CORAL = engine::Color::srgb8(255, 154, 138);
inline constexpr engine::Color FAINT_WHITE = engine::Color{1, 1, 1, 0.16f};
inline constexpr engine::Color CLEAR = engine::Color{0, 0, 0, 0};
} // namespace colours

inline constexpr const char* ICON_FONT = "dezerodov/Phosphor-Bold.ttf";

// The icons, as single private-use characters of the icon font.
namespace icons {
inline constexpr char32_t COIN = 0xE60E, PAUSE = 0xE39E, TROPHY = 0xE67E, MOON = 0xE330, HAND_TAP = 0xEC90,
                          PLANE = 0xE398, DIVE = 0xE518, PALETTE = 0xE6C8, PLAY = 0xE3D0, PUSH = 0xE524,
                          COINS = 0xE78E, GAUGE = 0xE628, CHECK = 0xE182, BACK = 0xE138, LOCK = 0xE308,
                          AGAIN = 0xE038, STAR = 0xE46A;
}

// A code point in UTF-8 (the icons are three bytes).
std::string utf8(char32_t c);

// n in decimal with a ',' between groups of three digits counted from the right.
std::string with_commas(std::uint64_t n);

// The fonts a card is built with.
struct PanelFonts {
    engine::Handle<engine::Font> regular, bold, icon;
};

// A text node (weight 400, line height 1.0 of the size) whose presses go through to what lies behind.
engine::Entity spawn_label(engine::Commands& c, engine::Entity parent, std::string_view text,
                           engine::Handle<engine::Font> font, float size, engine::Color colour,
                           bool centred = false);
// An icon: a label in the icon font holding one icon character.
engine::Entity spawn_icon(engine::Commands& c, engine::Entity parent, const PanelFonts& fonts, char32_t icon,
                          float size, engine::Color colour);

// The picking flags of a node whose role is only visual.
inline constexpr engine::Pickable PASS_THROUGH = engine::Pickable::IGNORE();

// Attaches the click and key-activation observers that queue `intent` (and note how it came).
void attach_button_intent(engine::EntityCommands& button, Intent intent);

// One panel button with icon and label under `parent`; quiet buttons are outlined, the others green.
engine::Entity panel_button(engine::Commands& c, engine::Entity parent, const PanelFonts& fonts,
                            Intent intent, char32_t icon, std::string_view label, bool quiet,
                            bool auto_focus);

// Observer body of a press on the screen: queues PressDown unless the press began on a button or on
// the side panel's card.
void hills_press(engine::Trigger<engine::Press>& t);

// The current panel key of the state.
PanelKey panel_key_of(const Mg& mg);

// What a card is built with.
struct PanelContext {
    const Mg& mg;
    PanelFonts fonts;
    float width = 400; // the window's logical width when the card is built
};

// Spawns the card of the current phase under `parent`.
void build_panel(engine::Commands& c, const PanelContext& ctx, engine::Entity parent);
// Update: rebuilds the panel whenever its key changed.
void rebuild_panel(engine::World& w);

// The cards of the other phases (cards.cpp).
void build_styles_card(engine::Commands& c, const PanelContext& ctx, engine::Entity card);
void build_pause_card(engine::Commands& c, const PanelContext& ctx, engine::Entity card);
void build_run_end_card(engine::Commands& c, const PanelContext& ctx, engine::Entity card);

} // namespace games::roduzedizuz
