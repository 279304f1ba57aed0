/*
 * Talks to a Firebird services manager: attaches, starts an action from a request block, then
 * polls until the action has ended. Every question goes through ask, which adds a timeout, sends
 * the block and has replyFrom split the answer into output, wanted input and a sign that more may
 * come. run puts start and query together for actions that only produce output; for one that reads
 * input, the caller alternates feed with the stdinWanted of the reply. ServiceRequest builds the
 * blocks that start takes.
 */
#include "ServiceManager.h"

#include "ClientLibrary.h"
#include "Error.h"
#include "ParameterBlock.h"
#include "StatusVector.h"

// The address of the 32-bit handle_ is passed straight to the client calls, which write their own
// handle type through it.
static_assert(sizeof(isc_svc_handle) == sizeof(std::uint32_t), "handle kept as a 32-bit value");

namespace {

// Lengths and counts in replies are unsigned little-endian; isc_vax_integer reads 2-byte
// values as signed, which a chunk of more than 32 KB would overflow.
std::uint32_t unsignedAt(const char* at, int bytes) {
    std::uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) {
        // The cast stops a byte above 0x7F from being sign-extended: E8 FD gives 0xFDE8, that is
        // 65000.
        value = (value << 8) | static_cast<unsigned char>(at[i]);
    }
    return value;
}

// The answer's items: text items carry a 2-byte length, the stdin item a 4-byte number, and
// the markers nothing. Reading stops at the first item it does not know, whose length it
// can't tell.
ServiceReply replyFrom(const char* reply, int size) {
    ServiceReply result;
    int pos = 0;
    while (pos < size) {
        // For a line of 5 bytes, pos goes from 0 to 1 past the item, to 3 past the length and to 8
        // past the text, where the next item starts.
        const char item = reply[pos++];
        if (item == isc_info_end) {
            break;
        }
        if (item == isc_info_svc_line || item == isc_info_svc_to_eof) {
            // An item cut short ends the reading; what was gathered before it is kept.
            if (pos + 2 > size) {
                break;
            }
            const int length = static_cast<int>(unsignedAt(reply + pos, 2));
            pos += 2;
            if (pos + length > size) {
                break;
            }
            result.output.append(reply + pos, length);
            pos += length;
        } else if (item == isc_info_svc_stdin) {
            if (pos + 4 > size) {
                break;
            }
            result.stdinWanted = unsignedAt(reply + pos, 4);
            pos += 4;
        } else if (item == isc_info_svc_timeout || item == isc_info_data_not_ready ||
                   item == isc_info_truncated) {
            result.mayGoOn = true;
        } else {
            // An unknown item counts as more to come, so that finished() does not take the reply
            // for the end of the action.
            result.mayGoOn = true;
            break;
        }
    }
    return result;
}

}  // namespace

ServiceManager::ServiceManager(const ClientLibrary& library, const QString& serviceName,
                               const QString& userName, const QString& password)
    : library_(library) {
    // With isc_spb_utf8_filename the client reads every string, the requests' file names
    // included, as UTF-8.
    QByteArray spb;
    // The two version bytes must come first, as they tell the client how to read the items after
    // them.
    spb.append(static_cast<char>(isc_spb_version));
    spb.append(static_cast<char>(isc_spb_current_version));
    spb.append(static_cast<char>(isc_spb_utf8_filename));
    // This item has no value, so its length byte is zero.
    spb.append('\0');
    if (!userName.isEmpty()) {
        appendShortString(spb, isc_spb_user_name, userName.toUtf8(), "Nome de usuário");
    }
    if (!password.isEmpty()) {
        appendShortString(spb, isc_spb_password, password.toUtf8(), "Senha");
    }
    const QByteArray name = serviceName.toUtf8();
    // The length is passed in 16 bits; a longer name would be cut silently by the cast below.
    if (name.size() > 0xFFFF) {
        throw databaseError(QStringLiteral("Nome do serviço longo demais"));
    }
    const FbApi& api = library_.api();
    StatusVector status(api);
    api.isc_service_attach(status, static_cast<unsigned short>(name.size()), name.constData(),
                           &handle_, static_cast<unsigned short>(spb.size()), spb.constData());
    // When this throws, the destructor does not run, and there is no attachment to detach.
    status.check();
}

