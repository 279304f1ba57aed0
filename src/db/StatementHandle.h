#pragma once

#include "FbApi.h"
#include "StatusVector.h"

// A DSQL statement handle on an attachment, allocated on construction and dropped however
// the statement ends. Private to this folder, as FbApi.h is.
class StatementHandle {
public:
    StatementHandle(const FbApi& api, isc_db_handle* database) : api_(api) {
        StatusVector status(api_);
        api_.isc_dsql_allocate_statement(status, database, &handle_);
        status.check();
    }
    ~StatementHandle() {
        if (handle_) {
            StatusVector status(api_);
            api_.isc_dsql_free_statement(status, &handle_, DSQL_drop);
        }
    }
    StatementHandle(const StatementHandle&) = delete;
    StatementHandle& operator=(const StatementHandle&) = delete;
    isc_stmt_handle* get() { return &handle_; }

private:
    const FbApi& api_;
    isc_stmt_handle handle_ = 0;
};
