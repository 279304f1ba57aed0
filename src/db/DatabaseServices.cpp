#include "DatabaseServices.h"

#include "BackupPipe.h"
#include "Database.h"
#include "DatabaseLocation.h"
#include "Error.h"
#include "FbApi.h"
#include "ServiceManager.h"

#include <QRegularExpression>
#include <algorithm>
#include <atomic>
#include <exception>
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

// The restore's lines end in a line feed; the last one may come without it.
void reportLines(QByteArray& pending, const QByteArray& output,
                 const std::function<void(const QString&)>& says) {
    pending.append(output);
    if (!output.isEmpty() && !output.endsWith('\n')) {
        pending.append('\n');
    }
    qsizetype end;
    while ((end = pending.indexOf('\n')) >= 0) {
        const QString line = QString::fromUtf8(pending.left(end)).trimmed();
        pending.remove(0, end + 1);
        if (says && !line.isEmpty()) {
            says(line);
        }
    }
}

}  // namespace

ServiceLogin serviceLoginFor(const Database& database, const DatabaseLocation& location) {
    return {location.serviceName(), database.userName(), database.password()};
}

void setForcedWrites(const ClientLibrary& library, const ServiceLogin& login,
                     const QString& databaseFile, bool on) {
    attach(library, login).run(writeModeRequest(databaseFile, on).block());
}

