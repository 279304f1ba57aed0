#include "DatabaseServices.h"

#include "BackupPipe.h"
#include "Database.h"
#include "DatabaseLocation.h"
#include "Error.h"
#include "FbApi.h"
#include "FileRelease.h"
#include "ServiceLines.h"
#include "ServiceManager.h"

#include <QDeadlineTimer>
#include <QRegularExpression>
#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>

namespace {

ServiceManager attach(const ClientLibrary& library, const ServiceLogin& login) {
    return ServiceManager(library, login.serviceName, login.userName, login.password);
}

char modeCode(ShutdownMode mode) {
    switch (mode) {
        case ShutdownMode::Online:
            return isc_spb_prp_sm_normal;
        case ShutdownMode::Multi:
            return isc_spb_prp_sm_multi;
        case ShutdownMode::Single:
            return isc_spb_prp_sm_single;
        case ShutdownMode::Full:
            return isc_spb_prp_sm_full;
    }
    return isc_spb_prp_sm_normal;
}

ServiceRequest writeModeRequest(const QString& databaseFile, bool forcedWrites) {
    ServiceRequest request(isc_action_svc_properties);
    request.text(isc_spb_dbname, databaseFile)
        .byte(isc_spb_prp_write_mode, forcedWrites ? isc_spb_prp_wm_sync : isc_spb_prp_wm_async);
    return request;
}

}  // namespace

ShutdownMode shutdownModeOf(qint64 code) {
    switch (code) {
        case 1:
            return ShutdownMode::Multi;
        case 2:
            return ShutdownMode::Single;
        case 3:
            return ShutdownMode::Full;
        default:
            return ShutdownMode::Online;
    }
}

ServiceLogin serviceLoginFor(const Database& database, const DatabaseLocation& location) {
    return {location.serviceName(), database.userName(), database.password()};
}

void setForcedWrites(const ClientLibrary& library, const ServiceLogin& login,
                     const QString& databaseFile, bool on) {
    whileFileReleased(
        [&] { attach(library, login).run(writeModeRequest(databaseFile, on).block()); });
}

void changeShutdownMode(const ClientLibrary& library, const ServiceLogin& login,
                        const QString& databaseFile, ShutdownMode from, ShutdownMode to,
                        std::optional<bool> forcedWrites) {
    if (from == to && !forcedWrites) {
        return;
    }
    ServiceRequest request(isc_action_svc_properties);
    request.text(isc_spb_dbname, databaseFile);
    if (to > from) {
        // Waiting zero seconds for the attachments it would not let in: with any of them
        // there the service refuses at once.
        request.byte(isc_spb_prp_shutdown_mode, modeCode(to))
            .number(isc_spb_prp_attachments_shutdown, 0);
    } else {
        request.byte(isc_spb_prp_online_mode, modeCode(to));
    }
    // The services manager takes the write mode and a shutdown mode only in requests of their
    // own, so they go one after the other on one service attachment (both again when the
    // file was not released yet: each sets what it sets).
    whileFileReleased([&] {
        ServiceManager service = attach(library, login);
        if (forcedWrites) {
            service.run(writeModeRequest(databaseFile, *forcedWrites).block());
        }
        if (from != to) {
            service.run(request.block());
        }
    });
}

DatabaseHeader readHeader(const ClientLibrary& library, const ServiceLogin& login,
                          const QString& databaseFile) {
    ServiceRequest request(isc_action_svc_db_stats);
    request.text(isc_spb_dbname, databaseFile).number(isc_spb_options, isc_spb_sts_hdr_pages);
    QString text;
    whileFileReleased(
        [&] { text = QString::fromUtf8(attach(library, login).run(request.block())); });

    // The statistics' own words, which the engine writes in English on every system.
    static const QRegularExpression next(QStringLiteral("^\\s*Next transaction\\s+(\\d+)"),
                                         QRegularExpression::MultilineOption);
    static const QRegularExpression attributes(QStringLiteral("^\\s*Attributes\\s*(.*)$"),
                                               QRegularExpression::MultilineOption);
    const QRegularExpressionMatch nextMatch = next.match(text);
    const QRegularExpressionMatch attributesMatch = attributes.match(text);
    if (!nextMatch.hasMatch() || !attributesMatch.hasMatch()) {
        throw databaseError(
            QStringLiteral("O serviço não informou o cabeçalho do banco de dados %1")
                .arg(databaseFile));
    }
    DatabaseHeader header;
    header.nextTransaction = nextMatch.captured(1).toULongLong();
    const QString flags = attributesMatch.captured(1);
    header.forcedWrites = flags.contains(QStringLiteral("force write"));
    if (flags.contains(QStringLiteral("full shutdown"))) {
        header.shutdownMode = ShutdownMode::Full;
    } else if (flags.contains(QStringLiteral("single-user maintenance"))) {
        header.shutdownMode = ShutdownMode::Single;
    } else if (flags.contains(QStringLiteral("multi-user maintenance"))) {
        header.shutdownMode = ShutdownMode::Multi;
    }
    return header;
}

