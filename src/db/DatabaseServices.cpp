#include "DatabaseServices.h"

#include "DatabaseError.h"
#include "FbApi.h"
#include "ServiceManager.h"

#include <QRegularExpression>
#include <algorithm>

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

void setForcedWrites(const ClientLibrary& library, const ServiceLogin& login,
                     const QString& databaseFile, bool on) {
    ServiceRequest request(isc_action_svc_properties);
    request.text(isc_spb_dbname, databaseFile)
        .byte(isc_spb_prp_write_mode, on ? isc_spb_prp_wm_sync : isc_spb_prp_wm_async);
    attach(library, login).run(request.block());
}

void changeShutdownMode(const ClientLibrary& library, const ServiceLogin& login,
                        const QString& databaseFile, ShutdownMode from, ShutdownMode to) {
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
    attach(library, login).run(request.block());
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
        throw DatabaseError(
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

void copyThroughBackup(const ClientLibrary& library, const ServiceLogin& backupLogin,
                       const ServiceLogin& restoreLogin, const QString& databaseFile,
                       const QString& newFile, const CopyHooks& hooks) {
    ServiceManager restore = attach(library, restoreLogin);
    ServiceManager backup = attach(library, backupLogin);

    ServiceRequest restoreRequest(isc_action_svc_restore);
    restoreRequest.text(isc_spb_bkp_file, QStringLiteral("stdin"))
        .text(isc_spb_dbname, newFile)
        .number(isc_spb_options, isc_spb_res_create)
        .flag(isc_spb_verbose);
    restore.start(restoreRequest.block());

    ServiceRequest backupRequest(isc_action_svc_backup);
    backupRequest.text(isc_spb_dbname, databaseFile)
        .text(isc_spb_bkp_file, QStringLiteral("stdout"))
        .number(isc_spb_options, isc_spb_bkp_no_garbage_collect | isc_spb_bkp_no_triggers);
    backup.start(backupRequest.block());

    // One thread drives both: the backup's output is read only as fast as the restore takes
    // it in, so no more than one reply's worth of it waits here at any time.
    constexpr qsizetype chunk = 60000;
    QByteArray stream, lines;
    bool backupDone = false, inputEnded = false;
    std::uint32_t wanted = 0;
    for (;;) {
        if (hooks.waiting) {
            hooks.waiting();
        }
        const QByteArray input = stream.left(std::min<qsizetype>(wanted, chunk));
        const bool endOfInput = backupDone && stream.isEmpty() && wanted > 0 && !inputEnded;
        const ServiceReply said = restore.feed(input, endOfInput);
        inputEnded = inputEnded || endOfInput;
        stream.remove(0, input.size());
        reportLines(lines, said.output, hooks.restoreSays);
        wanted = said.stdinWanted.value_or(0);
        if (said.finished()) {
            if (!backupDone || !stream.isEmpty()) {
                throw DatabaseError(QStringLiteral("A restauração terminou antes do fim da cópia"));
            }
            return;
        }
        while (!backupDone && stream.size() < qsizetype(wanted)) {
            const ServiceReply read = backup.query();
            stream.append(read.output);
            if (read.finished()) {
                backupDone = true;
                if (hooks.backupFinished) {
                    hooks.backupFinished();
                }
            } else if (read.output.isEmpty()) {
                break;  // nothing yet: let the restore have its say meanwhile
            }
        }
    }
}
