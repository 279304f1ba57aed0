#include "StatusVector.h"

#include "Cp1252.h"
#include "Error.h"

#include <QByteArray>
#include <QStringDecoder>

namespace {

// The texts come in two encodings: a file name travels in UTF-8 (the attachment passes it
// with isc_dpb_utf8_filename), while the engine's and the database's own texts are WIN1252.
// A WIN1252 text with an accent is almost never valid UTF-8, so validity decides.
QString fromServerText(const QByteArray& bytes) {
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QString text = utf8.decode(bytes);
    return utf8.hasError() ? fromCp1252(bytes) : text;
}

}  // namespace

namespace {

// The codes of iberror.h, which the installed headers don't always carry, that say the server
// or the link to it is gone.
bool lostConnectionCode(long code) {
    constexpr long shutdown = 335544528, networkError = 335544721, readError = 335544726,
                   writeError = 335544727, lostConnection = 335544741,
                   attachmentShutdown = 335544856;
    switch (code) {
        case shutdown:
        case networkError:
        case readError:
        case writeError:
        case lostConnection:
        case attachmentShutdown:
            return true;
        default:
            return false;
    }
}

}  // namespace

bool StatusVector::connectionLost() const {
    return lostConnectionCode(code());
}

bool connectionLost(const Error& error) {
    return lostConnectionCode(error.iscCode());
}

Error::Kind StatusVector::kind() const {
    if (!failed()) {
        return Error::Kind::Database;
    }
    // The codes and system errors of iberror.h and errno.h / winerror.h, spelled out since the
    // installed headers don't always carry them and the Windows build has no errno values.
    constexpr ISC_STATUS writeError = 335544737, cancelled = 335544794;
    constexpr ISC_STATUS noSpaceLeft = 28, diskFull = 112, handleDiskFull = 39;
    bool wasCancelled = false;
    // Clusters of an argument type and its value; strings carry a pointer, counted strings a
    // length and a pointer.
    for (int i = 0; i + 1 < ISC_STATUS_LENGTH && status_[i] != isc_arg_end;) {
        const ISC_STATUS type = status_[i], value = status_[i + 1];
        if (type == isc_arg_gds && value == writeError) {
            return Error::Kind::WriteFailed;
        }
        if ((type == isc_arg_unix && value == noSpaceLeft) ||
            (type == isc_arg_win32 && (value == diskFull || value == handleDiskFull))) {
            return Error::Kind::WriteFailed;
        }
        wasCancelled = wasCancelled || (type == isc_arg_gds && value == cancelled);
        i += type == isc_arg_cstring ? 3 : 2;
    }
    return wasCancelled ? Error::Kind::Cancelled : Error::Kind::Database;
}

Error::Native StatusVector::native() const {
    Error::Native native;
    if (!failed()) {
        return native;
    }
    native.iscCode = static_cast<long>(status_[1]);
    native.sqlCode = static_cast<int>(api_.isc_sqlcode(status_));
    for (int i = 0; i + 1 < ISC_STATUS_LENGTH && status_[i] != isc_arg_end;) {
        if (status_[i] == isc_arg_gds) {
            native.codes.append(static_cast<long>(status_[i + 1]));
        } else if (status_[i] == isc_arg_unix || status_[i] == isc_arg_win32) {
            native.systemErrors.append(static_cast<long>(status_[i + 1]));
        }
        i += status_[i] == isc_arg_cstring ? 3 : 2;
    }
    // The arguments that follow the first code, up to the next code.
    for (int i = 2; i + 1 < ISC_STATUS_LENGTH && status_[i] != isc_arg_end;) {
        const ISC_STATUS type = status_[i];
        if (type == isc_arg_gds || type == isc_arg_warning) {
            break;
        }
        if (type == isc_arg_number) {
            native.arguments.append(QString::number(static_cast<long>(status_[i + 1])));
        } else if (type == isc_arg_string || type == isc_arg_interpreted) {
            native.arguments.append(
                fromServerText(QByteArray(reinterpret_cast<const char*>(status_[i + 1]))));
        } else if (type == isc_arg_cstring && i + 2 < ISC_STATUS_LENGTH) {
            native.arguments.append(fromServerText(QByteArray(
                reinterpret_cast<const char*>(status_[i + 2]), static_cast<int>(status_[i + 1]))));
        }
        i += type == isc_arg_cstring ? 3 : 2;
    }
    return native;
}

void StatusVector::check() const {
    if (failed()) {
        throw Error(kind(), message(), native());
    }
}

QString StatusVector::message() const {
    // fb_interpret advances the pointer it is given, so it works on a copy.
    const ISC_STATUS* cursor = status_;
    QString result;
    char buffer[1024];
    // A status vector holds at most ISC_STATUS_LENGTH / 2 clusters; the bound guards
    // against a malformed vector.
    for (int i = 0; i < ISC_STATUS_LENGTH; ++i) {
        const ISC_LONG length = api_.fb_interpret(buffer, sizeof buffer, &cursor);
        if (length <= 0) {
            break;
        }
        if (!result.isEmpty() && !result.endsWith(QLatin1Char('\n'))) {
            result += QStringLiteral("\r\n");
        }
        result += fromServerText(QByteArray(buffer, static_cast<int>(qstrnlen(buffer, length))));
    }
    if (result.endsWith(QLatin1Char('.'))) {
        result.chop(1);
    }
    return result;
}
