/*
 * Walks stages in order until one ends or throws, and reports through a single outcome how far the
 * work got.
 */
#include "Stages.h"

StagesOutcome walkStages(const std::vector<Stage>& stages,
                         const std::function<void(const StagesOutcome&)>& failed) {
    StagesOutcome outcome;
    std::vector<const Stage*> done;
    for (const Stage& stage : stages) {
        try {
            if (!stage.run()) {
                // A planned end keeps what earlier stages did: no undo runs.
                outcome.end = StagesOutcome::End::Ended;
                outcome.stage = stage.name;
                return outcome;
            }
        } catch (...) {
            outcome.end = StagesOutcome::End::Failed;
            outcome.stage = stage.name;
            outcome.failure = std::current_exception();
            if (failed)
                failed(outcome);
            for (auto it = done.rbegin(); it != done.rend(); ++it)
                if ((*it)->undo)
                    (*it)->undo();
            return outcome;
        }
        // Added only after success, so a stage that throws must clean up after itself; if the
        // third throws, the second is undone, then the first.
        done.push_back(&stage);
    }
    return outcome;
}

void rethrowFailure(const StagesOutcome& outcome) {
    // Null unless a stage threw, and rethrowing null is undefined.
    if (outcome.failure)
        std::rethrow_exception(outcome.failure);
}
