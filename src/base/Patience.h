#pragma once

#include <functional>

class Error;

// How long the tool waits for something that should pass or come, and how often it looks
// again. Every wait of the tool is one of the policies below, kept together so that their
// limits can be weighed against each other; each is named for what it waits on.
struct Patience {
    int limitMs = 0;      // the longest wait; 0: one try only
    int pauseMs = 0;      // between two tries
    int maxAttempts = 0;  // tries in all, whatever the time; 0: no such limit
};

namespace Patiences {
// The engine of this process still holds a database file for a moment after its last
// attachment ends ("Database already opened with engine instance"); a file another program
// really holds fails that much later.
inline constexpr Patience fileReleasedByEngine{5000, 20};
// A backup or restore abandoned half-way still holds what it had: the one attachment a
// single-user shutdown lets in, and (on Windows) the new file, which can't be removed meanwhile.
inline constexpr Patience abandonedCopyReleased{15000, 100};
// The restore meets an engine still holding the new file it closes and opens again at its
// end: the copy is made again from the backup, a few times at most.
inline constexpr Patience newFileReleasedByRestore{0, 0, 3};
// The data of a backup under way, and the end of its pipe once it has ended (a writer of
// someone else's still holding the pipe would otherwise stall the copy as long as it does).
inline constexpr int backupStallMs = 120000;
inline constexpr int backupDrainMs = 10000;
// A cancelled statement that goes on (a cancel used up inside a trigger's EXECUTE
// STATEMENT) is cancelled again this often until it ends.
inline constexpr int cancelAgainMs = 500;
// A run's clean-up when its owner goes (the program's end from outside): it puts the file's
// settings back through the services; should that hang, the journal beside the file lets the
// next run do it.
inline constexpr int runCleanUpMs = 120000;
// The end of the original values' reader: its snapshot's commit and its detach, which take a
// moment; a server that leaves them unanswered (an attachment killed under the client) has the
// connection closed from the client's side after this long.
inline constexpr int readerReleasedMs = 30000;
}  // namespace Patiences

// Makes `call` again while it fails with a refusal that `lasts` says will pass, until it
// succeeds, the patience runs out (its last failure is thrown) or it fails otherwise (thrown
// at once). `waiting`, when given, is told once, before the first pause: what the operator
// should read while the tool waits.
void retryWhile(const Patience& patience, const std::function<void()>& call,
                const std::function<bool(const Error&)>& lasts,
                const std::function<void()>& waiting = {});

// Asks `done` again until it holds or the patience runs out; its last answer.
bool retryUntil(const Patience& patience, const std::function<bool()>& done);
