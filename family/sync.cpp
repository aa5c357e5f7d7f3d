// The sync thread "family-sync" and the main thread's side of it. Scores go
// out one at a time, oldest first; a failure backs off 5 s, doubling up to 10
// minutes; a refused token signs the member out and keeps their scores.
#include "family/sync.hpp"

#include "family/notes.hpp"
#include "family/text.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fmt/format.h>
#include <limits>
#include <pthread.h>

namespace family {

namespace {

// Length of a White_Space character at the front (or, with `back`, the end)
// of UTF-8 text, or 0 when there is none.
std::size_t space_at(std::string_view s, bool back) {
    // Whole UTF-8 sequences are compared, so trimming valid text cannot cut a character in half.
    static constexpr std::string_view spaces[] = {
        "\t",           "\n",           "\v",           "\f",           "\r",           " ",
        "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
        "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
        "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
        "\xE3\x80\x80"};
    for (std::string_view sp : spaces)
        if (back ? s.ends_with(sp) : s.starts_with(sp)) return sp.size();
    return 0;
}

std::string_view trim_space(std::string_view s) {
    // Returns a part of the caller's text, not a copy, so that text must outlive the result. Text
    // made up of spaces alone ends up empty, where space_at gives 0 and both loops stop.
    while (std::size_t n = space_at(s, false))
        s.remove_prefix(n);
    while (std::size_t n = space_at(s, true))
        s.remove_suffix(n);
    return s;
}

void name_this_thread() {
#ifdef __APPLE__
    // This form of the call can name just the calling thread, which is why the function runs on
    // the sync thread itself rather than in Family::start.
    pthread_setname_np(SYNC_THREAD_NAME);
#else
    pthread_setname_np(pthread_self(), SYNC_THREAD_NAME);
#endif
}

constexpr const char* THREAD_GONE =
    "Signing in stopped working. Close the app and open it again to try again.";

} // namespace

// Takes the number of failures before the current one: 0 gives 5 s, 1 gives 10 s, 2 gives 20 s.
// The shift count is limited first, so a long run of failures cannot shift the value out of range
// before the upper bound applies.
std::int64_t backoff_ms(std::uint32_t failures) {
    return std::min(FIRST_BACKOFF_MS << std::min<std::uint32_t>(failures, MAX_DOUBLINGS), LONGEST_BACKOFF_MS);
}

std::int64_t wall_ms() {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::system_clock::now().time_since_epoch())
                  .count();
    return ms > 0 ? std::int64_t(ms) : 0;
}

// ---------------------------------------------------------------------------------------------------
// Channel

bool Channel::send(SyncMsg msg) {
    {
        std::lock_guard lock(mutex_);
        // Checked under the same lock as the push, so no message can slip in after close_receiver
        // has emptied the list.
        if (!receiver_open_) return false;
        messages_.push_back(std::move(msg));
    }
    ready_.notify_one();
    return true;
}

std::optional<SyncMsg> Channel::receive(std::chrono::milliseconds limit, bool& closed) {
    std::unique_lock lock(mutex_);
    // The condition is also tested before sleeping, so a message or a close that came earlier is
    // not missed, and a spurious wakeup goes back to waiting.
    ready_.wait_for(lock, limit, [&] { return !messages_.empty() || !sender_open_; });
    closed = false;
    // Waiting messages come before the closed flag: what was sent before close_sender is still
    // delivered, and `closed` turns true once the list is empty.
    if (!messages_.empty()) {
        SyncMsg m = std::move(messages_.front());
        messages_.pop_front();
        return m;
    }
    closed = !sender_open_;
    return std::nullopt;
}

void Channel::close_sender() {
    {
        std::lock_guard lock(mutex_);
        // Set under the mutex so that a receiver between testing its condition and falling asleep
        // cannot miss the change.
        sender_open_ = false;
    }
    ready_.notify_all();
}

