#include "ConnectionAdvice.h"

#include "Error.h"
#include "LocalFile.h"
#include "RunTexts.h"
#include "Target.h"

#include <QDir>
#include <QFileInfo>
#include <cstddef>

namespace {

// The codes of iberror.h the advice looks for, spelled out since the installed headers don't
// always carry them.
constexpr long badDatabaseFormat = 335544323, ioError = 335544344, noPrivilege = 335544352,
               wrongOds = 335544379, databaseShutdown = 335544528, ioOpenError = 335544734,
               alreadyOpened = 335545107;

// The system's error numbers of a file that is not there and of one this user may not open.
#ifdef Q_OS_WIN
const long missing[] = {2, 3};  // ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND
const long denied[] = {5};      // ERROR_ACCESS_DENIED
const long sharingViolation = 32;
const long endOfFile = 38;  // ERROR_HANDLE_EOF
constexpr long ioReadError = 335544736;
#else
const long missing[] = {2};     // ENOENT
const long denied[] = {1, 13};  // EPERM, EACCES
#endif

template <std::size_t N>
bool holdsAny(const Error& error, const long (&numbers)[N]) {
    for (const long number : numbers)
        if (error.holdsSystemError(number))
            return true;
    return false;
}

// The file as this machine names it, when the connection string is a plain local path.
QString localPathOf(const Target& target) {
    if (target.local())
        return target.localFile;
    return target.location.plain && target.location.server.isEmpty() ? target.location.file
                                                                     : QString();
}

// A read of the header that found the file shorter than a database's first pages. The engine
// names the operation: on Linux "read", with no system error (a short read is no failure of the
// system's); on Windows "ReadFile", a read error and the system's end of file.
bool shortRead(const Error& error) {
    if (error.iscCode() != ioError || error.holds(ioOpenError))
        return false;
#ifdef Q_OS_WIN
    return error.arguments().value(0) == QLatin1String("ReadFile") && error.holds(ioReadError) &&
           error.holdsSystemError(endOfFile);
#else
    return error.arguments().value(0) == QLatin1String("read") && !error.holdsAnySystemError();
#endif
}

QString structureAdvice(const QStringList& a) {
    const int fileMajor = a[1].toInt(), fileMinor = a[2].toInt();
    const int ownMajor = a[3].toInt(), ownMinor = a[4].toInt();
    const QString file = firebirdOfStructure(fileMajor, fileMinor);
    // "do Firebird 2.5": open it with "o Firebird 2.5".
    const QString release = file.startsWith(QLatin1String("do Firebird "))
                                ? file.mid(1)
                                : QStringLiteral("o Firebird que o gravou");
    return RunTexts::otherStructure(a[1] + QLatin1Char('.') + a[2], file,
                                    a[3] + QLatin1Char('.') + a[4],
                                    firebirdOfStructure(ownMajor, ownMinor), release);
}

QString shutdownAdvice(const Target& target) {
    // A live run holds its journal; the journals of dead ones were put back before.
    const QFileInfo file(target.localFile);
    for (const QString& name : file.absoluteDir().entryList(
             {QStringLiteral(".%1.prepara-*.journal").arg(file.fileName())},
             QDir::Files | QDir::Hidden | QDir::System))
        if (LocalFile::lockOf(file.absoluteDir().filePath(name)) == LocalFile::Lock::Held)
            return RunTexts::inUseByAnotherRun;
    return RunTexts::shutDownUnexplained(QDir::toNativeSeparators(target.localFile));
}

}  // namespace

QString firebirdOfStructure(int major, int minor) {
    struct Structure {
        int major, minor;
        const char* release;
    };
    // Every minor a release's engines write; 3.0 wrote 12.0, and its engines report up to 12.2.
    static const Structure structures[] = {{10, 0, "1.0"}, {10, 1, "1.5"}, {11, 0, "2.0"},
                                           {11, 1, "2.1"}, {11, 2, "2.5"}, {13, 0, "4.0"}};
    for (const Structure& structure : structures)
        if (structure.major == major && structure.minor == minor)
            return QStringLiteral("do Firebird ") + QString::fromLatin1(structure.release);
    if (major == 12)
        return QStringLiteral("do Firebird 3.0");
    if (major == 13)
        return QStringLiteral("do Firebird 5.0");
    if (major > 13)
        return QStringLiteral("de um Firebird mais novo que o 5.0");
    return QStringLiteral("de um Firebird mais antigo que o 1.0");
}

QString adviceFor(const Error& error, const Target& target) {
    if (error.iscCode() == wrongOds && error.arguments().size() >= 5)
        return structureAdvice(error.arguments());
    if (error.iscCode() == databaseShutdown && target.local())
        return shutdownAdvice(target);
    if (error.holds(alreadyOpened))
        return RunTexts::fileInUse;
#ifdef Q_OS_WIN
    if (error.holds(ioError) && error.holdsSystemError(sharingViolation))
        return RunTexts::fileInUse;
#endif
    if (error.holds(badDatabaseFormat))
        return RunTexts::notADatabase;
    if (error.holds(ioOpenError) && holdsAny(error, missing))
        return RunTexts::missingFile;
    if (error.holds(ioOpenError) && holdsAny(error, denied))
        return RunTexts::fileNotAccessible;
    if (error.holds(ioOpenError) && !error.holdsAnySystemError())
        return RunTexts::serverCannotOpen;
    if (shortRead(error))
        return RunTexts::incompleteFile;
    if (error.iscCode() == noPrivilege &&
        error.arguments().value(0) == QLatin1String("read-write")) {
        const QString path = localPathOf(target);
        return !path.isEmpty() && LocalFile::onReadOnlyMedium(path) ? RunTexts::readOnlyMedium
                                                                    : RunTexts::readOnlyFile;
    }
    return QString();
}
