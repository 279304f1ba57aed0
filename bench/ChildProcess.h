#pragma once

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

// Runs program with arguments; stdout and stderr go to the two files. extraEnvironment
// entries ("NAME=value") are added to this process's environment, overriding it.
ChildResult runChild(const QString& program, const QStringList& arguments,
                     const QString& stdoutFile, const QString& stderrFile,
                     const QStringList& extraEnvironment = {});

// The first line of a file, for error messages about a failed child.
QString firstLines(const QString& file, int lines = 3);