void changeShutdownMode(const ClientLibrary& library, const ServiceLogin& login,
                        const QString& databaseFile, ShutdownMode from, ShutdownMode to,
                        std::optional<bool> forcedWrites) {
    if (from == to && !forcedWrites) {
        return;
    }
    // The services manager takes the write mode and a shutdown mode only in requests of their
    // own, so they go one after the other on one service attachment.
    ServiceManager service = attach(library, login);
    if (forcedWrites) {
        service.run(writeModeRequest(databaseFile, *forcedWrites).block());
    }
    if (from == to) {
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
    service.run(request.block());
}

DatabaseHeader readHeader(const ClientLibrary& library, const ServiceLogin& login,
                          const QString& databaseFile) {
    ServiceRequest request(isc_action_svc_db_stats);
    request.text(isc_spb_dbname, databaseFile).number(isc_spb_options, isc_spb_sts_hdr_pages);
    const QString text = QString::fromUtf8(attach(library, login).run(request.block()));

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

// The side whose standard output is free reports each table it starts (verbose): the
// backup when it writes a pipe, else the restore.
ServiceRequest restoreFromStdin(const QString& newFile, bool verbose) {
    ServiceRequest request(isc_action_svc_restore);
    request.text(isc_spb_bkp_file, QStringLiteral("stdin"))
        .text(isc_spb_dbname, newFile)
        .number(isc_spb_options, isc_spb_res_create);
    if (verbose)
        request.flag(isc_spb_verbose);
    return request;
}

ServiceRequest backupTo(const QString& databaseFile, const QString& backupFile, bool verbose) {
    ServiceRequest request(isc_action_svc_backup);
    request.text(isc_spb_dbname, databaseFile)
        .text(isc_spb_bkp_file, backupFile)
        .number(isc_spb_options, isc_spb_bkp_no_garbage_collect | isc_spb_bkp_no_triggers);
    if (verbose)
        request.flag(isc_spb_verbose);
    return request;
}

// Feeds the restore from `source` until the restore has ended. `source` appends to the
// stream what has come (at most the given count), waiting a little for it, and returns false
// once there is no more; `ended` is called once, when it has returned false.
void feedRestore(ServiceManager& restore, const std::function<bool(QByteArray&, qsizetype)>& source,
                 const std::function<void()>& ended, const CopyHooks& hooks) {
    constexpr qsizetype chunk = 60000;
    QByteArray stream, lines;
    bool sourceEnded = false, inputEnded = false;
    std::uint32_t wanted = 0;
    const auto pull = [&](qsizetype limit) {
        sourceEnded = !source(stream, limit);
        if (sourceEnded && ended)
            ended();
    };
    for (bool first = true;; first = false) {
        if (hooks.waiting)
            hooks.waiting();
        const qsizetype want = std::min<qsizetype>(wanted, chunk);
        if (!sourceEnded && stream.size() < want) {
            pull(want - stream.size());
            // Nothing to hand over yet: asking the restore would only wait for its output.
            if (!sourceEnded && stream.isEmpty())
                continue;
        }
        const QByteArray input = stream.left(want);
        const bool endOfInput = sourceEnded && stream.isEmpty() && wanted > 0 && !inputEnded;
        if (!first && input.isEmpty() && !endOfInput && wanted > 0)
            continue;
        const ServiceReply said = restore.feed(input, endOfInput);
        inputEnded = inputEnded || endOfInput;
        stream.remove(0, input.size());
        reportLines(lines, said.output, hooks.says);
        wanted = said.stdinWanted.value_or(0);
        if (said.finished()) {
            // The restore reads up to the backup's own end, maybe before the backup has closed
            // its side: whatever still comes must be nothing.
            while (!sourceEnded) {
                pull(chunk);
                if (!stream.isEmpty())
                    break;
            }
            if (!stream.isEmpty())
                throw databaseError(QStringLiteral("A restauração terminou antes do fim da cópia"));
            return;
        }
    }
}

void copyThroughPipe(const ClientLibrary& library, const ServiceLogin& backupLogin,
                     const ServiceLogin& restoreLogin, const QString& databaseFile,
                     const QString& newFile, const QString& pipeFile, const CopyHooks& hooks) {
    BackupPipe pipe(pipeFile);
    ServiceManager restore = attach(library, restoreLogin);
    restore.start(restoreFromStdin(newFile, false).block());

    // The backup's service runs on a thread of its own, which reads what it reports (the data
    // come through the pipe) and at its end tells whoever must know at once, while the
    // restore still works through what the pipe holds.
    std::exception_ptr backupError;
    std::atomic<bool> backupEnded{false};
    std::thread backup([&] {
        try {
            ServiceManager service = attach(library, backupLogin);
            service.start(backupTo(databaseFile, pipe.path(), true).block());
            QByteArray lines;
            for (;;) {
                const ServiceReply said = service.query();
                reportLines(lines, said.output, hooks.says);
                if (said.finished())
                    break;
            }
            if (hooks.backupFinished)
                hooks.backupFinished();
        } catch (...) {
            backupError = std::current_exception();
        }
        backupEnded = true;
    });
    bool joined = false;
    const auto join = [&] {
        if (!joined) {
            backup.join();
            joined = true;
        }
    };
    try {
        feedRestore(
            restore,
            [&](QByteArray& stream, qsizetype limit) {
                if (!pipe.read(stream, limit, 20))
                    return false;  // the backup has closed its end
                // A backup that ended without ever opening the pipe failed before it.
                return !(backupEnded && !pipe.writerSeen());
            },
            [&] {
                join();
                if (backupError)
                    std::rethrow_exception(backupError);
            },
            hooks);
        join();
        if (backupError)
            std::rethrow_exception(backupError);
    } catch (...) {
        // A backup still writing meets a closed pipe and gives up.
        pipe.close();
        join();
        throw;
    }
}

void copyThroughStdout(const ClientLibrary& library, const ServiceLogin& backupLogin,
                       const ServiceLogin& restoreLogin, const QString& databaseFile,
                       const QString& newFile, const CopyHooks& hooks) {
    ServiceManager restore = attach(library, restoreLogin);
    ServiceManager backup = attach(library, backupLogin);
    restore.start(restoreFromStdin(newFile, true).block());
    backup.start(backupTo(databaseFile, QStringLiteral("stdout"), false).block());
    // One thread drives both: the backup's output is read only as fast as the restore takes
    // it in, so no more than one reply's worth of it waits here at any time.
    feedRestore(
        restore,
        [&](QByteArray& stream, qsizetype) {
            const ServiceReply read = backup.query();
            stream.append(read.output);
            return !read.finished();
        },
        hooks.backupFinished, hooks);
}

}  // namespace

void copyThroughBackup(const ClientLibrary& library, const ServiceLogin& backupLogin,
                       const ServiceLogin& restoreLogin, const QString& databaseFile,
                       const QString& newFile, const QString& pipeFile, const CopyHooks& hooks) {
    if (!pipeFile.isEmpty() && BackupPipe::available())
        copyThroughPipe(library, backupLogin, restoreLogin, databaseFile, newFile, pipeFile, hooks);
    else
        copyThroughStdout(library, backupLogin, restoreLogin, databaseFile, newFile, hooks);
}
