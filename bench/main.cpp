// prepara_bench: the preparation run's cost against isql-fb running the same statements.
//
//     prepara_bench [--quick] [--rows 2000,30000] [--pairs 5] [--no-server] [--work-dir DIR]
//     prepara_bench --statements FILE     the statements as isql-fb's input, and nothing else
#include "Bench.h"
#include "BenchScript.h"
#include "ToolRun.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <cstdio>

int main(int argc, char** argv) {
#if defined(Q_OS_WIN) && defined(Q_CC_MINGW)
    // As PreparaBDCopia's main() does, for the same reason (the tool's run and the rewrite's
    // threads use regular expressions): no PCRE2 JIT stack, whose thread_local destructor
    // crashes under MinGW. The children inherit it.
    qputenv("QT_ENABLE_REGEXP_JIT", "0");
#endif
    // The children: the generator, and the tool's runs, one process per run.
    for (int i = 1; i + 1 < argc; ++i) {
        const bool tool = qstrcmp(argv[i], "--tool") == 0;
        if (!tool && qstrcmp(argv[i], "--generate") != 0)
            continue;
        QString database, report;
        bool server = false;
        for (int j = 1; j < argc; ++j) {
            if (qstrcmp(argv[j], "--database") == 0 && j + 1 < argc)
                database = QString::fromLocal8Bit(argv[++j]);
            else if (qstrcmp(argv[j], "--report") == 0 && j + 1 < argc)
                report = QString::fromLocal8Bit(argv[++j]);
            else if (qstrcmp(argv[j], "--server") == 0)
                server = true;
        }
        if (!tool)
            return generateSample(argc, argv, QByteArray(argv[i + 1]).toInt(), database);
        const ToolView view =
            qstrcmp(argv[i + 1], "window") == 0 ? ToolView::Window : ToolView::Headless;
        return runToolOnce(argc, argv, view, database, server, report);
    }

    // The peers' input on its own, for measuring them by hand: prepara_bench --statements FILE
    for (int i = 1; i + 1 < argc; ++i)
        if (qstrcmp(argv[i], "--statements") == 0) {
            QFile file(QString::fromLocal8Bit(argv[i + 1]));
            return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
                           file.write(isqlInput(benchScript())) >= 0
                       ? 0
                       : 1;
        }

    QCoreApplication application(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Times the ZOLMAR preparation run against isql-fb running the same statements."));
    parser.addHelpOption();
    const QCommandLineOption rows(QStringLiteral("rows"),
                                  QStringLiteral("Rows in each data table, comma-separated sizes."),
                                  QStringLiteral("n,..."), QStringLiteral("30000"));
    const QCommandLineOption pairs(QStringLiteral("pairs"),
                                   QStringLiteral("Measured pairs after the warm-up."),
                                   QStringLiteral("n"), QStringLiteral("5"));
    const QCommandLineOption quick(
        QStringLiteral("quick"),
        QStringLiteral("A small size (2000 rows) unless --rows is given."));
    const QCommandLineOption noServer(QStringLiteral("no-server"),
                                      QStringLiteral("Measure the embedded engine only."));
    const QCommandLineOption workDir(
        QStringLiteral("work-dir"),
        QStringLiteral("Folder for the databases (else a temporary one)."), QStringLiteral("dir"));
    parser.addOptions({rows, pairs, quick, noServer, workDir});
    parser.process(application);

    BenchOptions options;
    const QString sizes =
        parser.isSet(quick) && !parser.isSet(rows) ? QStringLiteral("2000") : parser.value(rows);
    for (const QString& size : sizes.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        const int n = size.trimmed().toInt(&ok);
        if (!ok || n < 1) {
            std::fprintf(stderr, "--rows: not a positive number: %s\n", qPrintable(size));
            return 2;
        }
        options.rows.append(n);
    }
    options.pairs = parser.value(pairs).toInt();
    if (options.rows.isEmpty() || options.pairs < 1) {
        std::fprintf(stderr, "--rows and --pairs need at least one\n");
        return 2;
    }
    options.server = !parser.isSet(noServer);
    options.workDir = parser.value(workDir);
    options.self = QDir::toNativeSeparators(QCoreApplication::applicationFilePath());
    return runBench(options);
}
