#include "BackupPipe.h"

#include "Error.h"

#include <QRandomGenerator>

#include <windows.h>

#include <algorithm>
#include <vector>

// The backup opens its file with CreateFile(name, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, ...)
// (burp's MVOL_open, the same in Firebird 2.5 to 5.0) and writes it with WriteFile: given
// the name of a named pipe, it connects to the pipe as its client and writes the backup into
// it, as it writes a FIFO elsewhere. The embedded engine does so from inside this process,
// through the same client library the user installed.

namespace {

// What the backup writes in one piece is some tens of kilobytes; the restore takes at most
// 60000 bytes a question.
constexpr DWORD readSize = 1 << 16;
constexpr DWORD pipeBuffer = 1 << 20;

QString windowsText(DWORD error) {
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    QString message = length ? QString::fromWCharArray(text, int(length)).trimmed()
                             : QStringLiteral("erro %1 do Windows").arg(error);
    LocalFree(text);
    return message;
}

[[noreturn]] void fail(const QString& what, const QString& name, DWORD error) {
    throw systemError(Error::Kind::Pipe, what.arg(name, windowsText(error)), long(error));
}

// The user this process runs as, from its token: the pipe's owner and the one it lets in.
std::vector<char> tokenUser() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return {};
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<char> user(size);
    if (size == 0 || !GetTokenInformation(token, TokenUser, user.data(), size, &size))
        user.clear();
    CloseHandle(token);
    return user;
}

}  // namespace

// The pipe's handle, and the one overlapped operation (the wait for the writer, or a read)
// that may be under way on it, with the buffer that read fills.
struct BackupPipe::Overlapped {
    HANDLE pipe = INVALID_HANDLE_VALUE;
    OVERLAPPED operation{};
    bool pending = false;    // an operation is under way
    bool connected = false;  // a writer is on the pipe
    std::vector<char> buffer = std::vector<char>(readSize);
    QByteArray kept;  // read, but more than a call's limit
};

bool BackupPipe::available() {
    return true;
}

bool BackupPipe::availableToServers() {
    return false;
}

BackupPipe::BackupPipe(QString path) : overlapped_(std::make_unique<Overlapped>()) {
    // The pipe namespace is shared by every user of the machine: the name is unique to this
    // process and not to be guessed, and the pipe is this user's alone from its first moment
    // (a security descriptor of its own, not the default one, which lets everyone read).
    Q_UNUSED(path);
    QRandomGenerator* random = QRandomGenerator::system();
    path_ = QStringLiteral("\\\\.\\pipe\\PreparaBDCopia-%1-%2%3")
                .arg(GetCurrentProcessId())
                .arg(random->generate64(), 16, 16, QLatin1Char('0'))
                .arg(random->generate64(), 16, 16, QLatin1Char('0'));

    std::vector<char> user = tokenUser();
    if (user.empty())
        fail(QStringLiteral("Não foi possível criar o canal %1: %2"), path_, GetLastError());
    PSID sid = reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
    const DWORD aclSize = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(sid);
    std::vector<char> aclBytes(aclSize);
    PACL acl = reinterpret_cast<PACL>(aclBytes.data());
    SECURITY_DESCRIPTOR descriptor;
    if (!InitializeAcl(acl, aclSize, ACL_REVISION) ||
        !AddAccessAllowedAce(acl, ACL_REVISION, GENERIC_READ | GENERIC_WRITE, sid) ||
        !InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorOwner(&descriptor, sid, FALSE) ||
        !SetSecurityDescriptorDacl(&descriptor, TRUE, acl, FALSE) ||
        !SetSecurityDescriptorControl(&descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED)) {
        fail(QStringLiteral("Não foi possível criar o canal %1: %2"), path_, GetLastError());
    }
    SECURITY_ATTRIBUTES attributes{sizeof attributes, &descriptor, FALSE};

    // One instance, which must be the first of its name (else someone made it before us),
    // read by this end only, never from another machine. Overlapped, so that waiting for the
    // writer and for its data can be given up after a while.
    Overlapped& io = *overlapped_;
    io.pipe = CreateNamedPipeW(
        reinterpret_cast<const wchar_t*>(path_.utf16()),
        PIPE_ACCESS_INBOUND | FILE_FLAG_FIRST_PIPE_INSTANCE | FILE_FLAG_OVERLAPPED,
        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0,
        pipeBuffer, 0, &attributes);
    if (io.pipe == INVALID_HANDLE_VALUE)
        fail(QStringLiteral("Não foi possível criar o canal %1: %2"), path_, GetLastError());
    io.operation.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!io.operation.hEvent) {
        const DWORD error = GetLastError();
        CloseHandle(io.pipe);
        io.pipe = INVALID_HANDLE_VALUE;
        fail(QStringLiteral("Não foi possível abrir o canal %1: %2"), path_, error);
    }
    // Listening from now on, so the writer's CreateFile never finds the pipe busy or absent.
    if (!listen()) {
        const DWORD error = GetLastError();
        close();
        CloseHandle(io.operation.hEvent);
        fail(QStringLiteral("Não foi possível abrir o canal %1: %2"), path_, error);
    }
}

BackupPipe::~BackupPipe() {
    close();
    CloseHandle(overlapped_->operation.hEvent);
}