void Channel::close_receiver() {
    std::lock_guard lock(mutex_);
    receiver_open_ = false;
    messages_.clear();
}

// ---------------------------------------------------------------------------------------------------
// Syncer

namespace {

Shared first_state(AccountStore& store, Queue queue) {
    Shared s;
    s.queue = std::move(queue);
    // There are three results: an error, no stored account, and an account. An error starts the
    // app signed out but keeps the queue.
    auto loaded = store.load();
    if (!loaded)
        note(fmt::format("sign-in couldn't be read ({}); signed out", loaded.error()));
    else if (*loaded) {
        note(fmt::format("signed in as {} (id {}), from {}", (*loaded)->name, (*loaded)->person_id,
                         store.describe()));
        s.account = std::move(**loaded);
    }
    return s;
}

} // namespace

// The state is built from *store_, and members are initialised in declaration order, so store_
// must stay declared before handle_.
Syncer::Syncer(Hub hub, std::unique_ptr<AccountStore> store, Queue queue)
    : hub_(std::move(hub)), store_(std::move(store)), handle_(first_state(*store_, std::move(queue))) {}

// Sends until nothing is due or a failure stops it. Each turn picks a score under the mutex, posts
// it with the mutex free, then applies the answer under the mutex. The result counts scores that
// were settled, which includes those the board refused for good.
std::size_t Syncer::flush(std::int64_t now) {
    std::size_t count = 0;
    const std::string host = hub_.host();
    for (;;) {
        // Copies the token and the score out of the state. A pointer from next_for would not do,
        // because the main thread may change the queue during the post.
        std::optional<std::pair<std::string, PendingScore>> job = handle_.with([&](Shared& s) {
            std::optional<std::pair<std::string, PendingScore>> j;
            if (!s.account || now < s.next_try) return j;
            if (const PendingScore* p = s.queue.next_for(s.account->person_id))
                j.emplace(s.account->token, *p);
            return j;
        });
        if (!job) return count;
        const PendingScore& score = job->second;
        // Runs without the mutex; otherwise the main thread would stall on a slow network whenever
        // it reads the status or submits a score.
        auto result = hub_.post_score(job->first, score);

        bool go_on = handle_.with([&](Shared& s) {
            Status before = s.status();
            bool more = true;
            auto noted = [](const std::optional<IoError>& e, std::string_view what) {
                if (e) note(fmt::format("{}{}", what, e->message));
            };
            if (result) {
                note(fmt::format("sent {} {} ({}){}", score.game, score.score, score.id,
                                 *result ? ", the board already had it" : ""));
                // Removal goes by id, as positions may have shifted during the post. A score the
                // board already had is removed like a newly accepted one.
                if (auto e = s.queue.remove(score.id))
                    note(fmt::format("queue write after sending {}: {}", score.id, e->message));
                s.failures = 0;
                s.next_try = 0;
                s.send_error.reset();
                ++count;
            } else {
                const HubError& err = result.error();
                using K = HubError::Kind;
                // The score stays queued without its time and the loop goes on, so it can be sent
                // again. Requiring played_at here prevents an endless cycle: if the board refuses
                // the timeless score too, the next branch drops it.
                if (err.kind == K::Refused && err.text.find("too old") != std::string::npos &&
                    score.played_at) {
                    note(fmt::format("board refused the time of {} {} ({}): {} {}; sending it without one",
                                     score.game, score.score, score.id, err.status, err.text));
                    noted(s.queue.forget_time(score.id), "queue write: ");
                } else if (err.kind == K::Refused) {
                    note(fmt::format("board refused {} {} ({}): {} {}; dropped", score.game, score.score,
                                     score.id, err.status, err.text));
                    if (auto e = s.queue.remove(score.id))
                        note(fmt::format("queue write after sending {}: {}", score.id, e->message));
                    ++count;
                } else if (err.kind == K::SignedOut) {
                    note(fmt::format("token refused ({}); signed out, scores kept", err.text));
                    // The account goes from memory even if clearing the store then fails. Queued
                    // scores keep their person id, so they can go out once that member signs in
                    // again.
                    s.account.reset();
                    s.send_error = "Your sign-in ran out. Sign in again to send your scores.";
                    if (auto cleared = store_->clear(); !cleared)
                        note(fmt::format("sign-out after the refused token: {}", cleared.error()));
                    more = false;
                } else {
                    // The delay uses the count before this failure, so the first failure waits the
                    // shortest time.
                    std::uint32_t f = s.failures;
                    std::int64_t delay = backoff_ms(f);
                    note(fmt::format("couldn't send {} {}: {}; next try in {} s", score.game, score.score,
                                     err.debug(), delay / 1000));
                    // Recording the try lets next_for prefer other scores next time, so one
                    // failing score does not block the rest.
                    noted(s.queue.note_try(score.id, now), "queue write: ");
                    // Holds back the whole queue, not just this score: flush returns at once until
                    // `now` reaches this time.
                    s.next_try = now + delay;
                    // Stops at the largest value; wrapping to 0 would bring back the shortest
                    // delay.
                    if (f < std::numeric_limits<std::uint32_t>::max()) s.failures = f + 1;
                    s.send_error = err.message(host);
                    more = false;
                }
            }
            s.publish(before);
            return more;
        });
        if (!go_on) return count;
    }
}

