#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>

class ClientLibrary;

// What one isc_service_query answer says.
struct ServiceReply {
    QByteArray output;                         // text or data, of isc_info_svc_line/_to_eof
    std::optional<std::uint32_t> stdinWanted;  // bytes the service wants to read, when asked
    bool mayGoOn = false;  // the service said it has nothing yet (timeout, not ready, truncated)

    // The service has finished its action: nothing to say, nothing wanted, nothing pending.
    bool finished() const { return output.isEmpty() && !mayGoOn && stdinWanted.value_or(0) == 0; }
};

// One attachment to a Firebird services manager (a server's, or the embedded engine's for
// "service_mgr"), through which long actions such as a backup or a restore run.
class ServiceManager {
public:
    // Attaches with the user name and password (each left out when empty).
    ServiceManager(const ClientLibrary& library, const QString& serviceName,
                   const QString& userName, const QString& password);
    ~ServiceManager();  // detaches; never throws
    ServiceManager(const ServiceManager&) = delete;
    ServiceManager& operator=(const ServiceManager&) = delete;

    // Starts the action given as its request block (see ServiceRequest).
    void start(const QByteArray& request);

    // One question to the service under way, waiting at most a second for its answer: as
    // much of its output as fits. The service's failure comes back as the status of the
    // question asked after it, as a Error.
    ServiceReply query();
    // The same for a service that reads its standard input: sends `input` (none when empty;
    // with `endOfInput`, the empty block that ends the input), and asks for one line of its
    // output and for how much more input it wants.
    ServiceReply feed(const QByteArray& input, bool endOfInput = false);

    // Starts the action and returns its whole text output once the service has ended it,
    // calling `waiting` between two questions.
    QByteArray run(const QByteArray& request, const std::function<void()>& waiting = {});

private:
    ServiceReply ask(const QByteArray& send, const QByteArray& items);
    const ClientLibrary& library_;
    std::uint32_t handle_ = 0;
};

// Request blocks for ServiceManager::start, in the services manager's layout: an action byte,
// then items of tag, 2-byte little-endian length and value, tag and 4-byte integer, or a
// tag alone.
class ServiceRequest {
public:
    explicit ServiceRequest(char action) { block_.append(action); }
    ServiceRequest& text(char tag, const QString& value);  // UTF-8; throws when too long
    ServiceRequest& number(char tag, std::uint32_t value);
    ServiceRequest& byte(char tag, char value);
    ServiceRequest& flag(char tag);
    const QByteArray& block() const { return block_; }

private:
    QByteArray block_;
};
