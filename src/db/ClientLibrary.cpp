#include "ClientLibrary.h"

#include "DatabaseError.h"
#include "FbApi.h"

#include <QLibrary>
#include <QStringList>
#include <map>
#include <mutex>

QString ClientLibrary::defaultName() {
#ifdef Q_OS_WIN
    // Windows only: the name the InterBase/Firebird installers put on the path.
    return QStringLiteral("gds32.dll");
#else
    return QStringLiteral("libfbclient.so.2");
#endif
}

std::shared_ptr<const ClientLibrary> ClientLibrary::load(const QString& name) {
    static std::mutex mutex;
    const std::lock_guard<std::mutex> lock(mutex);

    // The QLibrary is never unloaded, and loading it again only counts a reference.
    QLibrary library(name);
    if (!library.load()) {
        throw DatabaseError(QStringLiteral("InterBase library %1 not found in the path. Please "
                                           "install InterBase to use this functionality")
                                .arg(name));
    }
    // One instance per name, kept for the whole process: after fb_shutdown the client refuses
    // every call, so it may run only once, at exit. Created after the first library is loaded
    // so it goes (and shuts the engine down) before the library's own exit handlers run.
    static std::map<QString, std::shared_ptr<const ClientLibrary>> instances;
    if (const auto found = instances.find(name); found != instances.end()) {
        return found->second;
    }

    auto api = std::make_unique<FbApi>();
    QStringList missing;
#define PREPARA_FB_RESOLVE(entry)                                                 \
    api->entry = reinterpret_cast<decltype(api->entry)>(library.resolve(#entry)); \
    if (!api->entry) {                                                            \
        missing << QStringLiteral(#entry);                                        \
    }
    PREPARA_FB_ENTRY_POINTS(PREPARA_FB_RESOLVE)
#undef PREPARA_FB_RESOLVE
    if (!missing.isEmpty()) {
        throw DatabaseError(QStringLiteral("InterBase library %1 lacks the entry points %2. "
                                           "Please install InterBase to use this functionality")
                                .arg(name, missing.join(QStringLiteral(", "))));
    }

    std::shared_ptr<const ClientLibrary> loaded(new ClientLibrary(name, std::move(api)));
    instances.emplace(name, loaded);
    return loaded;
}

ClientLibrary::ClientLibrary(QString name, std::unique_ptr<FbApi> api)
    : name_(std::move(name)), api_(std::move(api)) {}

ClientLibrary::~ClientLibrary() {
    // Closes what is still attached and stops the embedded engine, so its database files are
    // left closed and unlocked.
    api_->fb_shutdown(0, fb_shutrsn_app_stopped);
}
