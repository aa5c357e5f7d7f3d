// The family board's live state: the score queue, the signed-in member, the
// screens' texts, the retry schedule and a change counter, all behind one
// mutex that the main thread and the sync thread share through `Handle`.
// Lock order: this mutex first, then the queue's lock file, then NOTES.
#pragma once

#include "family/account.hpp"
#include "family/queue.hpp"

#include <cstdint>
#include <memory>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace family {

// A snapshot of the state for the screens.
struct Status {
    std::vector<std::pair<std::string, std::size_t>> claimable; // (game, count), by earliest play
    std::optional<std::string> sign_in_error;
    std::optional<std::string> sign_out_error;
    std::optional<std::string> notice;
    std::optional<std::string> send_error;
    std::int64_t person_id = 0; // 0 when nobody is signed in
    std::optional<std::string> name;
    std::size_t mine = 0;
    std::size_t others = 0;
    std::size_t unclaimed = 0;
    std::uint64_t revision = 0;
    bool busy = false;

    bool operator==(const Status&) const = default;
};

// The family state, one per process. `revision` grows by one for every change
// that `Status` shows, and only through `publish`.
struct Shared {
    Queue queue;
    std::optional<Account> account;
    std::optional<std::string> sign_in_error;
    std::optional<std::string> sign_out_error;
    std::optional<std::string> send_error;
    std::optional<std::string> notice;
    std::int64_t next_try = 0; // no score is sent before this (ms since the epoch); 0: at once
    std::uint64_t revision = 1;
    std::uint32_t failures = 0; // send failures in a row
    bool busy = false;          // a sign-in was asked for and has not finished

    Status status() const;
    // Raises `revision` when the state now shows something other than `before`.
    void publish(const Status& before);
};

// The result of adding a score.
struct SubmitOutcome {
    // In the queue file under the signed-in member `name`.
    struct Queued {
        std::string id;
        std::string name;
        bool operator==(const Queued&) const = default;
    };
    // In the queue file, unclaimed: nobody is signed in.
    struct KeptOnDevice {
        std::string id;
        bool operator==(const KeptOnDevice&) const = default;
    };
    // The file could not be written; the score is kept in memory only.
    struct NotSaved {
        std::string id;
        std::optional<std::string> name;
        std::string why;
        bool operator==(const NotSaved&) const = default;
    };
    // The queue was full and this score was the one the caps removed: it is
    // neither in the file nor in memory.
    struct Dropped {
        std::string id;
        std::optional<std::string> name;
        bool operator==(const Dropped&) const = default;
    };
    std::variant<Queued, KeptOnDevice, NotSaved, Dropped> value;

    const std::string& id() const;
    // The log form: Queued { id: "..", name: ".." }, NotSaved { id: "..", name: None, why: ".." }, ...
    std::string debug() const;
    bool operator==(const SubmitOutcome&) const = default;
};

// One half of a score id: a keyed hash of the time (ns since the epoch), the
// counter, the salt and the process id, with fresh random keys for every call.
std::uint64_t new_score_id(unsigned __int128 time_ns, std::uint64_t counter, std::uint64_t salt);

// The shared reference to the family state. Copies reach the same state; it
// lives until the last copy is gone.
class Handle {
  public:
    explicit Handle(Shared shared);

    // Runs `f` with the state under the mutex and returns its result.
    template <class F> decltype(auto) with(F&& f) const {
        std::lock_guard lock(inner_->mutex);
        return std::forward<F>(f)(inner_->shared);
    }

    Status status() const;
    // Adds a finished game's score for whoever is signed in.
    SubmitOutcome submit_at(std::string game, std::uint32_t score, nlohmann::json detail,
                            std::optional<std::int64_t> played_at) const;
    // Gives the signed-in member the unclaimed scores: their number, or the
    // player's text when `person` is not the one signed in.
    std::expected<std::size_t, std::string> claim(std::int64_t person) const;
    // Records that `person` says the unclaimed scores are not theirs.
    void decline(std::int64_t person) const;

    // How many copies of this handle exist (the sync thread holds one while it runs).
    long copies() const { return inner_.use_count(); }

  private:
    struct Inner {
        std::mutex mutex;
        Shared shared;
    };
    std::shared_ptr<Inner> inner_;
};

} // namespace family