ServiceManager::~ServiceManager() {
    if (handle_) {
        StatusVector status(library_.api());
        library_.api().isc_service_detach(status, &handle_);
    }
}

// Returns once the service has accepted the action, not when it is done; later failures surface in
// the questions that follow.
void ServiceManager::start(const QByteArray& request) {
    if (request.size() > 0xFFFF) {
        throw databaseError(QStringLiteral("Pedido ao serviço longo demais"));
    }
    const FbApi& api = library_.api();
    StatusVector status(api);
    api.isc_service_start(status, &handle_, nullptr, static_cast<unsigned short>(request.size()),
                          request.constData());
    status.check();
}

ServiceReply ServiceManager::query() {
    return ask(QByteArray(), QByteArray(1, static_cast<char>(isc_info_svc_to_eof)));
}

ServiceReply ServiceManager::feed(const QByteArray& input, bool endOfInput) {
    QByteArray send;
    // A block of length 0 ends the input. The flag matters only when input is empty, so the end
    // takes a call of its own after the last data.
    if (!input.isEmpty() || endOfInput) {
        send.append(static_cast<char>(isc_info_svc_line));
        appendLittleEndian(send, static_cast<std::uint32_t>(input.size()), 2);
        send.append(input);
    }
    const char items[] = {isc_info_svc_line, isc_info_svc_stdin};
    return ask(send, QByteArray(items, sizeof items));
}

ServiceReply ServiceManager::ask(const QByteArray& send, const QByteArray& items) {
    // A reply holds at most this much, and a question's block must fit its length field.
    constexpr int replySize = 65000;
    QByteArray question;
    // The timeout item is a tag, the length 4 and the value 1, in seconds: 7 bytes before the
    // caller's block.
    question.append(static_cast<char>(isc_info_svc_timeout));
    appendLittleEndian(question, 4, 2);
    appendLittleEndian(question, 1, 4);
    question.append(send);
    // With those 7 bytes and the 3 that feed puts before its data, one call can carry at most
    // 65525 bytes of input.
    if (question.size() > 0xFFFF) {
        throw databaseError(QStringLiteral("Bloco de dados longo demais para o serviço"));
    }
    QByteArray reply(replySize, '\0');
    const FbApi& api = library_.api();
    StatusVector status(api);
    api.isc_service_query(status, &handle_, nullptr, static_cast<unsigned short>(question.size()),
                          question.constData(), static_cast<unsigned short>(items.size()),
                          items.constData(), static_cast<unsigned short>(reply.size()),
                          reply.data());
    status.check();
    return replyFrom(reply.constData(), static_cast<int>(reply.size()));
}

QByteArray ServiceManager::run(const QByteArray& request, const std::function<void()>& waiting) {
    start(request);
    QByteArray output;
    for (;;) {
        const ServiceReply reply = query();
        // A finished reply has no output by definition, so returning before the append loses
        // nothing. An empty reply after a mere timeout is not finished, and the loop asks again.
        if (reply.finished()) {
            return output;
        }
        output.append(reply.output);
        if (waiting) {
            waiting();
        }
    }
}

// The value "abc" becomes the tag, 03 00 and the three letters. Like the other methods it returns
// the request itself, so calls can be chained.
ServiceRequest& ServiceRequest::text(char tag, const QString& value) {
    const QByteArray bytes = value.toUtf8();
    if (bytes.size() > 0xFFFF) {
        throw databaseError(QStringLiteral("Nome de arquivo longo demais: %1").arg(value));
    }
    block_.append(tag);
    appendLittleEndian(block_, static_cast<std::uint32_t>(bytes.size()), 2);
    block_.append(bytes);
    return *this;
}

// Carries no length: 300 is the tag followed by 2C 01 00 00.
ServiceRequest& ServiceRequest::number(char tag, std::uint32_t value) {
    block_.append(tag);
    appendLittleEndian(block_, value, 4);
    return *this;
}

ServiceRequest& ServiceRequest::byte(char tag, char value) {
    block_.append(tag);
    block_.append(value);
    return *this;
}

ServiceRequest& ServiceRequest::flag(char tag) {
    block_.append(tag);
    return *this;
}
