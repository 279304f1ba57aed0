#pragma once

#include "Error.h"
#include "FbApi.h"

#include <QString>

// One status array per client call, checked right after it:
//     StatusVector status(api);
//     api.isc_commit_transaction(status, &handle);
//     status.check();
class StatusVector {
public:
    explicit StatusVector(const FbApi& api) : api_(api) {}
    StatusVector(const StatusVector&) = delete;
    StatusVector& operator=(const StatusVector&) = delete;

    operator ISC_STATUS*() { return status_; }
    bool failed() const { return status_[0] == 1 && status_[1] != 0; }
    ISC_STATUS code() const { return failed() ? status_[1] : 0; }

    // The server or the link to it is gone (killed attachment, shut down or dead server):
    // the handles the call was given can never be used again.
    bool connectionLost() const;
    // What the failure means, from every code and system error the vector holds.
    Error::Kind kind() const;
    // The server's own codes: the first isc_ code, its SQL code and its arguments.
    Error::Native native() const;

    // Throws an Error with the interpreted texts and the codes when the call failed.
    void check() const;
    // The texts fb_interpret yields, one per line joined by CR LF, one trailing full stop
    // removed; each read as UTF-8 when it is valid UTF-8 (file names), else as WIN1252.
    QString message() const;

private:
    const FbApi& api_;
    ISC_STATUS_ARRAY status_ = {};
};