namespace {

// isc_spb_res_parallel_workers of Firebird 5.0's consts_pub.h (the same number as
// isc_spb_bkp_parallel_workers), which older headers lack and older engines don't know.
constexpr char restoreParallelWorkers = 21;

// The side whose standard output is free reports each table it starts (verbose): the
// backup when it writes a pipe, else the restore. With workers, the restore writes the tables'
// data on that many attachments of its own and builds the indexes with as many of the engine's
// workers (it makes the new file in multi-user shutdown for them, and puts it online at the
// end, as it does alone).
ServiceRequest restoreFromStdin(const QString& newFile, bool verbose, int workers) {
    ServiceRequest request(isc_action_svc_restore);
    request.text(isc_spb_bkp_file, QStringLiteral("stdin"))
        .text(isc_spb_dbname, newFile)
        .number(isc_spb_options, isc_spb_res_create);
    if (workers > 1)
        request.number(restoreParallelWorkers, std::uint32_t(workers));
    if (verbose)
        request.flag(isc_spb_verbose);
    return request;
}

// The restore started with its workers; an engine that refuses them gets the request without.
void startRestore(ServiceManager& restore, const QString& newFile, bool verbose, int workers) {
    if (workers > 1) {
        try {
            restore.start(restoreFromStdin(newFile, verbose, workers).block());
            return;
        } catch (const Error&) {
            // Started again below, alone.
        }
    }
    restore.start(restoreFromStdin(newFile, verbose, 1).block());
}

// Never with parallel workers (Firebird 5.0 has them for the backup too): each would be an
// attachment of its own to the original, which the single-user shutdown the rewrite keeps it in
// refuses (in a multi-user one the rewrite would see another connection), and each would
// start a transaction of its own, moving the next transaction number by which the rewrite
// knows that nobody but the backup worked on the file since it took it.
ServiceRequest backupTo(const QString& databaseFile, const QString& backupFile, bool verbose) {
    ServiceRequest request(isc_action_svc_backup);
    request.text(isc_spb_dbname, databaseFile)
        .text(isc_spb_bkp_file, backupFile)
        .number(isc_spb_options, isc_spb_bkp_no_garbage_collect | isc_spb_bkp_no_triggers);
    if (verbose)
        request.flag(isc_spb_verbose);
    return request;
}

// What a verbose backup or restore says of the tables: the one whose data it starts, and how
// many records of it the backup wrote. The engine writes these words in English everywhere.
class Tally {
public:
    void read(const QString& line, const CopyHooks& hooks) {
        static const QRegularExpression starts(
            QStringLiteral("(?:writing|restoring) data for table (\\S+)"));
        static const QRegularExpression written(
            QStringLiteral("(?:^|:)\\s*(\\d+) records written$"));
        if (const QRegularExpressionMatch table = starts.match(line); table.hasMatch()) {
            current_ = table.captured(1);
            if (hooks.tableStarted)
                hooks.tableStarted(current_);
        } else if (const QRegularExpressionMatch count = written.match(line);
                   count.hasMatch() && !current_.isEmpty()) {
            records[current_] = count.captured(1).toLongLong();
        }
    }
    QMap<QString, qint64> records;

private:
    QString current_;
};

// The restore, fed its standard input in the pieces it asks for.
class RestoreFeed {
public:
    explicit RestoreFeed(ServiceManager& restore) : restore_(restore) {}

    // How much the restore last asked for; 0 while it works on what it has.
    qsizetype wanted() const { return std::min<qsizetype>(wanted_, chunk); }

