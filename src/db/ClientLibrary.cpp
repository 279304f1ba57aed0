#include "ClientLibrary.h"

#include "Error.h"
#include "FbApi.h"
#include "ServiceManager.h"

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

namespace {

std::mutex& loadMutex() {
    static std::mutex mutex;
    return mutex;
}

// Every library loaded, by name; mutable here only, for shutDownAll().
std::map<QString, std::shared_ptr<ClientLibrary>>& loaded() {
    static std::map<QString, std::shared_ptr<ClientLibrary>> instances;
    return instances;
}

}  // namespace

std::shared_ptr<const ClientLibrary> ClientLibrary::load(const QString& name) {
    const std::lock_guard<std::mutex> lock(loadMutex());

    // The QLibrary is never unloaded, and loading it again only counts a reference. Qt would
    // otherwise unload it when its own globals go at exit, possibly before the fallback
    // shutdown in the destructor below calls into it.
    QLibrary library(name);
    library.setLoadHints(QLibrary::PreventUnloadHint);
    if (!library.load()) {
        throw Error(Error::Kind::Library,
                    QStringLiteral("InterBase library %1 not found in the path. Please "
                                   "install InterBase to use this functionality")
                        .arg(name));
    }
    // One instance per name, kept for the whole process: after fb_shutdown the client refuses
    // every call, so it may run only once, at the end. Created after the first library is
    // loaded so it goes (and shuts the engine down) before the library's own exit handlers run.
    auto& instances = loaded();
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
        throw Error(Error::Kind::Library,
                    QStringLiteral("InterBase library %1 lacks the entry points %2. "
                                   "Please install InterBase to use this functionality")
                        .arg(name, missing.join(QStringLiteral(", "))));
    }

    std::shared_ptr<ClientLibrary> instance(new ClientLibrary(name, std::move(api)));
    instances.emplace(name, instance);
    return instance;
}

void ClientLibrary::shutDownAll() {
    const std::lock_guard<std::mutex> lock(loadMutex());
    for (auto& [name, library] : loaded()) {
        library->shutDown();
    }
}

ClientLibrary::ClientLibrary(QString name, std::unique_ptr<FbApi> api)
    : name_(std::move(name)), api_(std::move(api)) {}

ClientLibrary::~ClientLibrary() {
    shutDown();
}

void ClientLibrary::holdEngine(const QString& serviceName, const QString& userName,
                               const QString& password) const {
    const std::lock_guard<std::mutex> lock(holdMutex_);
    if (engineHold_ || shutDown_)
        return;
    try {
        engineHold_ = std::make_unique<ServiceManager>(*this, serviceName, userName, password);
    } catch (const Error&) {
        // The engine goes as it would have.
    }
}

void ClientLibrary::shutDown() {
    if (shutDown_) {
        return;
    }
    {
        const std::lock_guard<std::mutex> lock(holdMutex_);
        engineHold_.reset();  // detaches: the shutdown finds nothing of the tool's own
        shutDown_ = true;
    }
    api_->fb_shutdown(0, fb_shutrsn_app_stopped);
}
