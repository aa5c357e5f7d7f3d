// The family state, its snapshot and the operations the main thread runs on
// it: adding a score, claiming and declining unclaimed scores.
#include "family/state.hpp"

#include "core/save/save.hpp"
#include "family/notes.hpp"
#include "family/text.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fmt/format.h>
#include <limits>
#include <random>
#include <unistd.h>

namespace family {

namespace {

// Turns finished games, claims and refusals into queue changes, and turns the shared state into
// snapshots that screens can compare. Submitting, claiming and declining run inside Handle::with,
// so the account check, the queue change and the new revision happen under one lock. They take a
// Status before touching the queue and hand it to publish afterwards, which compares it with a
// fresh one. A failed file write does not undo the operation: it is noted and the change stays in
// memory. Score ids come from a keyed hash that does not use the locked state.
constexpr std::int64_t NO_TIME = std::numeric_limits<std::int64_t>::max();

std::string opt_text(const std::optional<std::string>& t) {
    return t ? fmt::format("Some({})", core::save::debug_quoted(*t)) : std::string("None");
}

// SipHash-1-3 of a short message with a 128-bit key.
std::uint64_t siphash13(std::uint64_t k0, std::uint64_t k1, const unsigned char* msg, std::size_t len) {
    std::uint64_t v0 = 0x736f6d6570736575ull ^ k0, v1 = 0x646f72616e646f6dull ^ k1;
    std::uint64_t v2 = 0x6c7967656e657261ull ^ k0, v3 = 0x7465646279746573ull ^ k1;
    auto rotl = [](std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); };
    // The comma chains rely on left-to-right evaluation: v1 is rotated after it was added to v0,
    // then mixed with the new v0. Reordering the steps gives a different hash.
    auto round = [&] {
        v0 += v1, v1 = rotl(v1, 13), v1 ^= v0, v0 = rotl(v0, 32);
        v2 += v3, v3 = rotl(v3, 16), v3 ^= v2;
        v0 += v3, v3 = rotl(v3, 21), v3 ^= v0;
        v2 += v1, v1 = rotl(v1, 17), v1 ^= v2, v2 = rotl(v2, 32);
    };
    // Rounds down to full 8-byte words. The 36-byte id message gives 32, so four words go through
    // the loop and 4 bytes are left for the final word.
    std::size_t whole = len / 8 * 8;
    for (std::size_t i = 0; i < whole; i += 8) {
        std::uint64_t m = 0;
        for (int b = 0; b < 8; ++b)
            m |= std::uint64_t(msg[i + b]) << (8 * b);
        v3 ^= m;
        round();
        v0 ^= m;
    }
    // The final word carries the length in its top byte and up to 7 leftover bytes below it, so
    // messages that differ just by trailing zero bytes still hash differently. For 36 bytes the
    // top byte is 0x24.
    std::uint64_t last = std::uint64_t(len & 0xff) << 56;
    for (std::size_t i = whole; i < len; ++i)
        last |= std::uint64_t(msg[i]) << (8 * (i - whole));
    v3 ^= last;
    round();
    v0 ^= last;
    v2 ^= 0xff;
    round(), round(), round();
    return v0 ^ v1 ^ v2 ^ v3;
}

// Writes the value lowest byte first, whatever the host's byte order, and moves `out` past it, so
// successive calls pack fields without gaps. The caller must leave sizeof(T) bytes of room.
template <class T> void put_le(unsigned char*& out, T v) {
    for (std::size_t i = 0; i < sizeof(T); ++i)
        *out++ = static_cast<unsigned char>(v >> (8 * i));
}

// Shared by all threads of the process, so two scores submitted at the same clock reading still
// hash different input.
std::atomic<std::uint64_t> score_counter{0};

} // namespace

