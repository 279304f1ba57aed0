#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>

class ClientLibrary;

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

    // Starts the action given as its request block and returns once the service has ended
    // it. Between two questions to the service, each waiting at most a second, it calls
    // `waiting`, so the caller's window stays alive. Throws DatabaseError with the service's
    // message when the action fails.
    void run(const QByteArray& request, const std::function<void()>& waiting);

private:
    const ClientLibrary& library_;
    std::uint32_t handle_ = 0;
};

// Request blocks for ServiceManager::run, in the services manager's layout: an action byte,
// then items of tag, 2-byte little-endian length and value, or tag and 4-byte integer.
class ServiceRequest {
public:
    explicit ServiceRequest(char action) { block_.append(action); }
    ServiceRequest& text(char tag, const QString& value);  // UTF-8; throws when too long
    ServiceRequest& number(char tag, std::uint32_t value);
    const QByteArray& block() const { return block_; }

private:
    QByteArray block_;
};
