/*
 * Runs a list of commands as one pipeline, each one's stdout feeding the next one's stdin, and
 * measures the whole: wall time, summed CPU time and the largest peak memory. runCommands starts
 * the commands before it waits for the first, since a writer can block on a full pipe until its
 * reader runs. The descriptors it opens close on exec, so of these a child keeps only the copies
 * that spawn puts on 0, 1 and 2.
 */
#include "ChildProcess.h"

#include "Platform.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <vector>

extern char** environ;

namespace {

double cpuMsOf(const rusage& usage) {
    return usage.ru_utime.tv_sec * 1e3 + usage.ru_utime.tv_usec / 1e3 +
           usage.ru_stime.tv_sec * 1e3 + usage.ru_stime.tv_usec / 1e3;
}

QString nameOf(const QString& entry) {
    return entry.section(QLatin1Char('='), 0, 0);
}

// A NULL-terminated array of C strings over texts it keeps alive.
class CStrings {
public:
    // The pointers come from the member, not from the parameter: data() gives a shared QByteArray
    // a buffer of its own, and that buffer must live as long as the pointers.
    explicit CStrings(const QList<QByteArray>& texts) : texts_(texts) {
        for (QByteArray& text : texts_) pointers_.push_back(text.data());
        pointers_.push_back(nullptr);
    }
    char** data() { return pointers_.data(); }

private:
    QList<QByteArray> texts_;
    std::vector<char*> pointers_;
};

CStrings argumentsOf(const Command& command) {
    QList<QByteArray> texts{command.program.toLocal8Bit()};
    for (const QString& argument : command.arguments) texts.append(argument.toLocal8Bit());
    return CStrings(texts);
}

// An extra entry displaces the inherited one of the same name: with the extra A=2, an inherited
// A=1 is left out and A=2 comes at the end.
CStrings environmentWith(const QStringList& extraEnvironment) {
    QList<QByteArray> texts;
    for (char** entry = environ; *entry; ++entry) {
        const QString text = QString::fromLocal8Bit(*entry);
        bool overridden = false;
        for (const QString& extra : extraEnvironment)
            overridden = overridden || nameOf(extra) == nameOf(text);
        // The raw bytes go on, not the decoded text, so a value that does not survive the decoding
        // still reaches the child unchanged.
        if (!overridden)
            texts.append(*entry);
    }
    for (const QString& extra : extraEnvironment) texts.append(extra.toLocal8Bit());
    return CStrings(texts);
}

// Starts one process with the given descriptors as its stdin, stdout and stderr; -1 when it
// could not be started.
pid_t spawn(const Command& command, CStrings& environment, int in, int out, int err) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in, 0);
    posix_spawn_file_actions_adddup2(&actions, out, 1);
    posix_spawn_file_actions_adddup2(&actions, err, 2);
    CStrings argv = argumentsOf(command);
    pid_t pid = 0;
    // Searches the PATH for the program and returns an error number, 0 for success, instead of
    // setting errno.
    const int spawned =
        posix_spawnp(&pid, argv.data()[0], &actions, nullptr, argv.data(), environment.data());
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? pid : -1;
}

// Waits for the process and adds what it cost; returns its exit code, -1 when a signal
// ended it.
int reap(pid_t pid, ChildResult& result) {
    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0) {
        if (errno != EINTR)
            return -1;
    }
    result.cpuMs += cpuMsOf(usage);
    // The largest peak, not the sum: two processes of 300 and 500 leave 500.
    result.maxRssKb = qMax(result.maxRssKb, long(usage.ru_maxrss));
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int openFor(const QString& file, int flags) {
    return ::open(file.toLocal8Bit().constData(), flags | O_CLOEXEC, 0644);
}

// The descriptors of one run, closed however it ends.
class Descriptors {
public:
    ~Descriptors() {
        for (const int fd : fds_)
            if (fd >= 0)
                ::close(fd);
    }
    int add(int fd) {
        fds_.push_back(fd);
        return fd;
    }
    void closeNow(int fd) {
        for (int& held : fds_)
            if (held == fd) {
                ::close(fd);
                // Keeps the destructor from closing the number again, when it may already stand
                // for another file.
                held = -1;
            }
    }

private:
    std::vector<int> fds_;
};

}  // namespace

ChildResult runCommands(const QList<Command>& commands, const QString& stdoutFile,
                        const QString& stderrFile, const QStringList& extraEnvironment) {
    ChildResult result;
    CStrings environment = environmentWith(extraEnvironment);
    Descriptors fds;
    const int in = fds.add(openFor(QStringLiteral("/dev/null"), O_RDONLY));
    const int out = fds.add(openFor(stdoutFile, O_WRONLY | O_CREAT | O_TRUNC));
    const int err = fds.add(openFor(stderrFile, O_WRONLY | O_CREAT | O_TRUNC | O_APPEND));
    if (in < 0 || out < 0 || err < 0)
        return result;

    const qint64 start = wallNs();
    std::vector<pid_t> started;
    int nextIn = in;
    for (int i = 0; i < commands.size(); ++i) {
        int pipeEnds[2] = {-1, -1};
        const bool last = i + 1 == commands.size();
        if (!last && pipe2(pipeEnds, O_CLOEXEC) != 0)
            break;
        if (!last) {
            fds.add(pipeEnds[0]);
            fds.add(pipeEnds[1]);
        }
        const pid_t pid = spawn(commands[i], environment, nextIn, last ? out : pipeEnds[1], err);
        if (!last)
            fds.closeNow(pipeEnds[1]);  // the reader sees the end once the writer is gone
        // The child holds its own copy. With the parent's read end still open, a writer whose
        // reader has ended would block on a full pipe instead of failing.
        if (nextIn != in)
            fds.closeNow(nextIn);
        if (pid < 0)
            break;
        started.push_back(pid);
        nextIn = pipeEnds[0];
    }
    // Stays -1 when a command was not started; otherwise the first code other than 0 wins, so 0,
    // 3, 1 give 3. Those that did start are reaped either way.
    int exitCode = started.size() == size_t(commands.size()) ? 0 : -1;
    for (const pid_t pid : started) {
        const int code = reap(pid, result);
        if (exitCode == 0)
            exitCode = code;
    }
    result.wallMs = (wallNs() - start) / 1e6;
    result.exitCode = exitCode;
    return result;
}
