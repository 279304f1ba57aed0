#include "ServiceManager.h"

#include "ClientLibrary.h"
#include "DatabaseError.h"
#include "ParameterBlock.h"
#include "StatusVector.h"

#include <algorithm>

static_assert(sizeof(isc_svc_handle) == sizeof(std::uint32_t), "handle kept as a 32-bit value");

namespace {

// What one isc_info_svc_to_eof reply says about the service's output.
enum class Progress { Working, Finished };

Progress progressFrom(const FbApi& api, const char* reply, int size) {
    int pos = 0;
    bool sawOutput = false, mayGoOn = false;
    while (pos < size) {
        const char item = reply[pos++];
        if (item == isc_info_end) {
            break;
        }
        if (item == isc_info_svc_to_eof) {
            if (pos + 2 > size) {
                break;
            }
            const int length = static_cast<int>(api.isc_vax_integer(reply + pos, 2));
            pos += 2 + std::max(length, 0);
            sawOutput = sawOutput || length > 0;
        } else if (item == isc_info_svc_timeout || item == isc_info_data_not_ready ||
                   item == isc_info_truncated) {
            mayGoOn = true;
        } else {
            // An item this loop does not know: its length is unknown too, so stop reading.
            mayGoOn = true;
            break;
        }
    }
    // The service has finished when it has nothing more to say and says no more is coming.
    return sawOutput || mayGoOn ? Progress::Working : Progress::Finished;
}

}  // namespace

ServiceManager::ServiceManager(const ClientLibrary& library, const QString& serviceName,
                               const QString& userName, const QString& password)
    : library_(library) {
    // With isc_spb_utf8_filename the client reads every string, the requests' file names
    // included, as UTF-8.
    QByteArray spb;
    spb.append(static_cast<char>(isc_spb_version));
    spb.append(static_cast<char>(isc_spb_current_version));
    spb.append(static_cast<char>(isc_spb_utf8_filename));
    spb.append('\0');
    if (!userName.isEmpty()) {
        appendShortString(spb, isc_spb_user_name, userName.toUtf8(), "Nome de usuário");
    }
    if (!password.isEmpty()) {
        appendShortString(spb, isc_spb_password, password.toUtf8(), "Senha");
    }
    const QByteArray name = serviceName.toUtf8();
    if (name.size() > 0xFFFF) {
        throw DatabaseError(QStringLiteral("Nome do serviço longo demais"));
    }
    const FbApi& api = library_.api();
    StatusVector status(api);
    api.isc_service_attach(status, static_cast<unsigned short>(name.size()), name.constData(),
                           &handle_, static_cast<unsigned short>(spb.size()), spb.constData());
    status.check();
}

ServiceManager::~ServiceManager() {
    if (handle_) {
        StatusVector status(library_.api());
        library_.api().isc_service_detach(status, &handle_);
    }
}

void ServiceManager::run(const QByteArray& request, const std::function<void()>& waiting) {
    if (request.size() > 0xFFFF) {
        throw DatabaseError(QStringLiteral("Pedido ao serviço longo demais"));
    }
    const FbApi& api = library_.api();
    StatusVector startStatus(api);
    api.isc_service_start(startStatus, &handle_, nullptr,
                          static_cast<unsigned short>(request.size()), request.constData());
    startStatus.check();

    // Each question waits at most a second for output; the service's failure comes back as
    // the status of the question asked after it.
    QByteArray ask;
    ask.append(static_cast<char>(isc_info_svc_timeout));
    appendLittleEndian(ask, 4, 2);
    appendLittleEndian(ask, 1, 4);
    const char items[] = {isc_info_svc_to_eof};
    char reply[16384] = {};
    for (;;) {
        StatusVector status(api);
        api.isc_service_query(status, &handle_, nullptr, static_cast<unsigned short>(ask.size()),
                              ask.constData(), sizeof items, items, sizeof reply, reply);
        status.check();
        if (progressFrom(api, reply, sizeof reply) == Progress::Finished) {
            return;
        }
        if (waiting) {
            waiting();
        }
    }
}

ServiceRequest& ServiceRequest::text(char tag, const QString& value) {
    const QByteArray bytes = value.toUtf8();
    if (bytes.size() > 0xFFFF) {
        throw DatabaseError(QStringLiteral("Nome de arquivo longo demais: %1").arg(value));
    }
    block_.append(tag);
    appendLittleEndian(block_, static_cast<std::uint32_t>(bytes.size()), 2);
    block_.append(bytes);
    return *this;
}

ServiceRequest& ServiceRequest::number(char tag, std::uint32_t value) {
    block_.append(tag);
    appendLittleEndian(block_, value, 4);
    return *this;
}
