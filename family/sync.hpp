// The sync side of the family board. `Family` is the main thread's side: it
// starts the thread "family-sync", adds scores and asks for sign-in, sign-out
// and an immediate send over a channel. `Syncer` is the thread's side: it owns
// the score server client and the account store and never holds the family
// state's mutex during a network call or while it waits for a message.
#pragma once

#include "family/account.hpp"
#include "family/hub.hpp"
#include "family/queue.hpp"
#include "family/state.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>

namespace family {

inline constexpr const char* SYNC_THREAD_NAME = "family-sync";
inline constexpr std::chrono::seconds LONGEST_WAIT{60};
inline constexpr std::int64_t FIRST_BACKOFF_MS = 5000;
inline constexpr unsigned MAX_DOUBLINGS = 20;
inline constexpr std::int64_t LONGEST_BACKOFF_MS = 600000;
// Only a clock reading later than this (2023-12-31 23:59:59.999 UTC) becomes a
// score's play time.
inline constexpr std::int64_t EARLIEST_TRUSTED_MS = 1704067199999;

// The delay after a failure when `failures` failures came before it in a row.
std::int64_t backoff_ms(std::uint32_t failures);

// A message to the sync thread. The PIN is never put into any text.
struct SyncMsg {
    struct SignIn {
        std::string name;
        std::string pin;
    };
    struct SignOut {};
    struct Wake {};
    std::variant<SignIn, SignOut, Wake> value;
};

// The action that makes the window loop run a frame soon; any thread may run it.
using WakeFn = std::function<void()>;

// The unbounded, ordered channel to the sync thread.
class Channel {
  public:
    // Queues a message; false when the receiving side is gone.
    bool send(SyncMsg msg);
    // Waits at most `limit` (monotonic clock) for a message. Nothing on time-out;
    // `closed` is set when the sending side is gone and nothing is left.
    std::optional<SyncMsg> receive(std::chrono::milliseconds limit, bool& closed);
    void close_sender();
    void close_receiver();

  private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<SyncMsg> messages_;
    bool sender_open_ = true;
    bool receiver_open_ = true;
};

// The thread's side of the family board.
class Syncer {
  public:
    // Loads the account and makes the family state with the opened queue.
    Syncer(Hub hub, std::unique_ptr<AccountStore> store, Queue queue);

    const Handle& handle() const { return handle_; }
    Hub& hub() { return hub_; }

    // Sends the signed-in member's due scores one at a time; the number sent
    // or dropped. `now` is the wall clock in ms since the epoch.
    std::size_t flush(std::int64_t now);
    // Signs in; nothing on success, else the player's text (also in the state).
    std::optional<std::string> sign_in(std::string_view name, std::string_view pin);
    void sign_out();

  private:
    Hub hub_;
    std::unique_ptr<AccountStore> store_;
    Handle handle_;
};

// The wall clock in ms since the epoch, 0 before it.
std::int64_t wall_ms();

// The thread's whole life: flush, wake the loop when the state changed, wait
// for a message or the next due try, and again, until the channel closes.
// `clock` reads the wall clock in ms (tests give their own).
void sync_loop(Syncer syncer, std::shared_ptr<Channel> channel, WakeFn wake,
               std::function<std::int64_t()> clock = wall_ms);

// The main thread's side of the family board.
class Family {
  public:
    // Starts the thread "family-sync" with the syncer; the process stops when
    // the thread can't be started.
    static Family start(Syncer syncer, WakeFn wake, std::function<std::int64_t()> clock = wall_ms);

    Family(Family&&) noexcept = default;
    Family& operator=(Family&&) noexcept;
    // Closes the channel, which ends the thread after its current step; waits
    // a short while for it and leaves it to finish on its own after that.
    ~Family();

    const Handle& handle() const { return handle_; }
    // Queues a message; false (with the note "family sync thread is gone")
    // when the thread is gone.
    bool send(SyncMsg msg) const;
    // Adds a finished game's score stamped with the played time and wakes the thread.
    SubmitOutcome submit(std::string game, std::uint32_t score, nlohmann::json detail) const;
    void sign_in(std::string name, std::string pin) const;
    void sign_out() const;
    // Called when the thread has stopped: ends a sign-in that waits for it.
    void sync_gone() const;

  private:
    struct Thread;
    Family(Handle handle, std::shared_ptr<Channel> channel, std::unique_ptr<Thread> thread,
           std::function<std::int64_t()> clock);
    void stop();

    Handle handle_;
    std::shared_ptr<Channel> channel_;
    std::unique_ptr<Thread> thread_;
    std::function<std::int64_t()> clock_;
};

} // namespace family
