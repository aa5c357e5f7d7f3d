// Tolvane Games: the desktop game collection. Installs the crash hook first,
// assembles the app from the environment and hands the main thread to the
// window loop until the window is closed.
#include "app/crashlog/report.hpp"
#include "app/shell/startup.hpp"

#include <cstdlib>

int main() {
    crashlog::install_crash_hook();
    engine::App app;
    shell::StartOptions options;
    options.window = shell::window_settings(shell::window_size_from(std::getenv("TG_WINDOW")));
    options.asset_root = shell::asset_root_from(std::getenv("TG_ASSET_ROOT"), shell::executable_path());
    shell::build_app(app, options);
    app.run(); // the loop's own exit value is not used
    return 0;
}
