#include "ChildProcess.h"

#include "TimingView.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <QFile>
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

}  // namespace

ChildResult runChild(const QString& program, const QStringList& arguments,
                     const QString& stdoutFile, const QString& stderrFile,
                     const QStringList& extraEnvironment) {
    std::vector<QByteArray> argStore{program.toLocal8Bit()};
    for (const QString& argument : arguments) argStore.push_back(argument.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& argument : argStore) argv.push_back(argument.data());
    argv.push_back(nullptr);

    std::vector<QByteArray> envStore;
    for (char** entry = environ; *entry; ++entry) {
        const QString text = QString::fromLocal8Bit(*entry);
        bool overridden = false;
        for (const QString& extra : extraEnvironment)
            overridden = overridden || nameOf(extra) == nameOf(text);
        if (!overridden)
            envStore.emplace_back(*entry);
    }
    for (const QString& extra : extraEnvironment) envStore.push_back(extra.toLocal8Bit());
    std::vector<char*> envp;
    for (QByteArray& entry : envStore) envp.push_back(entry.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    const QByteArray out = stdoutFile.toLocal8Bit(), err = stderrFile.toLocal8Bit();
    posix_spawn_file_actions_addopen(&actions, 1, out.constData(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.constData(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);

    ChildResult result;
    const qint64 start = wallNs();
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return result;
    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0) {
        if (errno != EINTR)
            return result;
    }
    result.wallMs = (wallNs() - start) / 1e6;
    result.cpuMs = cpuMsOf(usage);
    result.maxRssKb = usage.ru_maxrss;
    if (WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    return result;
}

QString firstLines(const QString& file, int lines) {
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    QStringList taken;
    while (!in.atEnd() && taken.size() < lines)
        taken.append(QString::fromLocal8Bit(in.readLine()).trimmed());
    return taken.join(QStringLiteral(" / "));
}
