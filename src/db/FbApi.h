#pragma once

// The Firebird client entry points the tool calls, resolved once when the library is loaded.
// Private to this folder: nothing outside src/db sees ibase.h.

#include <ibase.h>

// X-macro list, so the struct, the resolver and the "missing entry points" report can't drift.
#define PREPARA_FB_ENTRY_POINTS(X) \
    X(isc_attach_database)         \
    X(isc_detach_database)         \
    X(isc_database_info)           \
    X(isc_start_multiple)          \
    X(isc_commit_transaction)      \
    X(isc_rollback_transaction)    \
    X(isc_dsql_execute_immediate)  \
    X(isc_dsql_allocate_statement) \
    X(isc_dsql_prepare)            \
    X(isc_dsql_describe)           \
    X(isc_dsql_execute)            \
    X(isc_dsql_fetch)              \
    X(isc_dsql_free_statement)     \
    X(isc_dsql_sql_info)           \
    X(isc_open_blob2)              \
    X(isc_get_segment)             \
    X(isc_close_blob)              \
    X(isc_vax_integer)             \
    X(isc_portable_integer)        \
    X(fb_interpret)                \
    X(isc_sqlcode)                 \
    X(fb_shutdown)                 \
    X(fb_cancel_operation)         \
    X(isc_service_attach)          \
    X(isc_service_detach)          \
    X(isc_service_start)           \
    X(isc_service_query)

struct FbApi {
#define PREPARA_FB_MEMBER(name) decltype(&::name) name = nullptr;
    PREPARA_FB_ENTRY_POINTS(PREPARA_FB_MEMBER)
#undef PREPARA_FB_MEMBER
};

// The transaction existence block of isc_start_multiple, laid out as the client library reads
// it (ibase.h does not declare it).
struct FbTransactionBlock {
    isc_db_handle* database;
    int tpbLength;
    const char* tpb;
};
