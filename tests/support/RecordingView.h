#pragma once

#include "BackgroundWork.h"
#include "RunView.h"

#include <QList>
#include <QStringList>
#include <functional>

// A RunView without widgets: every call is recorded in order, the log and the status line
// are kept as the window would show them, and each confirmation takes the next scripted
// answer (none left: no).
//
//     RecordingView view(file);
//     view.answers = {true};
//     PreparationRun(view, db, tr, query).run(script);
//     QCOMPARE(view.logLines, expected);
class RecordingView : public RunView {
public:
    explicit RecordingView(QString databaseFile = QString()) : path(std::move(databaseFile)) {}

    QString path;
    QList<bool> answers;
    std::function<void()> onAtualizaTela;  // runs inside each AtualizaTela, when set
    // Runs on the test's thread each time the run waits for work on its other thread (a
    // statement, the rewrite), while that work goes on; the wait follows.
    std::function<void(BackgroundWork&)> onWaitFor;
    QList<RunProgress> progress;  // every report shown, in order

    // "setControlsLocked(true)", "clearLog()", "AdicionaLog(<text>)", "setStatusLine(<text>)",
    // "setBusyCursor(false)", "confirm(<question>)", "AtualizaTela()"; tests may add their own.
    QStringList calls;
    QStringList logLines;  // CR LF splits a text into lines
    QString statusLine;

    QString databasePath() const override { return path; }
    void setControlsLocked(bool locked) override;
    void clearLog() override;
    void AdicionaLog(const QString& text) override;
    void setStatusLine(const QString& text) override;
    void setBusyCursor(bool busy) override;
    bool confirm(const QString& question) override;
    void AtualizaTela() override;
    void waitFor(BackgroundWork& work) override;
    void showProgress(const RunProgress& shown) override;
};
