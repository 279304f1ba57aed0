#pragma once

#include <QString>
#include <functional>
#include <vector>

// One step of a preparation script: a title (may be empty) and its statement. The statement
// is produced right before the step runner receives it, so a step can be built from what
// is true at that moment (the establishment name carries the clock of its own turn).
struct PreparationStep {
    QString title;
    std::function<QString()> statement;
};

using Script = std::vector<PreparationStep>;

// A step whose statement is a fixed text.
inline PreparationStep fixedStep(QString title, QString statement) {
    return {std::move(title), [sql = std::move(statement)] { return sql; }};
}
