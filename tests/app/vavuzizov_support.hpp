// Fixture of the Vavuzizov screen tests: the whole app under a temporary HOME, opened on the Vavuzizov
// screen from the picker, with helpers to click nodes, drag over wheel letters and read the log.
#pragma once

#include "app/games/vavuzizov/vavuzizov.hpp"
#include "app/shell/picker.hpp"
#include "engine/log.hpp"
#include "support.hpp"

#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace vv_test {

using namespace engine;
namespace vz = games::vavuzizov;
using testing_support::Shell;

// Every log line written while a LogCapture lives.
struct LogCapture {
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    static std::vector<std::string>& lines() {
        static std::vector<std::string> l;
        return l;
    }
    static void sink(log::Level, std::string_view target, std::string_view text) {
        std::lock_guard g(mutex());
        lines().push_back(std::string(target) + " " + std::string(text));
    }
    LogCapture() {
        std::lock_guard g(mutex());
        lines().clear();
        log::set_sink(&sink);
    }
    ~LogCapture() { log::set_sink(nullptr); }
    bool has(std::string_view needle) const {
        std::lock_guard g(mutex());
        for (auto& l : lines())
            if (l.find(needle) != std::string::npos) return true;
        return false;
    }
    std::size_t count(std::string_view needle) const {
        std::lock_guard g(mutex());
        std::size_t n = 0;
        for (auto& l : lines())
            if (l.find(needle) != std::string::npos) ++n;
        return n;
    }
};

inline std::string rules_letters(std::size_t level) {
    return core::vavuzizov::LEVELS[level].letters;
}
inline std::size_t rules_letter_cells(std::size_t level) {
    auto grid = core::vavuzizov::LEVELS[level].grid();
    std::size_t n = 0;
    for (auto& c : grid->cells)
        n += c ? 1 : 0;
    return n;
}

inline std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline void write_file(const std::filesystem::path& p, const std::string& bytes) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

// The data folder under a HOME.
inline std::filesystem::path data_dir(const std::filesystem::path& home) {
    return home / "Library/Application Support/Tolvane Games";
}

// The app, settled on the picker; `open()` enters Vavuzizov with a click on its tile. It runs under a
// temporary HOME of its own, or under `reuse` (a HOME the test holds) to start again on the same files.
struct Game : testing_support::RunHome, testing_support::GameApp {
    explicit Game(float width = 430, float height = 880, const std::filesystem::path* reuse = nullptr)
        : RunHome(reuse), GameApp(width, height) {}
    std::filesystem::path data() { return data_dir(home); }
    vz::Play& play() { return world().resource_mut<vz::Play>(); }
    const vz::Play& seen() { return world().resource<vz::Play>(); }
    float now() { return float(world().resource<Time>().elapsed_secs()); }

    // The node's box (a failure when it has none).
    LogicalRect rect(Entity e) {
        auto r = node_rect(world(), e);
        EXPECT_TRUE(r.has_value());
        return r.value_or(LogicalRect{});
    }
    void click_on(Entity e) {
        LogicalRect r = rect(e);
        h.click(r.x + r.width / 2, r.y + r.height / 2);
        h.frame();
    }
    void open() { open_game(shell::GameId::RiriRuvizor); }
    // The single entity with component T.
    template <class T> Entity one() {
        auto all = world().query<T>().entities();
        EXPECT_EQ(all.size(), 1u) << typeid(T).name();
        return all.empty() ? NO_ENTITY : all[0];
    }
    Entity txt(vz::Txt kind) {
        for (auto [e, k] : world().query<vz::Txt>())
            if (k == kind) return e;
        ADD_FAILURE() << "no text of kind " << int(kind);
        return NO_ENTITY;
    }
    std::string text(vz::Txt kind) {
        const Text* t = world().get<Text>(txt(kind));
        return t ? t->text : std::string("<none>");
    }
    // The first button whose subtree holds a text equal to `label`.
    Entity button(std::string_view label) {
        for (Entity b : world().query<Button>().entities())
            for (Entity c : world().children(b))
                if (auto* t = world().get<Text>(c); t && t->text == label) return b;
        ADD_FAILURE() << "no button " << label;
        return NO_ENTITY;
    }
    // The centre of wheel slot j in window coordinates.
    Vec2 letter_at(std::size_t j) {
        LogicalRect r = rect(one<vz::WheelNode>());
        Vec2 c = vz::letter_centre(world().resource<vz::Current>().wheel, j, seen().wheel.size());
        return Vec2{r.x + c.x, r.y + c.y};
    }
    // The wheel slot of the first free letter `ch` (lower case).
    std::size_t slot_of(char ch, std::vector<std::size_t> used = {}) {
        const std::string& wh = seen().wheel;
        for (std::size_t i = 0; i < wh.size(); ++i)
            if (wh[i] == ch && std::find(used.begin(), used.end(), i) == used.end()) return i;
        ADD_FAILURE() << "no letter " << ch;
        return 0;
    }
    // Drags the mouse over the letters of `word` and lets go on the last one.
    void drag_word(std::string_view word) {
        std::vector<std::size_t> used;
        for (char ch : word)
            used.push_back(slot_of(ch, used));
        Vec2 p = letter_at(used[0]);
        h.move_cursor(p.x, p.y);
        h.frame();
        h.mouse_down();
        h.frame();
        for (std::size_t k = 1; k < used.size(); ++k) {
            p = letter_at(used[k]);
            h.move_cursor(p.x, p.y);
            h.frame();
        }
        h.mouse_up();
        h.frame();
    }
    // Types a word on the keyboard and presses Enter.
    void type_word(std::string_view word) {
        for (char ch : word)
            h.tap(KeyCode(int(KeyCode::KeyA) + (ch - 'a')));
        h.tap(KeyCode::Enter);
    }
    // Plays frames until `secs` of the frame clock have passed.
    void wait(double secs) {
        int n = int(secs / (1.0 / 60.0)) + 1;
        h.frames(n);
    }
};

} // namespace vv_test
