/*
 * Gives tests their databases, on a plain path or through the run's private server, and the means
 * to fill, read and validate them. The server's port and password come from server.env through a
 * cached read, which the address builders, the port probe and the login draw on. Creating a
 * database and running a script are separate steps, so the database must exist before its script
 * runs. Reads of committed rows make a new connection for each attempt and are repeated while an
 * engine still holds the file.
 */
#include "TestDatabase.h"

#include "ClientLibrary.h"
#include "Database.h"
#include "DatabaseAdmin.h"
#include "Error.h"
#include "FileRelease.h"
#include "Patience.h"
#include "Transaction.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTextStream>
#include <cstdint>
#include <mutex>

#ifndef Q_OS_WIN
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

std::shared_ptr<const ClientLibrary> testLibrary() {
    // Kept for the whole process: fb_shutdown then runs once, at exit.
    static const std::shared_ptr<const ClientLibrary> library = ClientLibrary::load();
    return library;
}

namespace {

// An empty folder leaves `named` false. Once a folder is given, `named` is true even if the file
// cannot be opened, with port 0, so callers can tell "no server asked for" from "server not
// ready".
TestServer readServer(const QString& folder) {
    TestServer found;
    if (folder.isEmpty())
        return found;
    found.named = true;
    QFile file(folder + QStringLiteral("/server.env"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return found;
    QTextStream stream(&file);
    while (!stream.atEnd()) {
        const QString line = stream.readLine().trimmed();
        const QString key = line.section(QLatin1Char('='), 0, 0);
        // Takes all that follows the first equals sign, so a value may hold more of them:
        // PASSWORD=a=b gives a=b.
        const QString value = line.section(QLatin1Char('='), 1);
        if (key == QLatin1String("PORT"))
            found.port = value.toInt();
        else if (key == QLatin1String("PASSWORD"))
            found.password = value;
        else if (key == QLatin1String("PID"))
            found.pid = value.toLongLong();
        else if (key == QLatin1String("USER"))
            found.account = value;
    }
    return found;
}

}  // namespace

TestServer testServer() {
    static std::mutex mutex;
    static QString folder;
    static TestServer server;
    const QString named = qEnvironmentVariable("PREPARA_TEST_SERVER");
    const std::lock_guard<std::mutex> lock(mutex);
    // Reads again when the variable changes, and also while a named server has no port yet, so a
    // call made before server.env is written does not fix port 0 for good. With the variable unset
    // both names are empty and the default, unnamed server is returned.
    if (named != folder || (server.named && server.port == 0)) {
        folder = named;
        server = readServer(named);
    }
    // The copy is made before the lock is released, so callers hold a snapshot that no later read
    // changes.
    return server;
}

QString serverPassword() {
    // Another Firebird's login (scripts/test-versions names the one of the version it runs).
    if (qEnvironmentVariableIsSet("PREPARA_TEST_SERVER_PASSWORD"))
        return qEnvironmentVariable("PREPARA_TEST_SERVER_PASSWORD");
    return testServer().password;
}

bool serverAvailable() {
#ifdef Q_OS_WIN
    // The test server runs on Linux alone.
    return false;
#else
    const int port = testServer().port;
    // Port 0 covers no server named, no readable file and a PORT that is not a number.
    if (port <= 0)
        return false;
    // A plain socket keeps QtNetwork out of the fixtures; a refused local connect is instant.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
        return false;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected =
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
#endif
}

bool mentionsFile(const QString& text, const QString& path) {
#ifdef Q_OS_WIN
    const auto windowsName = [](const QString& name) {
        return QDir::toNativeSeparators(name).toUpper();
    };
    // Both sides are converted, so c:/tmp/a.fdb is found in a text that says C:\TMP\A.FDB.
    return windowsName(text).contains(windowsName(path));
#else
    return text.contains(path);
#endif
}

QString serverPath(const QString& localPath) {
    // The path is appended after arg(), so a percent sign in it is not taken for a placeholder.
    return QStringLiteral("127.0.0.1/%1:").arg(testServer().port) + localPath;
}

QString serverUrl(const QString& localPath) {
    // An absolute path keeps its own slash after the URL's: port 3051 and /tmp/a.fdb end in
    // :3051//tmp/a.fdb.
    return QStringLiteral("inet://127.0.0.1:%1/").arg(testServer().port) + localPath;
}

QString serverServices() {
    return serverPath(QStringLiteral("service_mgr"));
}

TestFolder::TestFolder() {
#ifdef Q_OS_WIN
    QFile::setPermissions(
        dir_.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                         QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                         QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther);
#else
    // Open to the server's own user, as /tmp is to everyone: with the sticky bit, so that
    // nobody but an entry's owner renames or removes it (the tool refuses a folder others
    // could swap its work in).
    ::chmod(QFile::encodeName(dir_.path()).constData(), 01777);
#endif
}

void connectTo(Database& database, const QString& path) {
    database.setDatabaseName(path);
    database.setUserName(QStringLiteral("SYSDBA"));
    database.setPassword(serverPassword());
}

void whileEngineLetsGo(const std::function<void()>& read) {
    // Not hung: an engine lets go of a file within seconds, even on a loaded machine.
    constexpr Patience notHung{120000, 100};
    retryWhile(notHung, read, heldByAnEngine);
}

std::vector<Row> rowsOf(const QString& path, const QString& select) {
    std::vector<Row> rows;
    whileEngineLetsGo([&] {
        Database database(testLibrary());
        connectTo(database, path);
        database.open();
        Transaction transaction(database);
        // Assigned, not appended, so an attempt that fails later leaves no rows to be doubled by
        // the next.
        rows = selectRows(transaction, select);
        if (transaction.active())
            transaction.commit();
        database.close();
    });
    return rows;
}

void createFromScript(const QString& path, const QString& script, unsigned short dialect) {
    NewDatabase request;
    request.path = path;
    request.userName = QStringLiteral("SYSDBA");
    request.password = serverPassword();
    request.dialect = dialect;
    createDatabase(*testLibrary(), request);
    runScriptOn(path, script);
}

void runScriptOn(const QString& path, const QString& script) {
    Database database(testLibrary());
    connectTo(database, path);
    Transaction transaction(database);
    runStatements(database, transaction, script);
    database.close();
}

void createFromSchema(const QString& path, const QString& schemaFile, unsigned short dialect) {
    QFile file(schemaFile);
    // Opened before anything is created: an unreadable schema throws and leaves no new database at
    // path.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        throw databaseError(QStringLiteral("Cannot read schema %1").arg(schemaFile));
    }
    createFromScript(path, QString::fromUtf8(file.readAll()), dialect);
}

QString validationErrors(const QString& path) {
    QProcess gfix;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ISC_USER"), QStringLiteral("SYSDBA"));
    environment.insert(QStringLiteral("ISC_PASSWORD"), serverPassword());
    gfix.setProcessEnvironment(environment);
    // Both streams go into one text, so what gfix writes to standard error is part of the result.
    gfix.setProcessChannelMode(QProcess::MergedChannels);
    gfix.start(QStringLiteral("gfix"), {QStringLiteral("-v"), QStringLiteral("-full"), path});
    // False when a minute has passed and also when gfix never started. The kill is followed by a
    // wait so that the process is gone before its QProcess is destroyed.
    if (!gfix.waitForFinished(60000)) {
        gfix.kill();
        gfix.waitForFinished();
        return QStringLiteral("gfix did not finish: ") + gfix.errorString();
    }
    const QString output = QString::fromLocal8Bit(gfix.readAll()).trimmed();
    // An exit code of 0 is not a pass by itself: text printed with it is still returned as
    // findings.
    if (gfix.exitStatus() != QProcess::NormalExit || gfix.exitCode() != 0)
        return QStringLiteral("gfix exit code %1: %2").arg(gfix.exitCode()).arg(output);
    return output;
}
