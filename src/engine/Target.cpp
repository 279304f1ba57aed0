#include "Target.h"

#include "Database.h"
#include "Error.h"
#include "LocalFile.h"
#include "Select.h"
#include "Transaction.h"

#include <QFileInfo>
#include <QSysInfo>

namespace {

// A server named in a connection string ("HOST" or "HOST/port") that is this machine, so
// that the file it names is the local file of the same name.
bool isThisMachine(const QString& server) {
    const QString host = server.section(QLatin1Char('/'), 0, 0).toLower();
    return host == QLatin1String("localhost") || host.startsWith(QLatin1String("127.")) ||
           host == QLatin1String("::1") || host == QLatin1String("[::1]") ||
           host == QSysInfo::machineHostName().toLower();
}

}  // namespace

DatabaseFacts DatabaseFacts::of(Database& database, Transaction& transaction) {
    DatabaseFacts facts;
    facts.forcedWrites = database.forcedWrites();
    facts.readOnly = database.readOnly();
    // Every version since 2.1 has these: the engine's own version, the protocol of an
    // attachment that came through a server (none for the engine inside this process), and
    // the database's shutdown mode.
    const auto rows = selectRows(
        transaction,
        QStringLiteral("SELECT RDB$GET_CONTEXT('SYSTEM', 'ENGINE_VERSION'), (SELECT "
                       "MON$REMOTE_PROTOCOL FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID = "
                       "CURRENT_CONNECTION), MON$SHUTDOWN_MODE, (SELECT MON$SERVER_PID FROM "
                       "MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID = CURRENT_CONNECTION) FROM "
                       "MON$DATABASE"));
    if (transaction.active())
        transaction.commit();
    if (rows.empty())
        return facts;
    facts.mode = shutdownModeOf(rows.front().at(2).toLongLong());
    const QStringList version = rows.front().at(0).toString().split(QLatin1Char('.'));
    facts.major = version.value(0).toInt();
    facts.minor = version.value(1).toInt();
    facts.served = rows.front().at(1).isValid() && !rows.front().at(1).toString().isEmpty();
    facts.serverPid = rows.front().at(3).toLongLong();
    if (facts.parallelRestore()) {
        // RDB$CONFIG shows the engine's settings to SYSDBA, the owner and a role that may see
        // every object; to others it shows nothing, and the restore goes alone.
        try {
            const auto workers = selectRows(
                transaction,
                QStringLiteral("SELECT RDB$CONFIG_VALUE FROM RDB$CONFIG WHERE RDB$CONFIG_NAME = "
                               "'MaxParallelWorkers'"));
            if (transaction.active())
                transaction.commit();
            if (!workers.empty())
                facts.maxParallelWorkers = qMax(1, workers.front().at(0).toString().toInt());
        } catch (const Error&) {
            if (transaction.active())
                transaction.commit();
        }
    }
    return facts;
}

Target Target::of(const QString& connectionString, const Database& database) {
    Target target;
    target.connectionString = connectionString;
    target.location = DatabaseLocation::parse(connectionString);
    target.login = serviceLoginFor(database, target.location);
    const DatabaseLocation& location = target.location;
    const bool thisMachine = location.server.isEmpty() || isThisMachine(location.server);
    if (location.plain && thisMachine && QFileInfo(location.file).isFile())
        target.localFile = LocalFile::resolved(location.file);
    return target;
}

void Target::servedLocally() {
    if (!location.server.isEmpty())
        return;
#ifdef Q_OS_WIN
        // There the client reaches a local server for a plain name too, services included.
#else
    login.serviceName = QStringLiteral("localhost:service_mgr");
#endif
}
