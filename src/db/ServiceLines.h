#pragma once

#include <QByteArray>
#include <QStringList>

// A service's text output cut into whole lines, trimmed, the empty ones left out. An answer to
// isc_info_svc_to_eof is a piece of the output as far as the service had it, which may end
// inside a line (the engine writes a line in several pieces, and a busy machine answers between
// them); an answer to isc_info_svc_line is one line without its line feed.
class ServiceLines {
public:
    // The lines a piece of isc_info_svc_to_eof output completes; a cut line waits for the rest.
    QStringList fromPiece(const QByteArray& output);
    // The line of an isc_info_svc_line answer.
    QStringList fromLine(const QByteArray& output);
    // Once the service has ended: its last line, when it came without a line feed.
    QStringList rest();

private:
    QStringList whole();

    QByteArray pending_;
};
