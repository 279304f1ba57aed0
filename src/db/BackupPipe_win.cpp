#include "BackupPipe.h"

#include "DatabaseError.h"

// Windows has no pipes a service can write by name yet: the copy streams through the
// service's standard output instead.

bool BackupPipe::available() {
    return false;
}

BackupPipe::BackupPipe(QString path) : path_(std::move(path)) {
    throw DatabaseError(QStringLiteral("Canais nomeados não são usados neste sistema"));
}

BackupPipe::~BackupPipe() = default;

void BackupPipe::close() {}

bool BackupPipe::read(QByteArray&, qsizetype, int) {
    return false;
}