    // Hands over the front of `stream` (as much as the restore wants; with `inputEnded` and
    // nothing left, the end of the input) and asks for its output. False, with nothing asked,
    // when the restore waits for data that has not come yet; else true and its answer.
    bool ask(QByteArray& stream, bool inputEnded, ServiceReply& reply) {
        const QByteArray input = stream.left(wanted());
        const bool endOfInput = inputEnded && stream.isEmpty() && wanted_ > 0 && !ended_;
        if (asked_ && input.isEmpty() && !endOfInput && wanted_ > 0)
            return false;
        reply = restore_.feed(input, endOfInput);
        asked_ = true;
        ended_ = ended_ || endOfInput;
        stream.remove(0, input.size());
        wanted_ = reply.stdinWanted.value_or(0);
        return true;
    }

private:
    static constexpr qsizetype chunk = 60000;
    ServiceManager& restore_;
    std::uint32_t wanted_ = 0;
    bool asked_ = false, ended_ = false;
};

// The backup's service on a thread of its own: it reads what the backup reports (the data go
// through the pipe) and, the moment the backup has ended, tells whoever must know, while the
// restore still works through what the pipe holds. The calling thread takes the lines and
// learns of the end through take().
class BackupThread {
public:
    struct News {
        QStringList lines;
        bool ended = false;
        std::exception_ptr error;
    };

    BackupThread(const ClientLibrary& library, const ServiceLogin& login, const QByteArray& request,
                 const std::function<void()>& finished)
        : thread_([this, &library, login, request, finished] {
              try {
                  ServiceManager service = attach(library, login);
                  service.start(request);
                  ServiceLines lines;
                  for (;;) {
                      const ServiceReply said = service.query();
                      post(lines.fromPiece(said.output));
                      if (said.finished())
                          break;
                  }
                  post(lines.rest());
                  if (finished)
                      finished();
              } catch (...) {
                  const std::lock_guard<std::mutex> lock(mutex_);
                  news_.error = std::current_exception();
              }
              const std::lock_guard<std::mutex> lock(mutex_);
              news_.ended = true;
          }) {}
    ~BackupThread() { join(); }
    BackupThread(const BackupThread&) = delete;
    BackupThread& operator=(const BackupThread&) = delete;

