#include "ChildProcess.h"

#include "Platform.h"

#include <windows.h>
// After windows.h, whose types it uses.
#include <psapi.h>

#include <QProcessEnvironment>
#include <vector>

namespace {

const wchar_t* wide(const QString& text) {
    return reinterpret_cast<const wchar_t*>(text.utf16());
}

qint64 nsOf(const FILETIME& time) {
    return ((qint64(time.dwHighDateTime) << 32) | time.dwLowDateTime) * 100;
}

// One argument as the C run-time's parser reads it back: quoted when it holds a blank or a
// quote, backslashes doubled only before a quote.
QString quoted(const QString& argument) {
    if (!argument.isEmpty() && !argument.contains(QLatin1Char(' ')) &&
        !argument.contains(QLatin1Char('\t')) && !argument.contains(QLatin1Char('"')))
        return argument;
    QString text = QStringLiteral("\"");
    int backslashes = 0;
    for (const QChar c : argument) {
        if (c == QLatin1Char('\\')) {
            ++backslashes;
            continue;
        }
        if (c == QLatin1Char('"'))
            text += QString(backslashes * 2 + 1, QLatin1Char('\\'));
        else
            text += QString(backslashes, QLatin1Char('\\'));
        backslashes = 0;
        text += c;
    }
    text += QString(backslashes * 2, QLatin1Char('\\'));
    return text + QLatin1Char('"');
}

QString commandLineOf(const Command& command) {
    QString line = quoted(command.program);
    for (const QString& argument : command.arguments) line += QLatin1Char(' ') + quoted(argument);
    return line;
}

// This process's environment with the extra entries over it, as CreateProcessW takes it:
// "NAME=value" texts, each ended by a zero, and one more zero.
std::vector<wchar_t> environmentWith(const QStringList& extraEnvironment) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString& extra : extraEnvironment)
        environment.insert(extra.section(QLatin1Char('='), 0, 0),
                           extra.section(QLatin1Char('='), 1));
    std::vector<wchar_t> block;
    for (const QString& entry : environment.toStringList()) {
        const std::wstring text = entry.toStdWString();
        block.insert(block.end(), text.begin(), text.end());
        block.push_back(L'\0');
    }
    block.push_back(L'\0');
    block.push_back(L'\0');
    return block;
}

// The handles of one run, closed however it ends.
class Handles {
public:
    ~Handles() {
        for (const HANDLE handle : handles_)
            if (handle && handle != INVALID_HANDLE_VALUE)
                CloseHandle(handle);
    }
    HANDLE add(HANDLE handle) {
        handles_.push_back(handle);
        return handle;
    }
    void closeNow(HANDLE handle) {
        for (HANDLE& held : handles_)
            if (held == handle) {
                CloseHandle(handle);
                held = nullptr;
            }
    }

private:
    std::vector<HANDLE> handles_;
};

HANDLE openFor(const QString& file, DWORD access, DWORD creation) {
    return CreateFileW(wide(file), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, creation,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

void setInherited(const HANDLE handles[3], bool inherited) {
    for (int i = 0; i < 3; ++i)
        SetHandleInformation(handles[i], HANDLE_FLAG_INHERIT, inherited ? HANDLE_FLAG_INHERIT : 0);
}

// Starts one process with the three handles as its standard ones; no other handle of this
// process is inheritable while it starts, so a pipe's end reaches only the process it is for
// (a reader would otherwise never see the pipe end). Null when it could not be started.
HANDLE spawn(const Command& command, std::vector<wchar_t>& environment, HANDLE in, HANDLE out,
             HANDLE err) {
    const HANDLE standard[3] = {in, out, err};
    setInherited(standard, true);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process{};
    std::wstring line = commandLineOf(command).toStdWString();
    const BOOL started =
        CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                       environment.data(), nullptr, &startup, &process);
    setInherited(standard, false);
    if (!started)
        return nullptr;
    CloseHandle(process.hThread);
    return process.hProcess;
}

// The peak working set of each process, asked again while they run: Wine answers for
// another process only while it lives.
void notePeaks(const std::vector<HANDLE>& processes, ChildResult& result) {
    for (const HANDLE process : processes) {
        PROCESS_MEMORY_COUNTERS counters{};
        counters.cb = sizeof counters;
        if (GetProcessMemoryInfo(process, &counters, sizeof counters))
            result.maxRssKb = qMax(result.maxRssKb, long(counters.PeakWorkingSetSize / 1024));
    }
}

}  // namespace

ChildResult runCommands(const QList<Command>& commands, const QString& stdoutFile,
                        const QString& stderrFile, const QStringList& extraEnvironment) {
    ChildResult result;
    std::vector<wchar_t> environment = environmentWith(extraEnvironment);
    Handles handles;
    const HANDLE in = handles.add(openFor(QStringLiteral("NUL"), GENERIC_READ, OPEN_EXISTING));
    const HANDLE out = handles.add(openFor(stdoutFile, GENERIC_WRITE, CREATE_ALWAYS));
    DeleteFileW(wide(stderrFile));
    // Both programs of a pipe write their messages through the one handle, at its end.
    const HANDLE err =
        handles.add(openFor(stderrFile, FILE_APPEND_DATA | SYNCHRONIZE, CREATE_ALWAYS));
    if (in == INVALID_HANDLE_VALUE || out == INVALID_HANDLE_VALUE || err == INVALID_HANDLE_VALUE)
        return result;

    const qint64 start = wallNs();
    std::vector<HANDLE> started;
    HANDLE nextIn = in;
    for (int i = 0; i < commands.size(); ++i) {
        const bool last = i + 1 == commands.size();
        HANDLE readEnd = nullptr, writeEnd = nullptr;
        // As cmd.exe makes the pipe between two programs: an anonymous pipe of the default size.
        if (!last && !CreatePipe(&readEnd, &writeEnd, nullptr, 0))
            break;
        if (!last) {
            handles.add(readEnd);
            handles.add(writeEnd);
        }
        const HANDLE process = spawn(commands[i], environment, nextIn, last ? out : writeEnd, err);
        if (!last)
            handles.closeNow(writeEnd);  // the reader sees the end once the writer is gone
        if (nextIn != in)
            handles.closeNow(nextIn);
        if (!process)
            break;
        started.push_back(handles.add(process));
        nextIn = readEnd;
    }
    int exitCode = started.size() == size_t(commands.size()) ? 0 : -1;
    while (!started.empty()) {
        notePeaks(started, result);
        const DWORD waited =
            WaitForMultipleObjects(DWORD(started.size()), started.data(), TRUE, 20);
        if (waited != WAIT_TIMEOUT)
            break;
    }
    for (const HANDLE process : started) {
        DWORD code = DWORD(-1);
        GetExitCodeProcess(process, &code);
        FILETIME created, ended, kernel, user;
        if (GetProcessTimes(process, &created, &ended, &kernel, &user))
            result.cpuMs += (nsOf(kernel) + nsOf(user)) / 1e6;
        // An exception's code (0xC0000005 ...) counts as a crash, as a signal does elsewhere.
        const int processCode = code >= 0x80000000u ? -1 : int(code);
        if (exitCode == 0)
            exitCode = processCode;
    }
    notePeaks(started, result);
    result.wallMs = (wallNs() - start) / 1e6;
    result.exitCode = exitCode;
    return result;
}
