// The order of the game modules' build steps (not the catalogue's order):
// Dezerodov, Raviva Zuzav, Vavuzizov, Sudoku, Roduze Dizuz. A game joins the
// app with one line here, in its place in that order.
#include "app/games/games.hpp"

#include "app/games/dezerodov/dezerodov.hpp"
#include "app/games/ravivazuzav/ravivazuzav.hpp"
#include "app/games/roduzedizuz/roduzedizuz.hpp"
#include "app/games/sudoku/sudoku.hpp"
#include "app/games/vavuzizov/vavuzizov.hpp"

namespace games {

void GamesPlugin::build(engine::App& app) {
    app.add_plugin(dezerodov::DezerodovPlugin{});
    app.add_plugin(ravivazuzav::RavivaZuzavPlugin{});
    app.add_plugin(vavuzizov::VavuzizovPlugin{});
    app.add_plugin(sudoku::SudokuPlugin{});
    app.add_plugin(roduzedizuz::RoduzeDizuzPlugin{});
}

} // namespace games