// Works in three steps: mark the state busy, ask the server and save the account with the mutex
// free, then publish the result under the mutex. Returns the player's error text, or nothing on
// success.
std::optional<std::string> Syncer::sign_in(std::string_view name, std::string_view pin) {
    // After Family::sign_in these values are normally set already, in which case publish sees no
    // difference and the revision stays.
    handle_.with([](Shared& s) {
        Status before = s.status();
        s.busy = true;
        s.sign_in_error.reset();
        s.publish(before);
    });
    std::optional<std::string> player_text;
    std::string detail;
    std::optional<Account> account;
    auto signed_in = hub_.sign_in(trim_space(name), pin);
    if (!signed_in) {
        player_text = signed_in.error().message(hub_.host());
        detail = signed_in.error().debug();
    } else if (auto saved = store_->save(*signed_in); !saved) {
        // The account counts as signed in once the store has kept it. If saving fails, `account`
        // stays empty and the state takes the same path as a refused sign-in.
        player_text = "This device couldn't keep your sign-in, so you're not signed in. Try again.";
        detail = fmt::format("not kept on the device: {}", saved.error());
    } else {
        account = std::move(*signed_in);
    }
    handle_.with([&](Shared& s) {
        Status before = s.status();
        s.busy = false;
        if (!account) {
            note(fmt::format("sign-in failed: {}", detail));
            s.sign_in_error = player_text;
        } else {
            note(fmt::format("signed in as {} (id {})", account->name, account->person_id));
            s.account = std::move(account);
            // Clears what the previous sign-in left behind, including its backoff, so the next
            // flush can send this member's scores at once.
            s.sign_out_error.reset();
            s.notice.reset();
            s.send_error.reset();
            s.failures = 0;
            s.next_try = 0;
        }
        s.publish(before);
    });
    return player_text;
}

void Syncer::sign_out() {
    // The store is cleared first, and the account leaves memory if that worked. A failure thus
    // leaves the member signed in both on the device and on screen.
    auto cleared = store_->clear();
    handle_.with([&](Shared& s) {
        Status before = s.status();
        if (cleared) {
            s.account.reset();
            s.sign_in_error.reset();
            s.sign_out_error.reset();
            s.notice.reset();
            s.send_error.reset();
            note("signed out");
        } else {
            note(fmt::format("sign-out failed: {}", cleared.error()));
            s.sign_out_error = "This device couldn't forget the sign-in, so it's still signed in. Try again.";
        }
        s.publish(before);
    });
}

// ---------------------------------------------------------------------------------------------------
// The loop