    News take() {
        const std::lock_guard<std::mutex> lock(mutex_);
        News news = news_;
        news_.lines.clear();
        return news;
    }
    void join() {
        if (thread_.joinable())
            thread_.join();
    }

private:
    void post(const QStringList& lines) {
        const std::lock_guard<std::mutex> lock(mutex_);
        news_.lines.append(lines);
    }
    std::mutex mutex_;
    News news_;
    std::thread thread_;
};

Error copyError(const QString& message) {
    return Error(Error::Kind::Database, message);
}

Error heldPipe() {
    return copyError(QStringLiteral(
        "A cópia parou: o backup terminou, mas outro processo mantém aberto o canal por onde "
        "ele passa"));
}

CopyReport copyThroughPipe(const ClientLibrary& library, const ServiceLogin& backupLogin,
                           const ServiceLogin& restoreLogin, const QString& databaseFile,
                           const QString& newFile, const QString& pipeFile, const CopyHooks& hooks,
                           const CopyLimits& limits, const CopyOptions& options) {
    BackupPipe pipe(pipeFile);
    if (hooks.pipeMade)
        hooks.pipeMade(pipe.path());
    ServiceManager restore = attach(library, restoreLogin);
    startRestore(restore, newFile, false, options.restoreWorkers);
    BackupThread backup(library, backupLogin, backupTo(databaseFile, pipe.path(), true).block(),
                        hooks.backupFinished);
    try {
        Tally tally;
        RestoreFeed feed(restore);
        QByteArray stream;
        bool pipeEnded = false;
        QDeadlineTimer stalled(limits.stallMs);
        std::optional<QDeadlineTimer> draining;
        for (;;) {
            if (hooks.waiting)
                hooks.waiting();
            const BackupThread::News news = backup.take();
            if (news.error)
                std::rethrow_exception(news.error);
            bool moved = !news.lines.isEmpty();
            for (const QString& line : news.lines) tally.read(line, hooks);
            if (news.ended && !draining)
                draining = QDeadlineTimer(limits.drainMs);

            if (!pipeEnded && stream.size() < feed.wanted()) {
                const qsizetype before = stream.size();
                pipeEnded = !pipe.read(stream, feed.wanted() - stream.size(), 20);
                moved = moved || stream.size() > before;
                // A backup that ended without ever opening the pipe failed before it.
                pipeEnded = pipeEnded || (news.ended && !pipe.writerSeen());
            }
            if (moved)
                stalled.setRemainingTime(limits.stallMs);
            if (!news.ended && stalled.hasExpired())
                throw copyError(
                    QStringLiteral("A cópia parou: o backup não enviou nada em %1 segundos")
                        .arg(limits.stallMs / 1000));
            if (draining && !pipeEnded && stream.size() < feed.wanted() && draining->hasExpired())
                throw heldPipe();

            ServiceReply said;
            if (feed.ask(stream, pipeEnded, said) && said.finished())
                break;
        }
        backup.join();
        if (const BackupThread::News last = backup.take(); last.error)
            std::rethrow_exception(last.error);
        else
            for (const QString& line : last.lines) tally.read(line, hooks);
        // The restore reads up to the backup's own end, maybe before the backup has closed its
        // side: whatever still comes must be nothing, and the pipe must end, or someone else
        // has it open (and could have written into it).
        for (QDeadlineTimer ends(limits.drainMs); !pipeEnded && stream.isEmpty();) {
            if (ends.hasExpired())
                throw heldPipe();
            pipeEnded = !pipe.read(stream, 60000, 20) || !pipe.writerSeen();
        }
        if (!stream.isEmpty())
            throw copyError(QStringLiteral("A restauração terminou antes do fim da cópia"));
        return {true, tally.records};
    } catch (...) {
        // A backup still writing meets a closed pipe and gives up.
        pipe.close();
        backup.join();
        throw;
    }
}

CopyReport copyThroughStdout(const ClientLibrary& library, const ServiceLogin& backupLogin,
                             const ServiceLogin& restoreLogin, const QString& databaseFile,
                             const QString& newFile, const CopyHooks& hooks,
                             const CopyOptions& options) {
    ServiceManager restore = attach(library, restoreLogin);
    ServiceManager backup = attach(library, backupLogin);
    startRestore(restore, newFile, true, options.restoreWorkers);
    backup.start(backupTo(databaseFile, QStringLiteral("stdout"), false).block());
    // One thread drives both: the backup's output is read only as fast as the restore takes
    // it in, so no more than one reply's worth of it waits here at any time.
    Tally tally;
    ServiceLines lines;
    RestoreFeed feed(restore);
    QByteArray stream;
    bool backupEnded = false;
    for (;;) {
        if (hooks.waiting)
            hooks.waiting();
        if (!backupEnded && stream.size() < feed.wanted()) {
            const ServiceReply read = backup.query();
            stream.append(read.output);
            if (read.finished()) {
                backupEnded = true;
                if (hooks.backupFinished)
                    hooks.backupFinished();
            }
        }
        ServiceReply said;
        if (!feed.ask(stream, backupEnded, said))
            continue;
        for (const QString& line : lines.fromLine(said.output)) tally.read(line, hooks);
        if (said.finished())
            break;
    }
    // The restore reads up to the backup's own end, maybe before the backup has said it
    // ended: whatever still comes must be nothing.
    while (!backupEnded && stream.isEmpty()) {
        const ServiceReply read = backup.query();
        stream.append(read.output);
        backupEnded = read.finished();
    }
    if (!stream.isEmpty())
        throw copyError(QStringLiteral("A restauração terminou antes do fim da cópia"));
    return {};
}

}  // namespace

CopyReport copyThroughBackup(const ClientLibrary& library, const ServiceLogin& backupLogin,
                             const ServiceLogin& restoreLogin, const QString& databaseFile,
                             const QString& newFile, const QString& pipeFile,
                             const CopyHooks& hooks, const CopyLimits& limits,
                             const CopyOptions& options) {
    if (!pipeFile.isEmpty() && BackupPipe::available())
        return copyThroughPipe(library, backupLogin, restoreLogin, databaseFile, newFile, pipeFile,
                               hooks, limits, options);
    return copyThroughStdout(library, backupLogin, restoreLogin, databaseFile, newFile, hooks,
                             options);
}
