#include "BackupPipe.h"

#include "Error.h"

// Windows has no pipes a service can write by name yet: the copy streams through the
// service's standard output instead.

bool BackupPipe::available() {
    return false;
}

BackupPipe::BackupPipe(QString path) : path_(std::move(path)) {
    throw databaseError(QStringLiteral("Canais nomeados não são usados neste sistema"));
}

BackupPipe::~BackupPipe() = default;

void BackupPipe::close() {}

bool BackupPipe::read(QByteArray&, qsizetype, int) {
    return false;
}
