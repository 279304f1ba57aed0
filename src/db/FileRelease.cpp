#include "FileRelease.h"

#include "Error.h"

#include "Patience.h"

// The engine's refusal of a file an engine has open: its lock of the file is taken
// (isc_already_opened of iberror.h, which the installed headers don't always carry), or, on
// Windows, the file can't be opened while another handle has it (an I/O error with
// ERROR_SHARING_VIOLATION).
bool heldByAnEngine(const Error& error) {
    constexpr long alreadyOpened = 335545107;
    if (error.holds(alreadyOpened)) {
        return true;
    }
#ifdef Q_OS_WIN
    constexpr long ioError = 335544344, sharingViolation = 32;
    return error.holds(ioError) && error.holdsSystemError(sharingViolation);
#else
    return false;
#endif
}

void whileFileReleased(const std::function<void()>& call, const std::function<void()>& waiting) {
    retryWhile(Patiences::fileReleasedByEngine, call, heldByAnEngine, waiting);
}
