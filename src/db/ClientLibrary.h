#pragma once

#include <QString>
#include <memory>
#include <mutex>

struct FbApi;  // the typed entry points, see FbApi.h (private to this folder)
class ServiceManager;

// The Firebird client library, loaded at run time. Loading fails with a Error
// when the library is missing or lacks an entry point the tool calls.
class ClientLibrary {
public:
    // "gds32.dll" on Windows, "libfbclient.so.2" elsewhere.
    static QString defaultName();

    // Loads the named library (a file name searched the platform's way, or a path).
    static std::shared_ptr<const ClientLibrary> load(const QString& name = defaultName());

    // Closes whatever is still attached and stops the embedded engine of every library loaded,
    // so its database files are left closed and unlocked. After it the client refuses every
    // call. main() calls it before it returns, while the libraries are surely still loaded;
    // at exit it is only the fallback for processes that did not (the tests).
    static void shutDownAll();

    // Loading a name again gives the same instance, which lives until the process ends.
    ~ClientLibrary();  // the fallback shutdown, unless shutDownAll() came first
    ClientLibrary(const ClientLibrary&) = delete;
    ClientLibrary& operator=(const ClientLibrary&) = delete;

    const FbApi& api() const { return *api_; }
    QString name() const { return name_; }

    // Keeps the engine inside this process loaded from now until the shutdown, through an idle
    // attachment to its services manager with this login. The client unloads an engine a
    // minute after its last use; an attachment made at that moment (the operator's next run)
    // has its connection shut down under it, every statement failing with "connection
    // shutdown", and a thread of the engine's still running meets code that is gone. Once per
    // process; a refusal changes nothing, and the next call tries again.
    void holdEngine(const QString& serviceName, const QString& userName,
                    const QString& password) const;

private:
    ClientLibrary(QString name, std::unique_ptr<FbApi> api);
    void shutDown();
    QString name_;
    std::unique_ptr<FbApi> api_;
    bool shutDown_ = false;
    mutable std::mutex holdMutex_;
    mutable std::unique_ptr<ServiceManager> engineHold_;
};
