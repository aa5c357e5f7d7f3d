// Whose run the screen shows and when it is kept: entering the screen continues the player's saved
// run (always paused) or shows a new course, leaving pauses and saves, and every frame the autosave
// writes a rolling run about every 2 s of run time and at once when it is paused, when the app loses
// the foreground or when the run ended (which removes the entry).
#include "app/family/family.hpp"
#include "app/games/roduzedizuz/roduzedizuz.hpp"
#include "app/keep/document.hpp"
#include "core/save/format.hpp"
#include "engine/log.hpp"

#include <cmath>

namespace games::roduzedizuz {

using namespace engine;

namespace {
constexpr double AUTOSAVE_SPACING = 2.0; // seconds of run time
} // namespace

void resume_game(World& w) {
    w.resource_mut<Intents>().list.clear();
    Slot slot = family::current_slot(w.try_resource<family::FamilyLink>());
    Saves& saves = w.resource_mut<Saves>();
    saves.store.refresh();
    Mg& mg = w.resource_mut<Mg>();
    mg.progress = saves.store.get(slot);
    mg.player = slot;
    mg.held_by_pointer = false;
    mg.panel_key.reset();
    mg.note.reset();
    mg.flash.reset();

    if (mg.owner && *mg.owner == slot) {
        if (mg.phase == Phase::Styles || mg.phase == Phase::Over) {
            mg.phase = Phase::Ready;
            new_course(mg);
        }
        mg.cam_placed = false;
        return;
    }

    Keeper& keeper = w.resource_mut<Keeper>();
    keeper.flush_unless();
    std::optional<rules::Run> saved = keeper.load(slot);
    if (saved && !saved->over) {
        log::info(LOG_TARGET, "roduzedizuz: carrying on {}'s run at {:.1f} s, {} points", slot, saved->time,
                  whole_points(saved->score));
        mg.glide = rules::Glide::resume(std::move(*saved));
        mg.shown_score = mg.glide.score;
        mg.trail.clear();
        mg.cam_placed = false;
        mg.phase = Phase::Paused;
    } else {
        mg.phase = Phase::Ready;
        new_course(mg);
    }
    mg.last_run.reset();
    mg.owner = slot;
}

void leave_game(World& w) {
    Mg& mg = w.resource_mut<Mg>();
    if (mg.phase == Phase::Rolling) mg.phase = Phase::Paused;
    mg.held_by_pointer = false;
    if (!mg.owner) return;
    Keeper& keeper = w.resource_mut<Keeper>();
    keeper.stage(*mg.owner, record_to_save(mg));
    keeper.flush_unless();
}

void autosave(World& w) {
    bool lost = keep::lost_foreground(w);
    const Mg& mg = w.resource<Mg>();
    if (!mg.owner) return;
    Keeper& keeper = w.resource_mut<Keeper>();
    keeper.stage(*mg.owner, record_to_save(mg));
    if (lost || mg.phase != Phase::Rolling) {
        keeper.flush_unless();
        return;
    }
    // Rolling in the foreground: a run less than 2 s of run time ahead of the stored copy waits.
    keeper.flush_unless([](const rules::Run& stored, const rules::Run& staged) {
        return std::abs(staged.time - stored.time) < AUTOSAVE_SPACING;
    });
}

} // namespace games::roduzedizuz

template class keep::Keeper<games::roduzedizuz::rules::Run>;