std::uint64_t new_score_id(unsigned __int128 time_ns, std::uint64_t counter, std::uint64_t salt) {
    // Keys drawn once per thread from the system's random source; the first
    // key moves on for every hash, so no two calls share a key.
    thread_local std::uint64_t k0 = 0, k1 = 0;
    thread_local bool keyed = false;
    if (!keyed) {
        std::random_device rd;
        k0 = (std::uint64_t(rd()) << 32) | rd();
        k1 = (std::uint64_t(rd()) << 32) | rd();
        keyed = true;
    }
    ++k0;
    // 16 bytes of time, 8 of counter, 8 of salt and 4 of process id make 36. The whole array is
    // hashed, so a changed field needs a changed size here.
    unsigned char bytes[36];
    unsigned char* p = bytes;
    put_le(p, time_ns);
    put_le(p, counter);
    put_le(p, salt);
    put_le(p, std::uint32_t(::getpid()));
    return siphash13(k0, k1, bytes, sizeof bytes);
}

// Takes no lock itself, so callers must already hold the mutex. The result holds copies and stays
// valid after the lock is released.
Status Shared::status() const {
    Status s;
    const auto& scores = queue.scores;
    if (account) {
        s.person_id = account->person_id;
        s.name = account->name;
        s.mine = std::size_t(std::count_if(scores.begin(), scores.end(),
                                           [&](auto& p) { return p.person_id == account->person_id; }));
    }
    s.unclaimed =
        std::size_t(std::count_if(scores.begin(), scores.end(), [](auto& p) { return p.person_id == 0; }));
    std::size_t taken = s.mine + s.unclaimed;
    // The comparison keeps the unsigned subtraction from wrapping if a score were counted both as
    // mine and as unclaimed. With 5 scores, 2 mine and 1 unclaimed, 2 belong to others.
    s.others = scores.size() > taken ? scores.size() - taken : 0;
    if (account) {
        auto list = queue.claimable_by(account->person_id);
        // Scores without a played time compare as NO_TIME and go last; the stable sort keeps queue
        // order among equal times. The pointers lead into the queue, which must not change while
        // they are used.
        std::stable_sort(list.begin(), list.end(), [](const PendingScore* a, const PendingScore* b) {
            return a->played_at.value_or(NO_TIME) < b->played_at.value_or(NO_TIME);
        });
        for (const PendingScore* p : list) {
            // Groups by first appearance in the sorted list, which puts games in order of their
            // earliest play: chess, snake, chess becomes (chess, 2), (snake, 1).
            auto it = std::find_if(s.claimable.begin(), s.claimable.end(),
                                   [&](auto& e) { return e.first == p->game; });
            if (it != s.claimable.end())
                ++it->second;
            else
                s.claimable.emplace_back(p->game, 1);
        }
    }
    s.sign_in_error = sign_in_error;
    s.sign_out_error = sign_out_error;
    s.notice = notice;
    s.send_error = send_error;
    s.revision = revision;
    s.busy = busy;
    return s;
}

void Shared::publish(const Status& before) {
    // Changes to next_try or failures alone raise nothing, since Status does not carry them. Use a
    // snapshot for one call: Status includes the revision, so after a raise the same `before`
    // would differ again.
    if (status() != before) ++revision;
}

const std::string& SubmitOutcome::id() const {
    // The explicit reference return type avoids copying the id. The reference is valid as long as
    // this outcome lives and keeps its value.
    return std::visit([](const auto& v) -> const std::string& { return v.id; }, value);
}

std::string SubmitOutcome::debug() const {
    using core::save::debug_quoted;
    struct Form {
        std::string operator()(const Queued& v) const {
            return fmt::format("Queued {{ id: {}, name: {} }}", debug_quoted(v.id), debug_quoted(v.name));
        }
        std::string operator()(const KeptOnDevice& v) const {
            return fmt::format("KeptOnDevice {{ id: {} }}", debug_quoted(v.id));
        }
        std::string operator()(const NotSaved& v) const {
            return fmt::format("NotSaved {{ id: {}, name: {}, why: {} }}", debug_quoted(v.id),
                               opt_text(v.name), debug_quoted(v.why));
        }
        std::string operator()(const Dropped& v) const {
            return fmt::format("Dropped {{ id: {}, name: {} }}", debug_quoted(v.id), opt_text(v.name));
        }
    };
    return std::visit(Form{}, value);
}

Handle::Handle(Shared shared) : inner_(std::make_shared<Inner>()) {
    inner_->shared = std::move(shared);
}

