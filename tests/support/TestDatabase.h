#pragma once

// Real Firebird databases for the tests, each in a throw-away folder.
//
// Embedded mode uses a plain local path; server mode uses serverPath(path), which the local
// server at 127.0.0.1:3050 opens as its own user, so the folder is world-writable.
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
#include <memory>
#include <vector>

class ClientLibrary;
class Database;

// The client library, shared by every test of the process.
std::shared_ptr<const ClientLibrary> testLibrary();

// The local server's SYSDBA password (ISC_PASSWORD in /etc/firebird/3.0/SYSDBA.password),
// read at run time; empty when the file can't be read. PREPARA_TEST_SERVER_PASSWORD, when set,
// names another (the Firebird version scripts/test-versions runs the checks against).
QString serverPassword();

// True when something listens on 127.0.0.1:3050.
bool serverAvailable();

// "127.0.0.1:" + localPath: the same file, opened through the server.
QString serverPath(const QString& localPath);

// A temporary folder removed with the object, writable by the server's user too.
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

// The rows of a select, read through a connection of its own (what is committed).
std::vector<Row> rowsOf(const QString& path, const QString& select);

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

// Skips the test when the server is not running; fails it instead when the environment
// variable PREPARA_REQUIRE_SERVER is 1 (the test runner starts the server first).
#define PREPARA_REQUIRE_SERVER()                                                      \
    do {                                                                              \
        if (!serverAvailable()) {                                                     \
            if (qEnvironmentVariable("PREPARA_REQUIRE_SERVER") == QLatin1String("1")) \
                QFAIL("Firebird server not running at 127.0.0.1:3050");               \
            QSKIP("Firebird server not running at 127.0.0.1:3050");                   \
        }                                                                             \
    } while (false)
