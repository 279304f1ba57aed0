#pragma once

// Real Firebird databases for the tests, each in a throw-away folder.
//
// Embedded mode uses a plain local path; server mode uses serverPath(path), which the test
// run's private server opens as its own user, so the folder is world-writable.
//
//     TestFolder folder;
//     const QString file = folder.filePath("zolmar.fdb");
//     createFromSchema(file, schemaFile);          // embedded
//     Database db(testLibrary());
//     connectTo(db, file);
//
//     PREPARA_REQUIRE_SERVER();                     // QSKIP, or QFAIL with
//     PREPARA_REQUIRE_SERVER=1 createFromScript(serverPath(file), "CREATE TABLE T (A INTEGER);");

#include "Select.h"

#include <QString>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <vector>

class ClientLibrary;
class Database;

// The client library, shared by every test of the process.
std::shared_ptr<const ClientLibrary> testLibrary();

// The private Firebird server of the test run: CTest's fixture starts it (scripts/test-server)
// and names its folder in PREPARA_TEST_SERVER, whose server.env gives its port, the SYSDBA
// password made up for it, its process and the account it runs as. No test uses any other
// server, least of all the machine's own.
struct TestServer {
    bool named = false;  // the environment names one: the test run requires it
    int port = 0;
    QString password;
    qint64 pid = 0;
    QString account;
};
// Read again whenever PREPARA_TEST_SERVER names another folder (a test that kills a server
// points it at one of its own).
TestServer testServer();

// The SYSDBA password for serverPath() files: the test server's, or, when set,
// PREPARA_TEST_SERVER_PASSWORD (the Firebird version scripts/test-versions runs the checks
// against). Empty when there is none.
QString serverPassword();

// True when the test server answers on its port.
bool serverAvailable();

// "127.0.0.1/PORT:" + localPath: the same file, opened through the test server.
QString serverPath(const QString& localPath);
// "inet://127.0.0.1:PORT/" + localPath: the same, as a URL (a form the tool does not take apart).
QString serverUrl(const QString& localPath);
// "127.0.0.1/PORT:service_mgr", the test server's services manager.
QString serverServices();

// A temporary folder removed with the object, writable by the server's user too (with the sticky
// bit, as /tmp is).
class TestFolder {
public:
    TestFolder();
    QString path() const { return dir_.path(); }
    QString filePath(const QString& name) const { return dir_.filePath(name); }

private:
    QTemporaryDir dir_;
};

// Sets name, user SYSDBA and the server password on a closed connection (embedded mode
// ignores the password).
void connectTo(Database& database, const QString& path);

// The rows of a select, read through a connection of its own (what is committed). Right after
// a run the engine that served it may hold the file a while longer (it shuts the database down
// after the last attachment), the more so on a loaded machine: the read waits for it, with a
// bound that only proves nothing hangs.
std::vector<Row> rowsOf(const QString& path, const QString& select);

// Makes `read` again while the file is held by an engine that is letting go of it (see rowsOf).
void whileEngineLetsGo(const std::function<void()>& read);

// Creates a WIN1252 database at path (local or serverPath) and runs the script in it.
void createFromScript(const QString& path, const QString& script, unsigned short dialect = 3);
// Runs the script (each statement committed) in the existing database at path.
void runScriptOn(const QString& path, const QString& script);
// The same with the script read from a UTF-8 file.
void createFromSchema(const QString& path, const QString& schemaFile, unsigned short dialect = 3);

// What gfix's full validation says of the file (a local path or serverPath), empty when it
// finds nothing wrong; a failure to run gfix is reported in the text as well. The login goes
// in gfix's environment, never on its command line.
QString validationErrors(const QString& path);

// Firebird's full validation finds nothing wrong in the file. On Windows it is left to the
// Linux runs of the same cases: gfix is the Linux host's, and it cannot read a file the
// MinGW engine wrote (another implementation tag).
#ifdef Q_OS_WIN
#define PREPARA_VERIFY_VALID(path) \
    do {                           \
        (void)(path);              \
    } while (false)
#else
#define PREPARA_VERIFY_VALID(path) QCOMPARE(validationErrors(path), QString())
#endif

// True when the text names the file: as given, or, on Windows, as the engine writes a name
// it has expanded (upper case, backslashes; the names are case-insensitive there).
bool mentionsFile(const QString& text, const QString& path);

// Skips the test when no test server is named (the test executable was started by hand, not by
// CTest); fails it when one is named and does not answer.
#define PREPARA_REQUIRE_SERVER()                                                          \
    do {                                                                                  \
        if (!testServer().named)                                                          \
            QSKIP("no test server (PREPARA_TEST_SERVER): run the test through ctest");    \
        if (!serverAvailable())                                                           \
            QFAIL(qPrintable(QStringLiteral("the test server does not answer on port %1") \
                                 .arg(testServer().port)));                               \
    } while (false)