// Waits for a writer: connected at once, or the wait under way. False on failure.
bool BackupPipe::listen() {
    Overlapped& io = *overlapped_;
    for (;;) {
        ResetEvent(io.operation.hEvent);
        if (!ConnectNamedPipe(io.pipe, &io.operation)) {
            switch (GetLastError()) {
                case ERROR_PIPE_CONNECTED:
                case ERROR_NO_DATA:  // came and went already: the next read tells
                    break;
                case ERROR_IO_PENDING:
                    io.pending = true;
                    return true;
                default:
                    return false;
            }
        }
        io.connected = true;
        if (accept())
            return true;
    }
}

// Only this process's engine is meant to write the pipe: any other writer (one of this
// user's other programs, the only ones the pipe lets in) is sent away unread, and the pipe
// waits again. False when it was sent away.
bool BackupPipe::accept() {
    Overlapped& io = *overlapped_;
    ULONG client = 0;
    if (GetNamedPipeClientProcessId(io.pipe, &client) && client != GetCurrentProcessId()) {
        DisconnectNamedPipe(io.pipe);
        io.connected = false;
        return false;
    }
    return true;
}

void BackupPipe::close() {
    Overlapped& io = *overlapped_;
    if (io.pipe == INVALID_HANDLE_VALUE)
        return;
    // The buffer and the OVERLAPPED must outlive the operation: cancelled and waited for.
    if (io.pending) {
        CancelIoEx(io.pipe, &io.operation);
        DWORD count = 0;
        GetOverlappedResult(io.pipe, &io.operation, &count, TRUE);
        io.pending = false;
    }
    // A writer still on it gets ERROR_PIPE_NOT_CONNECTED / ERROR_NO_DATA from its next or
    // waiting WriteFile, and the backup stops with an I/O error.
    DisconnectNamedPipe(io.pipe);
    CloseHandle(io.pipe);
    io.pipe = INVALID_HANDLE_VALUE;
    io.connected = false;
    io.kept.clear();
}

bool BackupPipe::read(QByteArray& into, qsizetype limit, int waitMs) {
    Overlapped& io = *overlapped_;
    if (io.pipe == INVALID_HANDLE_VALUE)
        return false;
    if (limit <= 0)
        return true;
    if (!io.kept.isEmpty()) {
        const qsizetype count = std::min(limit, io.kept.size());
        into.append(io.kept.constData(), count);
        io.kept.remove(0, count);
        return true;
    }
    // What a finished operation gave: the writer's arrival, some data, or the writer's end.
    enum class Outcome { Nothing, Data, Ended };
    const auto finished = [&](BOOL done, DWORD count) {
        if (!done) {
            const DWORD error = GetLastError();
            if (error == ERROR_BROKEN_PIPE || error == ERROR_PIPE_NOT_CONNECTED)
                return Outcome::Ended;
            if (error != ERROR_MORE_DATA && error != ERROR_OPERATION_ABORTED)
                fail(QStringLiteral("Erro ao ler o canal %1: %2"), path_, error);
        }
        if (count == 0)
            return Outcome::Nothing;
        writerSeen_ = true;
        const qsizetype taken = std::min<qsizetype>(limit, count);
        into.append(io.buffer.data(), taken);
        io.kept.append(io.buffer.data() + taken, qsizetype(count) - taken);
        return Outcome::Data;
    };
    // The writer closed: the end, once it has written; a writer that went without writing
    // was none, and the pipe waits for the next.
    const auto ended = [&] {
        if (writerSeen_)
            return false;
        DisconnectNamedPipe(io.pipe);
        io.connected = false;
        if (!listen())
            fail(QStringLiteral("Erro ao ler o canal %1: %2"), path_, GetLastError());
        return true;
    };

    if (!io.connected) {
        if (WaitForSingleObject(io.operation.hEvent, DWORD(std::max(waitMs, 0))) != WAIT_OBJECT_0)
            return true;
        DWORD count = 0;
        io.pending = false;
        if (!GetOverlappedResult(io.pipe, &io.operation, &count, FALSE) &&
            GetLastError() != ERROR_PIPE_CONNECTED && GetLastError() != ERROR_NO_DATA) {
            fail(QStringLiteral("Erro ao ler o canal %1: %2"), path_, GetLastError());
        }
        io.connected = true;
        if (!accept()) {
            if (!listen())
                fail(QStringLiteral("Erro ao ler o canal %1: %2"), path_, GetLastError());
            return true;
        }
    }
    if (!io.pending) {
        const DWORD wanted = DWORD(std::min<qsizetype>(limit, readSize));
        ResetEvent(io.operation.hEvent);
        BOOL done = ReadFile(io.pipe, io.buffer.data(), wanted, nullptr, &io.operation);
        if (done || GetLastError() != ERROR_IO_PENDING) {
            // Finished at once: the count comes from the OVERLAPPED, as for a later end.
            DWORD count = 0;
            if (done)
                done = GetOverlappedResult(io.pipe, &io.operation, &count, FALSE);
            return finished(done, count) == Outcome::Ended ? ended() : true;
        }
        io.pending = true;
    }
    if (WaitForSingleObject(io.operation.hEvent, DWORD(std::max(waitMs, 0))) != WAIT_OBJECT_0)
        return true;
    DWORD count = 0;
    io.pending = false;
    const BOOL done = GetOverlappedResult(io.pipe, &io.operation, &count, FALSE);
    return finished(done, count) == Outcome::Ended ? ended() : true;
}