namespace {

void run_turns(Syncer& syncer, Channel& channel, const WakeFn& wake,
               const std::function<std::int64_t()>& clock) {
    // Starts below the state's first revision, 1, so the first turn calls wake.
    std::uint64_t remembered = 0;
    const Handle& handle = syncer.handle();
    for (;;) {
        syncer.flush(clock());
        std::uint64_t revision = handle.status().revision;
        if (revision != remembered && wake) wake();
        // Read again because flush may have spent a long time on the network; the older time would
        // make the wait too long.
        std::int64_t now = clock();
        std::int64_t wait_ms = handle.with([&](Shared& s) {
            std::int64_t longest = std::chrono::milliseconds(LONGEST_WAIT).count();
            // With a score to send, sleeps until next_try: 5000 ms ahead waits 5000 ms, unless
            // LONGEST_WAIT is shorter, and a time already past waits 0. Without an account or a
            // score there is nothing to time, so a message or the longest wait ends the sleep.
            if (s.account && s.queue.next_for(s.account->person_id))
                return std::clamp<std::int64_t>(s.next_try - now, 0, longest);
            return longest;
        });
        bool closed = false;
        auto msg = channel.receive(std::chrono::milliseconds(wait_ms), closed);
        if (closed) break;
        if (msg) {
            // Any other message clears next_try, so the next flush tries at once. The failure
            // count stays, so another failure still gets the longer delay.
            if (auto* in = std::get_if<SyncMsg::SignIn>(&msg->value))
                syncer.sign_in(in->name, in->pin);
            else if (std::holds_alternative<SyncMsg::SignOut>(msg->value))
                syncer.sign_out();
            else
                handle.with([](Shared& s) { s.next_try = 0; });
        }
        // Keeps the revision read before the wait, not the current one. Changes made while waiting
        // or by the message just handled then show as a difference next turn, and wake is called
        // for them.
        remembered = revision;
    }
}

} // namespace

void sync_loop(Syncer syncer, std::shared_ptr<Channel> channel, WakeFn wake,
               std::function<std::int64_t()> clock) {
    // A failure inside a turn (out of memory, a throwing wake callback) ends
    // the thread as a closed channel does: the syncer and its copy of the
    // handle go, the channel refuses further messages, and the app finds the
    // thread gone by the handle's copy count.
    try {
        run_turns(syncer, *channel, wake, clock);
    } catch (const std::exception& e) {
        note(fmt::format("family sync thread stopped: {}", e.what()));
    } catch (...) {
        note("family sync thread stopped");
    }
    // Reached after a normal end and after an exception alike. From here Channel::send returns
    // false, which is how Family learns that the thread is gone.
    channel->close_receiver();
}

// ---------------------------------------------------------------------------------------------------
// Family

struct Family::Thread {
    std::thread thread;
    std::mutex mutex;
    std::condition_variable ended;
    // Guarded by `mutex` and set after sync_loop has returned. It exists because std::thread has
    // no join with a time limit; stop waits on this flag instead.
    bool done = false;
};

Family::Family(Handle handle, std::shared_ptr<Channel> channel, std::unique_ptr<Thread> thread,
               std::function<std::int64_t()> clock)
    : handle_(std::move(handle)), channel_(std::move(channel)), thread_(std::move(thread)),
      clock_(std::move(clock)) {}

Family Family::start(Syncer syncer, WakeFn wake, std::function<std::int64_t()> clock) {
    // Copied before the syncer is moved into the thread; both copies reach the same state.
    Handle handle = syncer.handle();
    auto channel = std::make_shared<Channel>();
    auto thread = std::make_unique<Thread>();
    // The thread gets the heap object's address, which stays the same when the Family that owns it
    // is moved.
    Thread* t = thread.get();
    try {
        t->thread =
            std::thread([t, channel, clock, syncer = std::move(syncer), wake = std::move(wake)]() mutable {
                name_this_thread();
                sync_loop(std::move(syncer), channel, std::move(wake), clock);
                std::lock_guard lock(t->mutex);
                t->done = true;
                t->ended.notify_all();
            });
    } catch (const std::system_error& e) {
        std::fprintf(stderr, "fatal: start the family sync thread: %s\n", e.what());
        std::abort();
    }
    return Family(std::move(handle), std::move(channel), std::move(thread), std::move(clock));
}

