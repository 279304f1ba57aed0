/*
 * Asks the services manager to back up or restore a database. Both functions put the action, file
 * names and options into a request block, and a temporary ServiceManager, gone once the statement
 * ends, runs it while calling the caller's callback.
 */
#include "BackupRestore.h"

#include "FbApi.h"
#include "ServiceManager.h"

void backupDatabase(const ClientLibrary& library, const ServiceLogin& login,
                    const QString& databaseFile, const QString& backupFile,
                    const std::function<void()>& waiting) {
    ServiceRequest request(isc_action_svc_backup);
    request.text(isc_spb_dbname, databaseFile)
        .text(isc_spb_bkp_file, backupFile)
        .number(isc_spb_options, isc_spb_bkp_no_garbage_collect);
    ServiceManager(library, login.serviceName, login.userName, login.password)
        .run(request.block(), waiting);
}

void restoreDatabase(const ClientLibrary& library, const ServiceLogin& login,
                     const QString& backupFile, const QString& databaseFile,
                     const std::function<void()>& waiting) {
    ServiceRequest request(isc_action_svc_restore);
    // The backup file is the source here. isc_spb_res_create makes the service refuse a database
    // file that already exists, not overwrite it.
    request.text(isc_spb_bkp_file, backupFile)
        .text(isc_spb_dbname, databaseFile)
        .number(isc_spb_options, isc_spb_res_create);
    ServiceManager(library, login.serviceName, login.userName, login.password)
        .run(request.block(), waiting);
}
