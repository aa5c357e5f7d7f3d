// The family module's build step and the calls the games use: the queue is
// opened (in the temporary folder when the data folder can't hold it), the
// sync thread starts before the first frame, and the board's notes reach the log.
#include "app/crashlog/report.hpp"
#include "app/family/family.hpp"
#include "app/family/screens.hpp"
#include "app/shell/screens.hpp"
#include "engine/log.hpp"
#include "engine/window/events.hpp"
#include "engine/window/window.hpp"
#include "family/account.hpp"
#include "family/notes.hpp"
#include "family/queue.hpp"

namespace family {

namespace {

constexpr const char* LOG_TARGET = "family";

// Start-up can't go on: the crash line goes to the crash log, then the process aborts.
[[noreturn]] void fatal(const std::string& message) {
    // The file and line recorded here are those of this helper, not of the caller, so the message
    // alone has to say which start-up step failed. The call must not return, because leaving a
    // [[noreturn]] function is undefined behaviour.
    crashlog::check_failed(__FILE__, __LINE__, message.c_str());
}

} // namespace

void FamilyPlugin::build(engine::App& app) {
    using namespace engine;
    engine::World& w = app.world();

    // An empty data_folder setting means the platform's save folder. Both scores.json and
    // account.json are placed under this path.
    std::filesystem::path data = settings.data_folder.empty() ? core::save::data_dir() : settings.data_folder;
    Hub hub(settings.base_address, settings.hub);

    auto opened = Queue::open(data / "scores.json");
    if (!opened) {
        log::error(LOG_TARGET, "family: data folder {}: {}", data.string(), opened.error().message);
        auto fallback = fallback_queue_path();
        // Only the queue moves to the fallback path. The account store further down still uses the
        // data folder.
        if (fallback) opened = Queue::open(*fallback);
        // Two failures end here: no fallback path could be made, or the queue didn't open there
        // either. The message takes its text from whichever of the two happened, and `fallback`
        // has to be tested first because error() belongs to the failed case only.
        if (!fallback || !opened)
            fatal("a temp folder for the score queue: " +
                  (fallback ? opened.error().message : fallback.error().message));
    }
    auto [queue, report] = std::move(*opened);
    std::string suffix;
    if (report.backed_up)
        suffix = fmt::format(" (queue file was damaged: kept as .bad, {} entries skipped)", report.skipped);
    log::info(LOG_TARGET, "family: hub {}, data {}, {} scores waiting{}", hub.base_address(), data.string(),
              queue.scores.size(), suffix);

    // The host name is taken now because the hub is moved into the syncer two lines below. The log
    // line above reads the hub and the queue before that move for the same reason.
    std::string host = hub.host();
    std::unique_ptr<AccountStore> store = std::make_unique<FileStore>(data / "account.json");
    Syncer syncer(std::move(hub), std::move(store), std::move(queue));

    // The sync thread runs this whenever the family state changed: a frame
    // soon, so the screens show the change without input. Without a window
    // loop there is nothing to wake.
    WakeFn wake = [] {};
    // The closure holds its own copy of the handle, so it doesn't depend on a reference into the
    // world when it is called later from the sync thread.
    if (const auto* handle = w.try_resource<WakeHandle>()) wake = [h = *handle] { h.wake(); };
    w.emplace_resource<FamilyLink>(std::move(syncer), std::move(wake), std::move(host));

    w.template init_resource<Form>();
    w.template init_resource<Refocus>();

    using shell::Screen;
    app.add_systems(Update, TG_SYSTEM(log_family_notes));
    app.add_systems(Update, TG_SYSTEM(wake_sync_on_focus));
    app.add_systems(Update, TG_SYSTEM(rebuild_who_row));
    app.add_systems(OnEnter(Screen::SignIn), TG_SYSTEM(setup_sign_in_screen));
    app.add_systems(OnExit(Screen::SignIn), TG_SYSTEM(forget_pin));
    // The chain fixes the order within a frame: keys change the form, then the sign-in result is
    // applied, then the content is drawn. A key press or an answer therefore shows in the same
    // frame, not one later.
    app.add_systems(Update, chain(TG_SYSTEM(type_on_form), TG_SYSTEM(watch_sign_in), TG_SYSTEM(rebuild_form))
                                .run_if(in_state(Screen::SignIn, "on_sign_in")));
    // Registered after both rebuilds, so it runs after them in the same frame.
    app.add_systems(Update, TG_SYSTEM(refocus));
}

SubmitOutcome submit_score(const Family& family, std::string_view game, std::uint32_t score,
                           nlohmann::json detail) {
    SubmitOutcome outcome = family.submit(std::string(game), score, std::move(detail));
    engine::log::info(LOG_TARGET, "family: {} score {}: {}", game, score, outcome.debug());
    return outcome;
}

std::string outcome_text(const SubmitOutcome& outcome) {
    // One overload per outcome, picked by std::visit. A new alternative in SubmitOutcome needs its
    // own overload here, or the visit doesn't compile.
    struct Text {
        std::string operator()(const SubmitOutcome::Queued& q) const {
            return fmt::format("Your score goes to the family board as {}.", q.name);
        }
        std::string operator()(const SubmitOutcome::KeptOnDevice&) const {
            return "Nobody's signed in, so this score is kept on this device. It goes to the family board "
                   "once someone signs in and adds it.";
        }
        std::string operator()(const SubmitOutcome::NotSaved& n) const {
            // With a name the score is already meant for that member; without one it waits for
            // whoever signs in, so the two cases promise different things.
            if (n.name)
                return fmt::format("This device couldn't save the score, but it still goes to the family "
                                   "board as {} if the app stays open a moment.",
                                   *n.name);
            return "This device couldn't save the score. It's kept only while the app stays open, for "
                   "whoever "
                   "signs in.";
        }
        std::string operator()(const SubmitOutcome::Dropped&) const {
            return "This device's score list is full, so this score couldn't be kept.";
        }
    };
    return std::visit(Text{}, outcome.value);
}

// The presence of a name in the status decides the slot, and person_id is read only then. No link
// and nobody signed in both give the guest slot, so a game can call this without checking for the
// family module.
core::save::Slot current_slot(const FamilyLink* link) {
    if (!link) return core::save::Slot::guest();
    Status status = link->family.handle().status();
    return status.name ? core::save::Slot::person(status.person_id) : core::save::Slot::guest();
}

core::save::Slot current_slot(const engine::World& w) {
    return current_slot(w.try_resource<FamilyLink>());
}

// An empty result means there is no family link and nothing was submitted. That differs from an
// outcome such as Dropped, where the score was submitted but couldn't be kept.
std::optional<SubmitOutcome> hand_in_score(engine::World& w, std::string_view game, std::uint32_t score,
                                           nlohmann::json detail) {
    const FamilyLink* link = w.try_resource<FamilyLink>();
    if (!link) return std::nullopt;
    return submit_score(link->family, game, score, std::move(detail));
}

void log_family_notes(engine::World& w) {
    (void)w;
    for (const std::string& line : take_notes())
        engine::log::info(LOG_TARGET, "family: {}", line);
}

void wake_sync_on_focus(engine::World& w) {
    using engine::AppLifecycle;
    using engine::Lifecycle;
    using engine::MessageCursor;
    using engine::WindowFocused;
    const FamilyLink* link = w.try_resource<FamilyLink>();
    if (!link) return; // the messages stay unread
    bool wake = false;
    auto& lifecycle = w.local<MessageCursor<AppLifecycle>>();
    // The loop stops at the first WillResume, as one is enough to ask for a wake.
    while (const AppLifecycle* m = lifecycle.next_one(w))
        if (m->event == Lifecycle::WillResume) {
            wake = true;
            break;
        }
    // Losing the focus is ignored. The loop reads on after a match, so several focus gains in one
    // frame, or a resume together with a focus gain, still send a single Wake below.
    for (const WindowFocused* m : w.local<MessageCursor<WindowFocused>>().read(w))
        if (m->focused) wake = true;
    if (wake) link->family.send({SyncMsg::Wake{}});
}

} // namespace family