Status Handle::status() const {
    return with([](const Shared& s) { return s.status(); });
}

SubmitOutcome Handle::submit_at(std::string game, std::uint32_t score, nlohmann::json detail,
                                std::optional<std::int64_t> played_at) const {
    return with([&](Shared& s) -> SubmitOutcome {
        std::int64_t person = s.account ? s.account->person_id : 0;
        std::optional<std::string> name;
        if (s.account) name = s.account->name;
        Status before = s.status();
        std::uint64_t counter = score_counter.fetch_add(1);
        auto since = std::chrono::system_clock::now().time_since_epoch();
        auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
        // A clock set before 1970 gives a negative count, which would become a huge unsigned
        // number; it is taken as 0 instead.
        unsigned __int128 time = ns > 0 ? static_cast<unsigned __int128>(ns) : 0;
        // Each half is padded to 16 hex digits, giving the 32 lowercase digits the queue requires.
        // The salts 1 and 2 make the halves hash different input.
        std::string id =
            fmt::format("{:016x}{:016x}", new_score_id(time, counter, 1), new_score_id(time, counter, 2));

        PendingScore p;
        p.id = id;
        p.person_id = person;
        p.game = game;
        p.score = score;
        p.detail = detail.is_object() ? std::move(detail) : nlohmann::json::object();
        p.played_at = played_at;
        Pushed pushed = s.queue.push(std::move(p));
        s.publish(before);

        bool self_dropped = false;
        for (const auto& d : pushed.dropped) {
            note(fmt::format("queue full: dropped the oldest score of person {} ({} {} from {}, id {})",
                             d.person_id, d.game, d.score, debug_optional(d.played_at), d.id));
            // One push can drop several scores, so the flag accumulates; a plain assignment would
            // let a later entry clear it.
            self_dropped |= d.id == id;
        }
        // A score the caps removed at once is in no list: saying it is queued
        // would promise a score that never goes out.
        if (self_dropped) {
            note(
                fmt::format("{} score {} ({}) not kept: the queue is full of newer scores", game, score, id));
            return {SubmitOutcome::Dropped{id, name}};
        }
        if (pushed.error) {
            note(fmt::format("{} score {} ({}) couldn't be written ({}); kept in memory", game, score, id,
                             pushed.error->message));
            return {SubmitOutcome::NotSaved{id, name, pushed.error->message}};
        }
        if (!name) {
            note(fmt::format("{} score {} kept on the device as {}: nobody signed in", game, score, id));
            return {SubmitOutcome::KeptOnDevice{id}};
        }
        note(fmt::format("{} score {} queued as {}", game, score, id));
        return {SubmitOutcome::Queued{id, *name}};
    });
}

std::expected<std::size_t, std::string> Handle::claim(std::int64_t person) const {
    return with([&](Shared& s) -> std::expected<std::size_t, std::string> {
        // The member may have changed between the player's choice and this call, so the id is
        // checked under the lock before anything is touched.
        if (!s.account || s.account->person_id != person)
            return std::unexpected(std::string("Someone else is signed in now."));
        std::string name = s.account->name;
        Status before = s.status();
        Claimed claimed = s.queue.claim(person);
        note(fmt::format("{} (id {}) added {} unclaimed score(s): {}", name, person, claimed.ids.size(),
                         fmt::join(claimed.ids, ", ")));
        if (claimed.error)
            note(fmt::format("queue write after adding scores: {}; kept in memory", claimed.error->message));
        std::size_t n = claimed.ids.size();
        // When nothing was claimed, an earlier notice stays as it was.
        if (n > 0) s.notice = fmt::format("Added {} {} to {}'s.", n, n == 1 ? "score" : "scores", name);
        s.publish(before);
        return n;
    });
}

void Handle::decline(std::int64_t person) const {
    with([&](Shared& s) {
        Status before = s.status();
        Declined declined = s.queue.decline(person);
        note(fmt::format("person {} said {} unclaimed score(s) aren't theirs", person, declined.count));
        if (declined.error)
            note(fmt::format("queue write after \"Not mine\": {}; kept in memory", declined.error->message));
        s.publish(before);
    });
}

} // namespace family
