#pragma once

#include <QList>
#include <QString>

// The benchmark of the tool's run against isql-fb (and of its rewrite stage, when the run
// has one, against gbak), both over fresh copies of one generated ZOLMAR database.
struct BenchOptions {
    QList<int> rows;     // rows in each data table, one measurement per size
    int pairs = 5;       // measured pairs after the warm-up
    bool server = true;  // also through the local server, when it answers
    QString workDir;     // empty: a temporary folder
    QString self;        // this program, started for each of the tool's runs
};

// Prints every run and the summary; the last line is "median ratio tool/isql: X.XX".
// Returns the process exit code.
int runBench(const BenchOptions& options);
