#pragma once

#include <QString>
#include <exception>
#include <functional>
#include <vector>

// The shape the run and the rewrite share: an ordered list of named stages, walked by one
// runner. Each stage runs once, in order, and says whether the work goes on: a stage that ends
// it as planned (a refusal it has logged, a stop) returns false. A stage that fails throws:
// the runner hands the failure to the work's own failure path, then takes back, in reverse
// order, what the stages before it did (a stage's `undo`: the file's mode given back, the
// stage's folder removed), each undo logging what it could not take back.
struct Stage {
    QString name;
    std::function<bool()> run;  // false: the work ends here, as planned
    std::function<void()> undo = {};
};

struct StagesOutcome {
    enum class End { Completed, Ended, Failed };
    End end = End::Completed;
    QString stage;               // the one that ended the work or failed
    std::exception_ptr failure;  // what it threw
};

// `failed` is told of a failure before any undo runs.
StagesOutcome walkStages(const std::vector<Stage>& stages,
                         const std::function<void(const StagesOutcome&)>& failed = {});

// For a work whose failure goes on to its caller: throws what the failed stage threw.
void rethrowFailure(const StagesOutcome& outcome);