void Family::stop() {
    // Empty after an earlier stop or after being moved from, so a repeated call does nothing.
    if (!thread_) return;
    // Must come before the wait: it wakes a thread sleeping in receive, which would otherwise sit
    // out its full wait time.
    channel_->close_sender();
    // The thread ends after its current step; a network call in progress may
    // take up to its time limit, so the wait is short and the thread is then
    // left to finish on its own (it owns everything it uses).
    std::unique_lock lock(thread_->mutex);
    bool done = thread_->ended.wait_for(lock, std::chrono::seconds(2), [&] { return thread_->done; });
    // The mutex belongs to the Thread object that reset destroys below, so it must be unlocked
    // before that.
    lock.unlock();
    if (done) {
        // With the flag set the thread has almost nothing left to run, so this join is short. It
        // is still needed, since destroying a joinable std::thread ends the program.
        thread_->thread.join();
        thread_.reset();
    } else {
        thread_->thread.detach();
        (void)thread_.release(); // the thread still writes its done flag
    }
}

Family& Family::operator=(Family&& other) noexcept {
    if (this != &other) {
        // The old thread must be stopped before thread_ is overwritten, because the assignment
        // destroys the old Thread object. This can block for up to about two seconds.
        stop();
        handle_ = std::move(other.handle_);
        channel_ = std::move(other.channel_);
        thread_ = std::move(other.thread_);
        clock_ = std::move(other.clock_);
    }
    return *this;
}

Family::~Family() {
    stop();
}

bool Family::send(SyncMsg msg) const {
    if (!channel_ || !channel_->send(std::move(msg))) {
        note("family sync thread is gone");
        return false;
    }
    return true;
}

SubmitOutcome Family::submit(std::string game, std::uint32_t score, nlohmann::json detail) const {
    std::int64_t now = clock_ ? clock_() : wall_ms();
    std::optional<std::int64_t> played;
    // With a clock that is clearly wrong, the score is queued without a played time rather than
    // with a false one.
    if (now > EARLIEST_TRUSTED_MS) played = now;
    // The score is queued before the wake message goes out, so the sync thread finds it when it
    // looks. If the thread is gone, the score is still in the queue, which is why the result of
    // send is not used.
    SubmitOutcome outcome = handle_.submit_at(std::move(game), score, std::move(detail), played);
    send({SyncMsg::Wake{}});
    return outcome;
}

void Family::sign_in(std::string name, std::string pin) const {
    // Busy is set before the message is sent. Set afterwards, it could overwrite the result of a
    // sign-in the sync thread had already finished, and the screen would stay busy.
    handle_.with([](Shared& s) {
        Status before = s.status();
        s.busy = true;
        s.sign_in_error.reset();
        s.publish(before);
    });
    if (!send({SyncMsg::SignIn{std::move(name), std::move(pin)}})) sync_gone();
}

void Family::sign_out() const {
    if (!send({SyncMsg::SignOut{}}))
        handle_.with([](Shared& s) {
            Status before = s.status();
            s.sign_out_error = THREAD_GONE;
            s.publish(before);
        });
}

void Family::sync_gone() const {
    handle_.with([](Shared& s) {
        // Acts just while a sign-in is pending, so repeated calls change nothing after the first
        // and do not replace an error from a sign-in that finished normally.
        if (!s.busy) return;
        Status before = s.status();
        s.busy = false;
        s.sign_in_error = THREAD_GONE;
        s.publish(before);
    });
}

} // namespace family
