#pragma once

#include <functional>

class Error;

// Right after the last attachment to a database file ends, the engine of this process may
// still be shutting that database down, the file open and locked, for a moment; an attachment
// or a service that opens the file in that moment is refused with "Database already opened
// with engine instance, incompatible with current" (on Windows: the file "is being used by
// another process"), as if another program held it. The rewrite opens the file again and
// again, each time just after closing it, so the calls that open a file go through here:
// `call` is made again while that is what it fails with, for a few seconds
// (Patiences::fileReleasedByEngine); `waiting`, when given, hears once that it waits. A file
// that another program really holds still fails, only that much later.
void whileFileReleased(const std::function<void()>& call,
                       const std::function<void()>& waiting = {});

// Whether `error` is that refusal: the file is open in an engine.
bool heldByAnEngine(const Error& error);
