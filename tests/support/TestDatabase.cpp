/*
 * Gives tests real Firebird databases: it creates them from scripts, runs statements and queries
 * on them, and has gfix validate them. Each helper that runs SQL makes its own connection through
 * connectTo() and closes it before returning, so calls share only the client library and the
 * files. The same login serves local paths and those made by serverPath(). The remaining helpers
 * find that login, probe for a server and prepare folders.
 */
#include "TestDatabase.h"

#include "ClientLibrary.h"
#include "Database.h"
#include "DatabaseAdmin.h"
#include "Error.h"
#include "Transaction.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTextStream>

#ifndef Q_OS_WIN
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

std::shared_ptr<const ClientLibrary> testLibrary() {
    // Kept for the whole process: fb_shutdown then runs once, at exit.
    static const std::shared_ptr<const ClientLibrary> library = ClientLibrary::load();
    return library;
}

// The environment variable wins whenever it is set, even to an empty text. Otherwise the first
// ISC_PASSWORD= line of the file counts; an unreadable file or one without that line gives an
// empty password.
QString serverPassword() {
    // Another Firebird's login (scripts/test-versions names the one of the version it runs).
    if (qEnvironmentVariableIsSet("PREPARA_TEST_SERVER_PASSWORD"))
        return qEnvironmentVariable("PREPARA_TEST_SERVER_PASSWORD");
    QFile file(QStringLiteral("/etc/firebird/3.0/SYSDBA.password"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return QString();
    }
    QTextStream stream(&file);
    const QString prefix = QStringLiteral("ISC_PASSWORD=");
    while (!stream.atEnd()) {
        const QString line = stream.readLine().trimmed();
        if (line.startsWith(prefix)) {
            QString value = line.mid(prefix.size()).trimmed();
            // Takes off one pair of enclosing quotes, so "abc" in quotes becomes abc. The size
            // check keeps a lone quote from counting as both ends.
            if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) &&
                value.endsWith(QLatin1Char('"'))) {
                value = value.mid(1, value.size() - 2);
            }
            return value;
        }
    }
    return QString();
}

bool serverAvailable() {
#ifdef Q_OS_WIN
    // Windows only: the test server set-up exists on Linux alone.
    return false;
#else
    // A plain socket keeps QtNetwork out of the fixtures; a refused local connect is instant.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
        return false;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(3050);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Shows only that something accepts connections on port 3050 of the IPv4 loopback, the address
    // serverPath() uses; it doesn't try the login.
    const bool connected =
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
#endif
}

bool mentionsFile(const QString& text, const QString& path) {
#ifdef Q_OS_WIN
    // Windows file names ignore case and may come with either slash, so both sides are brought to
    // one form: c:/a/b.fdb is found in a text with C:\A\B.FDB.
    const auto windowsName = [](const QString& name) {
        return QDir::toNativeSeparators(name).toUpper();
    };
    return windowsName(text).contains(windowsName(path));
#else
    return text.contains(path);
#endif
}

QString serverPath(const QString& localPath) {
    // The host prefix makes the client connect over TCP/IP to the server instead of opening the
    // file itself.
    return QStringLiteral("127.0.0.1:") + localPath;
}

TestFolder::TestFolder() {
    // QTemporaryDir makes a folder for its owner alone; a server running under another account
    // also has to enter it and create files there.
    QFile::setPermissions(
        dir_.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                         QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                         QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther);
}

// Only sets the connection's parameters, so it comes before the database is opened.
void connectTo(Database& database, const QString& path) {
    database.setDatabaseName(path);
    database.setUserName(QStringLiteral("SYSDBA"));
    database.setPassword(serverPassword());
}

std::vector<Row> rowsOf(const QString& path, const QString& select) {
    Database database(testLibrary());
    connectTo(database, path);
    database.open();
    // Declared after the database, so it is destroyed first if the select throws.
    Transaction transaction(database);
    std::vector<Row> rows = selectRows(transaction, select);
    if (transaction.active())
        transaction.commit();
    database.close();
    return rows;
}

void createFromScript(const QString& path, const QString& script, unsigned short dialect) {
    NewDatabase request;
    request.path = path;
    request.userName = QStringLiteral("SYSDBA");
    request.password = serverPassword();
    request.dialect = dialect;
    createDatabase(*testLibrary(), request);
    // The script runs on a new connection once the file exists; if it throws, the created file
    // stays behind.
    runScriptOn(path, script);
}

void runScriptOn(const QString& path, const QString& script) {
    Database database(testLibrary());
    connectTo(database, path);
    Transaction transaction(database);
    runScript(database, transaction, script);
    database.close();
}

void createFromSchema(const QString& path, const QString& schemaFile, unsigned short dialect) {
    QFile file(schemaFile);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        // Thrown before anything is created, so a missing schema leaves no database file.
        throw databaseError(QStringLiteral("Cannot read schema %1").arg(schemaFile));
    }
    createFromScript(path, QString::fromUtf8(file.readAll()), dialect);
}

// Returns an empty text when gfix ends normally and prints nothing. Both output channels are read
// as one, and a failure to start, a timeout or a bad exit also gives a text, so none of them
// passes for a valid database.
QString validationErrors(const QString& path) {
    QProcess gfix;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // gfix takes its login from these variables, which keeps the password off its command line.
    environment.insert(QStringLiteral("ISC_USER"), QStringLiteral("SYSDBA"));
    environment.insert(QStringLiteral("ISC_PASSWORD"), serverPassword());
    gfix.setProcessEnvironment(environment);
    gfix.setProcessChannelMode(QProcess::MergedChannels);
    gfix.start(QStringLiteral("gfix"), {QStringLiteral("-v"), QStringLiteral("-full"), path});
    if (!gfix.waitForFinished(60000)) {
        gfix.kill();
        // Waits for the killed process to end before the QProcess is destroyed.
        gfix.waitForFinished();
        return QStringLiteral("gfix did not finish: ") + gfix.errorString();
    }
    const QString output = QString::fromLocal8Bit(gfix.readAll()).trimmed();
    if (gfix.exitStatus() != QProcess::NormalExit || gfix.exitCode() != 0)
        return QStringLiteral("gfix exit code %1: %2").arg(gfix.exitCode()).arg(output);
    return output;
}
