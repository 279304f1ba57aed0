#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// A program run to its end with its output in files, and what the kernel says it cost
// (wait4), so the tool's runs and its peers' runs are measured the same way.
struct ChildResult {
    int exitCode = -1;  // -1: did not start or was killed by a signal
    double wallMs = 0;
    double cpuMs = 0;  // user + system
    long maxRssKb = 0;
};

// A program and its arguments, as one stage of a pipe.
struct Command {
    QString program;
    QStringList arguments;
};

// Runs program with arguments; stdout and stderr go to the two files. extraEnvironment
// entries ("NAME=value") are added to this process's environment, overriding it.
ChildResult runChild(const QString& program, const QStringList& arguments,
                     const QString& stdoutFile, const QString& stderrFile,
                     const QStringList& extraEnvironment = {});

// Runs `first | second` as a shell would, without one: the first's stdout feeds the second's
// stdin; the second's stdout goes to stdoutFile, both stderrs to stderrFile. The time is from
// the start of the first to the end of both; the exit code is the first non-zero one (a
// pipe's failure anywhere), the CPU time the sum and the memory the larger peak.
ChildResult runPipe(const Command& first, const Command& second, const QString& stdoutFile,
                    const QString& stderrFile, const QStringList& extraEnvironment = {});

// Runs the commands as the stages of one pipe (one command: a plain run), each system's own
// way (ChildProcess_unix.cpp, ChildProcess_win.cpp); runChild and runPipe are its two uses.
ChildResult runCommands(const QList<Command>& commands, const QString& stdoutFile,
                        const QString& stderrFile, const QStringList& extraEnvironment);

// The first line of a file, for error messages about a failed child.
QString firstLines(const QString& file, int lines = 3);
