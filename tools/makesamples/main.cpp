// make-samples DIR [--rows N] [--seed S] [--force]
//
// Writes COPIA-BD-ZOLMAR.FDB and COPIA-BD-PDV.FDB, full of fake personal data, into DIR
// through the embedded engine, so the tool can be tried on them. Exit code 0 when both
// were made, 1 when nothing was (a file already there without --force, bad arguments, a
// database failure).
#include "ClientLibrary.h"
#include "Error.h"
#include "SampleData.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>
#include <exception>
#include <optional>

namespace {

// Ties an enum value to its printed name and its file name. The check for existing files and the
// creation loop in main() both walk the table built from this type, so a row added there takes
// part in both.
struct SampleFile {
    SampleKind kind;
    const char* label;
    const char* fileName;  // the name the tool looks for
};

const SampleFile sampleFiles[] = {
    {SampleKind::Zolmar, "ZOLMAR", "COPIA-BD-ZOLMAR.FDB"},
    {SampleKind::Pdv, "PDV", "COPIA-BD-PDV.FDB"},
};

QTextStream& out() {
    static QTextStream stream(stdout);
    return stream;
}

// Kept apart from out() so that complaints don't mix with the "Made" lines on standard output. The
// stream buffers, and as a static it is flushed when it is destroyed at exit.
QTextStream& err() {
    static QTextStream stream(stderr);
    return stream;
}

// The option's value as a whole number within the bounds; nothing, with a message, otherwise.
std::optional<quint64> wholeNumber(const QCommandLineParser& parser, const QString& option,
                                   quint64 minimum, quint64 maximum) {
    // ok turns false for text that is no number or is too large for 64 bits. The bounds catch the
    // rest: with a minimum of 1, "0" parses but is refused.
    bool ok = false;
    const quint64 value = parser.value(option).toULongLong(&ok);
    if (!ok || value < minimum || value > maximum) {
        err() << "make-samples: --" << option << " takes a whole number from " << minimum << " to "
              << maximum << ", not \"" << parser.value(option) << "\"\n";
        return std::nullopt;
    }
    return value;
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("make-samples"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Makes the sample databases COPIA-BD-ZOLMAR.FDB and COPIA-BD-PDV.FDB in DIR, "
        "with fake personal data, through the embedded Firebird engine."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("DIR"),
                                 QStringLiteral("Folder of the two files (made when missing)."));
    parser.addOption({QStringLiteral("rows"), QStringLiteral("Rows in every table (default 20)."),
                      QStringLiteral("N"), QStringLiteral("20")});
    parser.addOption({QStringLiteral("seed"),
                      QStringLiteral("Seed of the fake data: the same seed gives the same data "
                                     "(default 1)."),
                      QStringLiteral("S"), QStringLiteral("1")});
    parser.addOption({QStringLiteral("force"), QStringLiteral("Replace files already there.")});
    // process() ends the program itself for --help or an unknown option, so the code below sees
    // only options declared above.
    parser.process(application);

    const QStringList positional = parser.positionalArguments();
    if (positional.size() != 1) {
        err() << "make-samples: name one folder\n" << parser.helpText();
        return 1;
    }
    // Both options are read before either is tested, so one run reports both mistakes. The upper
    // bound on rows also keeps the later cast to int from overflowing; the seed may take the whole
    // 64-bit range.
    const auto rows = wholeNumber(parser, QStringLiteral("rows"), 1, 100000);
    const auto seed = wholeNumber(parser, QStringLiteral("seed"), 0, ~quint64(0));
    if (!rows || !seed)
        return 1;
    const SampleOptions options{int(*rows), *seed};

    const QDir folder(positional.first());
    // mkpath(".") makes the folder itself with any missing parents, and succeeds when it is
    // already there.
    if (!folder.mkpath(QStringLiteral("."))) {
        err() << "make-samples: cannot make the folder " << folder.path() << "\n";
        return 1;
    }
    // Both files or neither: a refusal leaves the folder as it was.
    const bool force = parser.isSet(QStringLiteral("force"));
    // A flag instead of an early return, so that when both files exist both are named before the
    // program stops.
    bool blocked = false;
    for (const SampleFile& sample : sampleFiles) {
        const QString path = folder.absoluteFilePath(QLatin1String(sample.fileName));
        if (QFileInfo::exists(path) && !force) {
            err() << "make-samples: " << path << " already exists (--force replaces it)\n";
            blocked = true;
        }
    }
    if (blocked)
        return 1;

    try {
        // Loaded before any old file is removed: if loading throws, existing samples are still in
        // place.
        const auto library = ClientLibrary::load();
        for (const SampleFile& sample : sampleFiles) {
            const QString path = folder.absoluteFilePath(QLatin1String(sample.fileName));
            // A file can be here only with --force, or if it appeared after the check above.
            if (QFileInfo::exists(path) && !QFile::remove(path)) {
                err() << "make-samples: cannot replace " << path << "\n";
                return 1;
            }
            createSample(library, path, sample.kind, options);
            out() << "Made " << path << ": " << sample.label << ", "
                  << sampleTableNames(sample.kind).size() << " tables of " << options.rows
                  << " rows each (seed " << options.seed << ")\n";
            // Flushed inside the loop so the first file is reported while the second is still
            // being made.
            out().flush();
        }
    } catch (const std::exception& error) {
        err() << "make-samples: " << QString::fromUtf8(error.what()) << "\n";
        return 1;
    }
    return 0;
}
