// Smoke run of the real app under a virtual display: the picker comes up, a
// click on the Divozarar tile opens the coming-soon screen, Esc returns, Tab
// and Enter open it again from the keyboard, a click on Sudoku opens it and
// Enter makes a puzzle, the idle picker sleeps, and closing the window ends
// the program with status 0 and an empty crash log.
// Input goes through xdotool (real X input events); the close is the window
// manager's delete request, sent with Xlib.
//
// app_smoke <path of tolvane-games>; exit 77 (skipped) without xdotool.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

int fail(const std::string& why) {
    std::fprintf(stderr, "app_smoke: %s\n", why.c_str());
    return 1;
}

std::string read_all(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The waits are long enough for the sanitizer build on a loaded machine; each
// ends as soon as what it waits for is there.
constexpr auto PATIENCE = 30s;

// Waits until the app's log holds `line` at least `times` times.
bool wait_for_line(const fs::path& log, const std::string& line, int times = 1,
                   std::chrono::milliseconds limit = PATIENCE) {
    auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        std::string text = read_all(log);
        int n = 0;
        for (auto at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
            ++n;
        if (n >= times) return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

bool run(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::optional<Window> find_window(Display* d, Window w, const char* title) {
    char* name = nullptr;
    if (XFetchName(d, w, &name) && name) {
        bool match = std::string(name) == title;
        XFree(name);
        XWindowAttributes attrs;
        if (match && XGetWindowAttributes(d, w, &attrs) && attrs.map_state == IsViewable) return w;
    }
    Window root, parent, *children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(d, w, &root, &parent, &children, &n)) return std::nullopt;
    std::optional<Window> found;
    for (unsigned i = 0; i < n && !found; ++i)
        found = find_window(d, children[i], title);
    if (children) XFree(children);
    return found;
}

void request_close(Display* d, Window w) {
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = long(XInternAtom(d, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, w, False, NoEventMask, &ev);
    XFlush(d);
}

// User plus system CPU time of a process, in clock ticks.
long cpu_ticks(pid_t pid) {
    std::string stat = read_all("/proc/" + std::to_string(pid) + "/stat");
    auto close = stat.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream in(stat.substr(close + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && in >> field; ++i) {
        if (i == 14) utime = std::stol(field);
        if (i == 15) stime = std::stol(field);
    }
    return utime + stime;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) return fail("usage: app_smoke <tolvane-games>");
    if (!run({"sh", "-c", "command -v xdotool >/dev/null"})) {
        std::fprintf(stderr, "app_smoke: xdotool is not installed; skipped\n");
        return 77;
    }
    std::string tmpl = (fs::temp_directory_path() / "tg-smoke-XXXXXX").string();
    fs::path home = mkdtemp(tmpl.data());
    fs::path log = home / "app.log";
    fs::path crash_log = home / "Library/Logs/Tolvane Games/errors.log";

    pid_t app = fork();
    if (app == 0) {
        setenv("HOME", home.c_str(), 1);
        setenv("TG_WINDOW", "430x880", 1);
        unsetenv("TG_ASSET_ROOT");
        FILE* out = std::freopen(log.c_str(), "w", stderr);
        (void)out;
        execl(argv[1], argv[1], static_cast<char*>(nullptr));
        _exit(127);
    }
    auto finish = [&](int code) {
        if (code != 0) {
            kill(app, SIGKILL);
            waitpid(app, nullptr, 0);
            std::fprintf(stderr, "--- app log\n%s---\n", read_all(log).c_str());
        }
        std::error_code ec;
        fs::remove_all(home, ec);
        return code;
    };

    Display* d = XOpenDisplay(nullptr);
    if (!d) return finish(fail("no display"));
    // The window may be made again while the renderer starts: look once the picker is up.
    if (!wait_for_line(log, "screen: None -> Some(Picker) (game Dezerodov)"))
        return finish(fail("the picker was not shown"));
    std::optional<Window> win;
    for (auto until = std::chrono::steady_clock::now() + PATIENCE;
         !win && std::chrono::steady_clock::now() < until;) {
        win = find_window(d, DefaultRootWindow(d), "Tolvane Games");
        if (!win) std::this_thread::sleep_for(20ms);
    }
    if (!win) return finish(fail("the window \"Tolvane Games\" did not appear"));
    std::string id = std::to_string(*win);

    // Does `act` until the log holds `line` `times` times: a loaded machine may
    // take its time to lay the picker out, and an early click lands on nothing.
    auto until_line = [&](const std::function<bool()>& act, const std::string& line, int times = 1) {
        for (auto until = std::chrono::steady_clock::now() + PATIENCE;
             std::chrono::steady_clock::now() < until;)
            if (act() && wait_for_line(log, line, times, 2s)) return true;
        return false;
    };

    // The Divozarar tile is the first of the second row; at 430 x 880, below
    // the who's-playing row of nobody signed in, its poster spans about y 400
    // to 507 and x 16 to 209.
    if (!until_line(
            [&] {
                return run({"xdotool", "mousemove", "--window", id, "112", "455", "click", "1"});
            },
            "screen: Some(Picker) -> Some(Game) (game Divozarar)"))
        return finish(fail("the click did not open the coming-soon screen"));
    run({"xdotool", "key", "Escape"});
    if (!wait_for_line(log, "screen: Some(Game) -> Some(Picker) (game Divozarar)"))
        return finish(fail("Esc did not return to the picker"));

    // From the keyboard: Tab puts the ring on the last game's tile, Enter opens it. An Enter
    // taken in the same frame as the Tab only shows the ring; the next one opens the tile.
    std::this_thread::sleep_for(300ms);
    run({"xdotool", "key", "Tab"});
    std::this_thread::sleep_for(200ms);
    if (!until_line(
            [&] {
                return run({"xdotool", "key", "Return"});
            },
            "screen: Some(Picker) -> Some(Game) (game Divozarar)", 2))
        return finish(fail("Tab and Enter did not open the tile"));
    run({"xdotool", "key", "Escape"});
    if (!wait_for_line(log, "screen: Some(Game) -> Some(Picker) (game Divozarar)", 2))
        return finish(fail("the second Esc did not return to the picker"));

    // Sudoku, the second tile of the second row (x about 221 to 414), opens on its level picker with
    // the focus on Easy; Enter there makes an Easy puzzle (a fresh panel lets a moment pass before
    // it takes Enter), and Esc over the board goes back to the picker.
    if (!until_line(
            [&] {
                return run({"xdotool", "mousemove", "--window", id, "318", "455", "click", "1"});
            },
            "screen: Some(Picker) -> Some(Game) (game Sudoku)"))
        return finish(fail("the click did not open Sudoku"));
    if (!until_line([&] { return run({"xdotool", "key", "Return"}); }, "sudoku: new Easy puzzle, seed "))
        return finish(fail("Enter on the level picker did not make an Easy puzzle"));
    std::this_thread::sleep_for(300ms);
    run({"xdotool", "key", "Escape"});
    if (!wait_for_line(log, "screen: Some(Game) -> Some(Picker) (game Sudoku)"))
        return finish(fail("Esc did not leave Sudoku"));

    // Settled on the picker, the loop sleeps until its 5 s wake. The settle frames after the screen
    // change take longer on a loaded machine: the picker must go quiet within a few 2 s windows.
    std::this_thread::sleep_for(1500ms);
    long used = -1;
    for (int window = 0; window < 5 && (used < 0 || used > 10); ++window) {
        long before = cpu_ticks(app);
        std::this_thread::sleep_for(2s);
        long after = cpu_ticks(app);
        used = before < 0 || after < 0 ? -1 : after - before;
        std::fprintf(stderr, "app_smoke: idle picker used %ld clock ticks in 2 s\n", used);
    }
    if (used < 0 || used > 10) return finish(fail("the idle picker kept the processor busy"));

    request_close(d, *win);
    int status = 0;
    bool ended = false;
    for (auto until = std::chrono::steady_clock::now() + PATIENCE;
         !ended && std::chrono::steady_clock::now() < until;) {
        ended = waitpid(app, &status, WNOHANG) == app;
        if (!ended) std::this_thread::sleep_for(20ms);
    }
    XCloseDisplay(d);
    if (!ended) return finish(fail("the app did not end after the window was closed"));
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "--- app log\n%s---\n", read_all(log).c_str());
        return finish(fail("the app did not exit with status 0"));
    }
    std::error_code ec;
    if (fs::exists(crash_log) && fs::file_size(crash_log, ec) > 0)
        return finish(fail("the crash log is not empty:\n" + read_all(crash_log)));
    return finish(0);
}
