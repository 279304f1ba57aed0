#pragma once

#include <QString>
#include <cstddef>
#include <functional>
#include <vector>

// One step of a preparation script: a title (may be empty) and its statement. The statement
// is produced right before the step runner receives it, so a step can be built from what
// is true at that moment (the establishment name carries the clock of its own turn).
struct PreparationStep {
    QString title;
    std::function<QString()> statement;
    // A text of the same table, columns and form as the statement, known before the run: what
    // the run reads of the step before its turn (what it will replace). Empty: unknown.
    QString shape = QString();
};

using Script = std::vector<PreparationStep>;

// A step whose statement is a fixed text.
inline PreparationStep fixedStep(QString title, QString statement) {
    QString shape = statement;
    return {std::move(title), [sql = std::move(statement)] { return sql; }, std::move(shape)};
}

// A fixed step as the source holds it: title (may be empty) and statement, both UTF-8.
struct FixedStepText {
    const char* title;
    const char* statement;
};

// Appends the table's steps in table order.
template <std::size_t N>
void appendFixedSteps(Script& script, const FixedStepText (&texts)[N]) {
    for (const FixedStepText& text : texts)
        script.push_back(
            fixedStep(QString::fromUtf8(text.title), QString::fromUtf8(text.statement)));
}
