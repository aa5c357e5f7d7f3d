#include "family/notes.hpp"

#include <deque>
#include <mutex>

namespace family {
namespace {

// NOTES: created empty on first use, behind its own mutex. The mutex is only
// held for an append or a take, which cannot fail half-way, so the list never
// stays locked up.
struct Notes {
    std::mutex mutex;
    std::deque<std::string> lines;
};

Notes& notes() {
    static Notes n;
    return n;
}

} // namespace

void note(std::string line) {
    Notes& n = notes();
    std::lock_guard lock(n.mutex);
    n.lines.push_back(std::move(line));
    while (n.lines.size() > NOTES_CAP)
        n.lines.pop_front();
}

std::vector<std::string> take_notes() {
    Notes& n = notes();
    std::deque<std::string> taken;
    {
        std::lock_guard lock(n.mutex);
        taken.swap(n.lines);
    }
    return {std::make_move_iterator(taken.begin()), std::make_move_iterator(taken.end())};
}

} // namespace family
