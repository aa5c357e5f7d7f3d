// The family screens: the who's-playing row on the picker with its claim
// prompt, the two-step sign-in form (its state, its actions and the keys that
// drive it) and the sign-in screen that draws it. Both screens are rebuilt
// from scratch when what they show changes; FocusTag and Refocus carry the
// keyboard focus over a rebuild.
#pragma once

#include "app/shell/screens.hpp"
#include "app/ui/ui.hpp"
#include "engine/ecs/world.hpp"
#include "family/state.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace family {

// ------------------------------------------------------------ the form

// One action of the sign-in form. Two actions are equal when their kinds are,
// and for Letter and Digit their payloads too.
struct FormKey {
    enum class Kind : std::uint8_t { Letter, Space, Backspace, Next, Digit, ChangeName, Cancel, SignOut };
    Kind kind = Kind::Next;
    char letter = 0;        // Letter: the character as typed
    std::uint8_t digit = 0; // Digit: 0 to 9

    static FormKey letter_key(char c) { return FormKey{Kind::Letter, c, 0}; }
    static FormKey digit_key(std::uint8_t d) { return FormKey{Kind::Digit, 0, d}; }
    static FormKey of(Kind k) { return FormKey{k, 0, 0}; }
    friend bool operator==(const FormKey& a, const FormKey& b) {
        if (a.kind != b.kind) return false;
        if (a.kind == Kind::Letter) return a.letter == b.letter;
        if (a.kind == Kind::Digit) return a.digit == b.digit;
        return true;
    }
};

// Most characters a name may have.
inline constexpr std::size_t FORM_NAME_MAX = 24;
inline constexpr std::size_t PIN_DIGITS = 4;

// Resource: the sign-in form. `name` holds only ASCII letters, hyphen,
// apostrophe and single spaces, at most 24. `pin` holds at most 4 digits; it
// is never shown, logged or written anywhere, and is wiped once the sign-in
// it was typed for has finished or the screen is left.
struct Form {
    std::string name;
    std::string pin;
    std::optional<std::string> error;
    std::uint64_t shown_revision = 0; // the status revision the screen last drew
    bool pin_step = false;
    bool waiting = false;
    bool done = false;
};

// Overwrites the text's bytes before emptying it, so a PIN leaves no copy in
// the string's buffer.
void wipe(std::string& secret);

// Applies form actions: the form, the family board and the next-screen request.
struct FormPress {
    engine::World& world;
    void press(FormKey action);
};

// Update, SignIn only, in this order: the physical keyboard into form
// actions; the outcome of a sign-in in progress; the form's content.
void type_on_form(engine::World& w);
void watch_sign_in(engine::World& w);
void rebuild_form(engine::World& w);
// On entering SignIn: the form reset and the screen's frame with an empty FormRoot.
void setup_sign_in_screen(engine::World& w);
// On leaving SignIn: the typed PIN wiped (a sign-in left while waiting goes on
// in the background with its own copy).
void forget_pin(engine::World& w);

// Marker: the node under which the form's content is built (one while SignIn shows).
struct FormRoot {
    bool operator==(const FormRoot&) const = default;
};

// ------------------------------------------------------------ focus over rebuilds

// Which family button an entity is, so it can be found again after a rebuild.
struct FocusTag {
    enum class Kind : std::uint8_t { WhoButton, ClaimAnswer, FormButton };
    Kind kind = Kind::WhoButton;
    std::uint8_t answer = 0; // ClaimAnswer: 1 yes, 0 no
    FormKey key;             // FormButton

    static FocusTag who() { return FocusTag{Kind::WhoButton, 0, {}}; }
    static FocusTag claim(bool yes) { return FocusTag{Kind::ClaimAnswer, std::uint8_t(yes ? 1 : 0), {}}; }
    static FocusTag form(FormKey k) { return FocusTag{Kind::FormButton, 0, k}; }
    friend bool operator==(const FocusTag& a, const FocusTag& b) {
        if (a.kind != b.kind) return false;
        if (a.kind == Kind::ClaimAnswer) return a.answer == b.answer;
        if (a.kind == Kind::FormButton) return a.key == b.key;
        return true;
    }
};

// A button of the family screens: the kit's button with an icon before its bold label. With a tag it
// takes the focus and carries the tag, so the focus finds it again after a rebuild; without one it is
// the marker only (a form button that is not enabled).
struct FamilyButton {
    ui::ButtonStyle look;
    const char* icon = "";
    std::string_view label;
    engine::Node node;
    std::optional<FocusTag> tag;
    const char* name = "button";
};
engine::EntityCommands spawn_button(engine::Commands& c, engine::Entity parent, const shell::Fonts& fonts,
                                    engine::Handle<engine::Font> icons, const FamilyButton& button,
                                    std::function<void(engine::World&)> action);

// Resource: the focused button's tag and whether the ring showed, saved by a
// rebuild and taken by `refocus` in the same frame.
struct Refocus {
    std::optional<std::pair<FocusTag, bool>> saved;
};

// Update, every screen, after both rebuilds: the focus onto the new button
// with the saved tag.
void refocus(engine::World& w);

// ------------------------------------------------------------ who's playing

// Update, every screen: rebuilds the picker's who's-playing row when the
// family status revision differs from the one it shows.
void rebuild_who_row(engine::World& w);

// Claims (yes) or declines (no) the unclaimed scores for `person`.
void answer_unclaimed(std::int64_t person, bool yes, const Family& family);

// The row's texts, from a status (pure, for the tests too).
// "Dezerodov", "Raviva Zuzav", or the slug itself.
std::string game_title(std::string_view slug);
// The claim prompt's sentence; the status must have a name and claimable scores.
std::string claim_sentence(const Status& status);
// "it" for a total of 1, else "them".
std::string claim_pronoun(const Status& status);
// The explanation under the claim buttons.
std::string claim_explanation(const Status& status);
// The score notes line, or nothing when there is nothing to say.
std::optional<std::string> score_notes(const Status& status, std::string_view host);
// The sign-in screen's line on a signed-in member's scores that wait on the
// device (`mine` above 0), with the verbs agreeing with the count.
std::string kept_scores_text(std::string_view name, std::size_t mine);

// Icon code points of the family screens (the icon font's private-use area).
namespace icon {
inline constexpr const char* MEMBER = "\uE4C4";
inline constexpr const char* SIGN_IN = "\uE428";
inline constexpr const char* SWITCH = "\uE756";
inline constexpr const char* CLAIM = "\uE1E0";
inline constexpr const char* YES = "\uE182";
inline constexpr const char* NOT_MINE = "\uE4F6";
inline constexpr const char* SEND_TROUBLE = "\uE1B6";
inline constexpr const char* NOTES = "\uE1AE";
inline constexpr const char* CHANGE_NAME = "\uE058";
inline constexpr const char* NEXT = "\uE06C";
inline constexpr const char* PLAY_AS_GUEST = "\uE3D0";
inline constexpr const char* SIGN_OUT = "\uE42A";
inline constexpr const char* BACKSPACE = "\uE0AE";
} // namespace icon

} // namespace family
