// The settings file and the database paths, without a window.
#include "DatabasePaths.h"
#include "Errors.h"
#include "Isolation.h"
#include "Settings.h"
#include "SettingsHome.h"

#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTest>
#include <functional>

#ifndef Q_OS_WIN
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// Only the getter for the asked key is called, because the reset getters throw when their key is
// absent and many rows write a [Database] section alone. A key that matches none of the three
// comparisons falls through to the PDV password, so a misspelt key in a row is compared with the
// wrong value instead of being reported.
QString valueOf(const Settings& settings, const QString& key) {
    if (key == QLatin1String("Database/UserName"))
        return settings.userName();
    if (key == QLatin1String("Database/Password"))
        return settings.databasePassword();
    if (key == QLatin1String("Reset/UserPassword"))
        return settings.userResetPassword();
    return settings.pdvResetPassword();
}

// Writes each 16-bit unit as two bytes and adds no byte order mark; callers put FF FE or FE FF in
// front themselves. É is U+00C9, so it becomes 00 C9 big-endian and C9 00 little-endian. A plain
// ASCII letter always yields one null byte, which the row without a mark in refused_data() depends
// on.
QByteArray utf16(const QString& text, bool bigEndian) {
    QByteArray bytes;
    for (const QChar c : text) {
        const char high = char(c.unicode() >> 8), low = char(c.unicode() & 0xFF);
        // The count-and-character constructor keeps a zero byte; building from a C string would
        // stop at it and lose half of every ASCII character.
        bytes += bigEndian ? QByteArray(1, high) + low : QByteArray(1, low) + high;
    }
    return bytes;
}

// É is there because its bytes differ in each encoding under test: with ASCII alone, a file
// decoded as the wrong 8-bit encoding would still compare equal.
const QString notepadText = QStringLiteral(
    "[Database]\r\nUserName=JOSÉ\r\n[Reset]\r\nUserPassword=ABC\r\nPdvPassword=123\r\n");

// Mode 0600, kept as an int for the int test column and turned back into QFile::Permissions by the
// test. Rows about a file's content use it so that they are never refused for their permissions
// instead.
const int privateFile = int(QFile::ReadOwner | QFile::WriteOwner);

// What the settings file's path holds in a case of whatIsThere().
enum class There { Nothing, NoFolder, KeyMissing, Folder, Pipe, Unreadable, FolderShut };

// The message of the settings error that reading the reset passwords gives, from the
// constructor or the getter; empty when there was none.
QString refusalOf(const std::function<QString(const Settings&)>& read) {
    // The object is built inside the try, as some refusals come from the constructor and others
    // from the getter. The value read is dropped: only the throw matters. An Error of another kind
    // also gives an empty string, which then fails the caller's check on how the message begins.
    try {
        const Settings settings;
        read(settings);
    } catch (const Error& error) {
        return error.kind() == Error::Kind::Settings ? error.message() : QString();
    }
    return QString();
}

#ifndef Q_OS_WIN
// Root reads whatever it likes: a refusal needs an ordinary user. The saved user stays root,
// so the test takes its own identity back after the look.
class AsOrdinaryUser {
public:
    // For a process that is not root nothing is changed, and the destructor then has nothing to
    // undo. Only user ids are switched: the process keeps its groups, so a case that must be
    // refused has to withhold the group's permissions too.
    AsOrdinaryUser() {
        if (geteuid() != 0)
            return;
        const passwd* nobody = getpwnam("nobody");
        // The third argument leaves 0 as the saved user id. An unprivileged process may set its
        // ids only to ones it already holds, so without that 0 the destructor could not become
        // root again. If "nobody" is unknown or the call fails, switched_ stays false.
        switched_ = nobody && setresuid(nobody->pw_uid, nobody->pw_uid, 0) == 0;
    }
    ~AsOrdinaryUser() {
        // Ending the process is deliberate: a destructor can't fail the test, and the tests that
        // follow would otherwise run under the wrong user.
        if (switched_ && setresuid(0, 0, 0) != 0)
            qFatal("could not become root again");
    }
    // With a copy, the first of the two to be destroyed would bring root back while the other
    // still stood for an ordinary user.
    AsOrdinaryUser(const AsOrdinaryUser&) = delete;
    AsOrdinaryUser& operator=(const AsOrdinaryUser&) = delete;
    // False only for a root process that could not switch; one that started as an ordinary user is
    // ready without any switch.
    bool ready() const { return switched_ || geteuid() != 0; }

private:
    bool switched_ = false;
};
#endif

}  // namespace

class TestSettings : public QObject {
    Q_OBJECT

private slots:
    void location() {
        SettingsHome home;
        QCOMPARE(Settings().fileName(), home.file());
        // Where the program looks (only the name: nothing is read there).
        const QString real = Settings::defaultFileName();
#ifdef Q_OS_WIN
        // Both sides are lower-cased because Windows paths don't depend on case, so a difference
        // in case alone is no failure.
        QCOMPARE(real.toLower(), (qEnvironmentVariable("APPDATA") +
                                  QStringLiteral("\\Quintalvora\\PreparaBDCopia.ini"))
                                     .toLower());
#else
        // XDG_CONFIG_HOME has to be set when this runs: an unset variable reads as empty, and the
        // expected path would then start at the root folder.
        QCOMPARE(real, qEnvironmentVariable("XDG_CONFIG_HOME") +
                           QStringLiteral("/Quintalvora/PreparaBDCopia.ini"));
#endif
    }

    // A missing file is no error for the constructor or for the two database values, which have
    // defaults. The reset passwords have none, so their getters throw.
    void defaultsWithoutFile() {
        SettingsHome home;
        {
            // The inner block destroys the object before the file is looked for, so a write made
            // on destruction, as QSettings can do, would be caught as well.
            const Settings settings;
            QCOMPARE(settings.userName(), QStringLiteral("SYSDBA"));
            QCOMPARE(settings.databasePassword(), QString());
            PREPARA_VERIFY_THROWS(Error::Kind::Settings, settings.userResetPassword());
            PREPARA_VERIFY_THROWS(Error::Kind::Settings, settings.pdvResetPassword());
        }
        QVERIFY(!QFileInfo::exists(home.file()));  // read, never written
    }

    void values() {
        SettingsHome home;
        // Two values that a typed or list-aware reader would change: QSettings would split a,b
        // into a list at the comma, and 007 read as a number would lose its zeros.
        const QByteArray ini =
            "[Database]\nUserName=OPERADOR\nPassword=a,b\n[Reset]\nUserPassword=XYZ\n"
            "PdvPassword=007\n";
        home.write(ini);
        // The bytes alone would not show a file rewritten with the same content, so its
        // modification time is compared too.
        const QDateTime written = QFileInfo(home.file()).lastModified();
        {
            const Settings settings;
            QCOMPARE(settings.userName(), QStringLiteral("OPERADOR"));
            QCOMPARE(settings.databasePassword(), QStringLiteral("a,b"));
            QCOMPARE(settings.userResetPassword(), QStringLiteral("XYZ"));
            QCOMPARE(settings.pdvResetPassword(), QStringLiteral("007"));
        }
        QFile file(home.file());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), ini);
        QCOMPARE(QFileInfo(home.file()).lastModified(), written);
    }

    // The file read as its author meant it: encodings Notepad writes, names in any case,
    // quoted values taken literally.
    void readAsMeant_data() {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        const QString user = QStringLiteral("Database/UserName");
        const QString password = QStringLiteral("Database/Password");
        const QString reset = QStringLiteral("Reset/UserPassword");
        // C9 is É in Windows-1252. In UTF-8 it would open a two-byte sequence, and the line break
        // after it can't continue one, so the file is not valid UTF-8 and has to be read the other
        // way.
        QTest::newRow("Windows-1252")
            << QByteArray("[Database]\nUserName=JOS\xC9\n") << user << QStringLiteral("JOSÉ");
        QTest::newRow("UTF-8 without mark")
            << notepadText.toUtf8() << user << QStringLiteral("JOSÉ");
        QTest::newRow("UTF-8 with mark")
            << "\xEF\xBB\xBF" + notepadText.toUtf8() << user << QStringLiteral("JOSÉ");
        QTest::newRow("UTF-16 little-endian with mark")
            << "\xFF\xFE" + utf16(notepadText, false) << user << QStringLiteral("JOSÉ");
        QTest::newRow("UTF-16 big-endian with mark")
            << "\xFE\xFF" + utf16(notepadText, true) << user << QStringLiteral("JOSÉ");
        // Asks for a key from a later section, to show that the decoding holds beyond the first
        // lines.
        QTest::newRow("UTF-16, the rest of the file")
            << "\xFF\xFE" + utf16(notepadText, false) << reset << QStringLiteral("ABC");
        QTest::newRow("lower-case section and key") << QByteArray("[database]\npassword=segredo\n")
                                                    << password << QStringLiteral("segredo");
        QTest::newRow("upper-case section and key")
            << QByteArray("[RESET]\nUSERPASSWORD=XYZ\n") << reset << QStringLiteral("XYZ");
        QTest::newRow("blanks around names and value")
            << QByteArray("[ Database ]\n  UserName =  OPERADOR \t\n") << user
            << QStringLiteral("OPERADOR");
        QTest::newRow("quoted ; = #") << QByteArray("[Database]\nPassword=\"a;b=c#d\"\n")
                                      << password << QStringLiteral("a;b=c#d");
        QTest::newRow("quoted backslash") << QByteArray("[Database]\nPassword=\"ab\\cd\\\"\n")
                                          << password << QStringLiteral("ab\\cd\\");
        // QSettings writes its serialised values with this prefix; inside quotes it has to stay
        // plain text.
        QTest::newRow("quoted @") << QByteArray("[Database]\nPassword=\"@Variant(abc)\"\n")
                                  << password << QStringLiteral("@Variant(abc)");
        // The file holds "a""b""": within the outer quotes each doubled quote stands for one,
        // which leaves a"b".
        QTest::newRow("doubled quote inside") << QByteArray("[Database]\nPassword=\"a\"\"b\"\"\"\n")
                                              << password << QStringLiteral("a\"b\"");
        QTest::newRow("quoted blanks kept") << QByteArray("[Database]\nPassword=\"  a b \"\n")
                                            << password << QStringLiteral("  a b ");
        QTest::newRow("comment after the quotes")
            << QByteArray("[Database]\nPassword=\"x;y\"   ; the server's\n") << password
            << QStringLiteral("x;y");
        // An empty user name counts as absent and gets the default, instead of being passed on as
        // empty.
        QTest::newRow("empty quotes")
            << QByteArray("[Database]\nUserName=\"\"\n") << user << QStringLiteral("SYSDBA");
        // Only the first equals sign separates name from value, and the comma does not make a
        // list, so neither needs quotes.
        QTest::newRow("comma and equals unquoted")
            << QByteArray("[Database]\nPassword=a,b=c\n") << password << QStringLiteral("a,b=c");
        QTest::newRow("comments, blank lines, CR LF")
            << QByteArray("; x\r\n# y\r\n\r\n[Database]\r\nUserName=A\r\n") << user
            << QStringLiteral("A");
        QTest::newRow("other sections and keys left alone")
            << QByteArray("[Outra]\nPassword=a;b\\c\nX=@y\n[Database]\nSenha=1;2\nUserName=A\n")
            << password << QString();
        // Ignored and not refused: the line is a well-formed setting but belongs to no section, so
        // the database password stays empty.
        QTest::newRow("key outside any section")
            << QByteArray("Password=segredo\n") << password << QString();
    }
    void readAsMeant() {
        QFETCH(QByteArray, ini);
        QFETCH(QString, key);
        QFETCH(QString, value);
        SettingsHome home;
        home.write(ini);
        QCOMPARE(valueOf(Settings(), key), value);
    }

    // What INI syntax would cut or change, or what can't be read as meant, is refused with
    // a message naming the file (and the key) and saying what to do; never with the value.
    void refused_data() {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<int>("permissions");
        QTest::addColumn<QStringList>("named");
        // What a refusal that quoting would cure has to contain: the key, the advice to use double
        // quotes, a fixed example line and how to write a quote inside the value. The example is
        // constant, so it gives nothing of the user's value away.
        const QStringList quote = {
            QStringLiteral("Database/Password"), QStringLiteral("entre aspas duplas"),
            QStringLiteral("Password=\"a;b\\c\""), QStringLiteral("escreve dobrada: \"\"")};
        // Read as a comment, the part from the semicolon on would vanish and leave segredo, a
        // wrong password that would only show up later as a failed login.
        QTest::newRow("unquoted ; after text")
            << QByteArray("[Database]\nPassword=segredo;b=c#d\n") << privateFile
            << quote + QStringList{QStringLiteral("ponto e vírgula (;)")};
        QTest::newRow("unquoted #") << QByteArray("[Database]\nPassword=segredo#1\n") << privateFile
                                    << quote + QStringList{QStringLiteral("#")};
        QTest::newRow("backslash")
            << QByteArray("[Database]\nPassword=segredo\\cd\n") << privateFile
            << quote + QStringList{QStringLiteral("barra invertida")};
        QTest::newRow("leading @")
            << QByteArray("[Database]\nPassword=@Variant(segredo)\n") << privateFile
            << quote + QStringList{QStringLiteral("começa com @")};
        QTest::newRow("quote inside")
            << QByteArray("[Database]\nPassword=segr\"edo\n") << privateFile
            << quote + QStringList{QStringLiteral("aspa dupla")};
        QTest::newRow("quote not closed")
            << QByteArray("[Database]\nPassword=\"segredo\n") << privateFile
            << quote + QStringList{QStringLiteral("falta a aspa")};
        QTest::newRow("text after the quotes")
            << QByteArray("[Database]\nPassword=\"segredo\"x\n") << privateFile
            << quote + QStringList{QStringLiteral("texto depois da aspa")};
        // Section and key names ignore case, so both lines set the same key. Neither the first nor
        // the last wins; the file is refused.
        QTest::newRow("a key twice, in two cases")
            << QByteArray("[Database]\nPassword=segredo\n[DATABASE]\npassword=segredo2\n")
            << privateFile
            << QStringList{QStringLiteral("Database/Password"), QStringLiteral("mais de uma vez")};
        QTest::newRow("a line that is no setting")
            << QByteArray("[Database]\nPassword segredo\n") << privateFile
            << QStringList{QStringLiteral("linha 2"), QStringLiteral("Chave=Valor")};
        // The same C9 byte is accepted as Windows-1252 in a file without a mark. Once the UTF-8
        // mark is present there is no falling back to the other encoding.
        QTest::newRow("UTF-8 mark, not UTF-8")
            << QByteArray("\xEF\xBB\xBF[Database]\nUserName=JOS\xC9\n") << privateFile
            << QStringList{QStringLiteral("marca de UTF-8"), QStringLiteral("salve-o")};
        QTest::newRow("UTF-16 without its mark")
            << utf16(notepadText, false) << privateFile
            << QStringList{QStringLiteral("bytes nulos"), QStringLiteral("UTF-8")};
        // Byte 81 has no character in Windows-1252, and in UTF-8 it can't stand without a lead
        // byte, so neither reading works.
        QTest::newRow("neither UTF-8 nor Windows-1252")
            << QByteArray("[Database]\nUserName=A\x81\n") << privateFile
            << QStringList{QStringLiteral("Windows-1252")};
    }
    void refused() {
        QFETCH(QByteArray, ini);
        QFETCH(int, permissions);
        QFETCH(QStringList, named);
        SettingsHome home;
        home.write(ini, QFile::Permissions(permissions));
        try {
            const Settings settings;
            // The getter runs while the failure text is being built, before QFAIL takes effect. A
            // refusal may therefore come from the constructor or from databasePassword(), and both
            // end in the catch below.
            QFAIL(qPrintable(
                QStringLiteral("accepted, password \"%1\"").arg(settings.databasePassword())));
        } catch (const Error& error) {
            QCOMPARE(error.kind(), Error::Kind::Settings);
            const QString message = error.message();
            QVERIFY2(message.contains(home.file()), qPrintable(message));
            for (const QString& part : named) QVERIFY2(message.contains(part), qPrintable(message));
            // The word segredo marks the secret in the password rows, so finding it in a message
            // means that the value was shown to the user.
            QVERIFY2(!message.contains(QStringLiteral("segredo")), qPrintable(message));
        }
    }

    // A file others may change is refused whatever it holds; one they may read, when it holds
    // the password. Windows leaves access to the folder's ACL (the profile is the user's own),
    // so there the same files are read.
    void permissions_data() {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<int>("permissions");
        QTest::addColumn<QString>("refusal");  // empty: accepted
        // Works only while valid() ends with a line break and sets no Database/Password of its
        // own, since a key given twice is refused for that reason instead.
        const QByteArray withPassword = SettingsHome::valid() + "[Database]\nPassword=segredo\n";
        const int owner = privateFile;
        QTest::newRow("private, password") << withPassword << owner << QString();
        // Mode 0622 gives others no right to read, so this refusal can only come from the right to
        // write, even though the file holds a password.
        QTest::newRow("others may write (0622)")
            << withPassword << (owner | int(QFile::WriteGroup | QFile::WriteOther))
            << QStringLiteral("pode ser alterado por outros usuários");
        QTest::newRow("group may write, no password")
            << SettingsHome::valid() << (owner | int(QFile::ReadGroup | QFile::WriteGroup))
            << QStringLiteral("pode ser alterado por outros usuários");
        QTest::newRow("group may read, password")
            << withPassword << (owner | int(QFile::ReadGroup))
            << QStringLiteral("guarda a senha do banco de dados e pode ser lido");
        QTest::newRow("others may read, password")
            << withPassword << (owner | int(QFile::ReadOther))
            << QStringLiteral("guarda a senha do banco de dados e pode ser lido");
        // Mode 0644 is fine when there is no password: the right to read matters only with a
        // secret in the file.
        QTest::newRow("others may read, no password")
            << SettingsHome::valid() << (owner | int(QFile::ReadGroup | QFile::ReadOther))
            << QString();
    }
    void permissions() {
        QFETCH(QByteArray, ini);
        QFETCH(int, permissions);
        QFETCH(QString, refusal);
#ifdef Q_OS_WIN
        // An empty refusal means accepted, so on Windows every row has to load and give its reset
        // password.
        refusal.clear();
#endif
        SettingsHome home;
        home.write(ini, QFile::Permissions(permissions));
        try {
            const Settings settings;
            // Reached only if the constructor let the file through. The getter comes after it, so
            // a file with the wrong permissions has to be refused at construction, before any
            // value is asked for.
            QVERIFY2(refusal.isEmpty(), "accepted");
            QCOMPARE(settings.userResetPassword(), QStringLiteral("ABC"));
        } catch (const Error& error) {
            QCOMPARE(error.kind(), Error::Kind::Settings);
            const QString message = error.message();
            QVERIFY2(!refusal.isEmpty(), qPrintable(message));
            QVERIFY2(message.contains(refusal), qPrintable(message));
            QVERIFY2(message.contains(QStringLiteral("chmod 600 ") + home.file()),
                     qPrintable(message));
            QVERIFY(!message.contains(QStringLiteral("segredo")));
        }
    }

    // A password in a file others can read is refused, naming the file and the fix; the
    // same file without a password is fine.
    void passwordFilePermissions() {
        SettingsHome home;
        const auto readable = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup;
        home.write("[Database]\nPassword=segredo\n", readable);
#ifdef Q_OS_WIN
        // File modes mean nothing there: the profile folder's ACL keeps it the user's own.
        QCOMPARE(Settings().databasePassword(), QStringLiteral("segredo"));
        return;
#endif
        try {
            Settings().databasePassword();
            QFAIL("a readable password was used");
        } catch (const Error& error) {
            QCOMPARE(error.kind(), Error::Kind::Settings);
            const QString message = error.message();
            QVERIFY(message.contains(QStringLiteral("chmod 600 ") + home.file()));
            QVERIFY(!message.contains(QStringLiteral("segredo")));
        }
        // The mode is still 0640 and only the password line is gone, which shows that the refusal
        // above came from the two together.
        home.write("[Database]\nUserName=SYSDBA\n", readable);
        QCOMPARE(Settings().databasePassword(), QString());
    }

    // What stands at the settings path is told in Portuguese, with what to do: nothing there
    // (no file, no folder) says where the file goes and what it holds; a folder, a pipe, a
    // file or folder this user may not read say so, never in the system's words (which come
    // in English). A file without the key keeps the key's own message.
    void whatIsThere_data() {
        // The expected start keeps %1 open because the file's path is known only once the test has
        // made its SettingsHome; the test fills it in.
        QTest::addColumn<int>("there");
        QTest::addColumn<QString>("begins");  // %1: the file
        QTest::addColumn<QStringList>("named");
        const QString aboutFile = QStringLiteral("O arquivo de configurações %1 ");
        const QStringList missing = {QStringLiteral("não existe"),
                                     QStringLiteral("[Reset]\nUserPassword=ABC\nPdvPassword=123\n"),
                                     QStringLiteral("três letras maiúsculas de A a Z"),
                                     QStringLiteral("três dígitos de 0 a 9"),
                                     QStringLiteral("[Database]"),
                                     QStringLiteral("UserName"),
                                     QStringLiteral("SYSDBA quando ausente"),
                                     QStringLiteral("Password")};
        QTest::newRow("no file") << int(There::Nothing) << aboutFile << missing;
        // The same texts as for a missing file: the user has to be told where the file goes in
        // both cases.
        QTest::newRow("no folder either") << int(There::NoFolder) << aboutFile << missing;
        QTest::newRow("a file without the key")
            << int(There::KeyMissing)
            << QStringLiteral(
                   "Configuração Reset/UserPassword ausente ou inválida no arquivo %1: "
                   "informe três letras maiúsculas de A a Z")
            << QStringList();
        QTest::newRow("a folder") << int(There::Folder) << aboutFile
                                  << QStringList{QStringLiteral("não pode ser lido: nesse "
                                                                "caminho há uma pasta, não um "
                                                                "arquivo")};
#ifndef Q_OS_WIN
        QTest::newRow("a pipe") << int(There::Pipe) << aboutFile
                                << QStringList{QStringLiteral("não é um arquivo comum")};
        QTest::newRow("may not read the file")
            << int(There::Unreadable) << aboutFile
            << QStringList{QStringLiteral("não tem permissão de leitura nele")};
        QTest::newRow("may not enter its folder")
            << int(There::FolderShut) << aboutFile
            << QStringList{QStringLiteral("não tem permissão para entrar em uma das pastas")};
#endif
    }
    void whatIsThere() {
        QFETCH(int, there);
        QFETCH(QString, begins);
        QFETCH(QStringList, named);
        const There what = There(there);
        SettingsHome home;
        const QString folder = QFileInfo(home.file()).absolutePath();
        // As a home folder is: others may enter and read, so that the ordinary user below
        // meets only the refusal each case sets up.
        const auto open = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                          QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
        const auto readable =
            QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
        QVERIFY(QFile::setPermissions(home.folder(), open));
        QVERIFY(QFile::setPermissions(folder, open));
        // Locals are destroyed in reverse order, so this runs before home goes and the folder can
        // be entered again by then. It also covers the early returns of failed checks. The result
        // is ignored because in the NoFolder case there is nothing left to reopen.
        const auto reopen = qScopeGuard([&] { QFile::setPermissions(folder, open); });
        switch (what) {
            case There::Nothing:
                break;
            case There::NoFolder:
                QVERIFY(QDir(folder).removeRecursively());
                break;
            case There::KeyMissing:
                // Only the PDV password is present, so the file itself is fine and asking for the
                // user password gives the message about that key.
                home.write("[Reset]\nPdvPassword=123\n", readable);
                break;
            case There::Folder:
                QVERIFY(QDir().mkpath(home.file()));
                break;
            case There::Pipe:
#ifndef Q_OS_WIN
                QCOMPARE(mkfifo(QFile::encodeName(home.file()).constData(), 0644), 0);
#endif
                break;
            case There::Unreadable:
                // Mode 0200 denies reading to the owner as well, which is needed when the tests
                // already run as an ordinary user who owns the file.
                home.write(SettingsHome::valid(), QFile::WriteOwner);
                break;
            case There::FolderShut:
                home.write(SettingsHome::valid(), readable);
                // Without the execute bit a folder can't be entered, so the file in it can't be
                // reached although its own mode allows reading. The file has to be written first,
                // while the folder is still open.
                QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner));
                break;
        }

        // Declared outside the block so that the texts outlive the switch of user: the reading is
        // done as the ordinary user, the checks after the old identity is back.
        QString message, english;
        {
#ifndef Q_OS_WIN
            const AsOrdinaryUser user;
            if (!user.ready())
                QSKIP("no ordinary user to read the file as");
#endif
            message = refusalOf([](const Settings& s) { return s.userResetPassword(); });
            // With no file at all, either reset password must lead to the same message, about the
            // file and not about the key that happened to be asked for first.
            if (what == There::Nothing || what == There::NoFolder)
                QCOMPARE(refusalOf([](const Settings& s) { return s.pdvResetPassword(); }),
                         message);
            // What the system says of the same path; a pipe is not opened, as the open would
            // wait for a writer.
            QFile file(home.file());
            // Stays empty for the pipe and for a file that opens normally, and the last check of
            // this test then has nothing to compare.
            if (what != There::Pipe && !file.open(QIODevice::ReadOnly))
                english = file.errorString();
        }
        QVERIFY2(message.startsWith(begins.arg(home.file())), qPrintable(message));
        for (const QString& part : named) QVERIFY2(message.contains(part), qPrintable(message));
        // A missing file calls for naming the folder where it goes. In the other cases something
        // does stand at the path, and it must not be reported as missing: looking up a file inside
        // a shut folder fails too, so the two are easily confused.
        if (what == There::Nothing || what == There::NoFolder)
            QVERIFY2(message.contains(QDir::toNativeSeparators(folder)), qPrintable(message));
        else
            QVERIFY2(!message.contains(QStringLiteral("não existe")), qPrintable(message));
        QVERIFY2(english.isEmpty() || !message.contains(english), qPrintable(message));
    }

    // Only the tool's own file counts: the organisation-wide file beside it (which QSettings
    // would also read) is never looked at, so a password there escapes no check.
    void onlyItsOwnFile() {
        SettingsHome home;
        const QString organisationFile =
            QDir(home.folder()).filePath(QStringLiteral("Quintalvora.ini"));
        QFile out(organisationFile);
        QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write("[Database]\nPassword=segredo\nUserName=OUTRO\n[Reset]\nUserPassword=ABC\n");
        out.close();
        // Mode 0644 with a password would be refused in the tool's own file, so the defaults below
        // show that this one was neither read nor checked.
        QVERIFY(QFile::setPermissions(organisationFile, QFile::ReadOwner | QFile::WriteOwner |
                                                            QFile::ReadGroup | QFile::ReadOther));
        const Settings settings;
        QCOMPARE(settings.databasePassword(), QString());
        QCOMPARE(settings.userName(), QStringLiteral("SYSDBA"));
        PREPARA_VERIFY_THROWS(Error::Kind::Settings, settings.userResetPassword());
        QVERIFY(QFile::remove(organisationFile));
    }

    // The program's own paths, without the tests' override: on Windows always the fixed ones.
    void paths_data() {
        QTest::addColumn<QByteArray>("folder");  // "-": unset
        QTest::addColumn<DatabaseKind>("kind");
        QTest::addColumn<QString>("path");  // elsewhere than on Windows
        QTest::newRow("fixed ZOLMAR")
            << QByteArray("-") << DatabaseKind::Zolmar
            << QStringLiteral("C:\\ZENK\\PREPARA_BD_COPIA\\COPIA-BD-ZOLMAR.FDB");
        QTest::newRow("fixed PDV")
            << QByteArray("-") << DatabaseKind::Pdv
            << QStringLiteral("C:\\ZENK\\PREPARA_BD_COPIA\\COPIA-BD-PDV.FDB");
        QTest::newRow("set but empty")
            << QByteArray("") << DatabaseKind::Zolmar
            << QStringLiteral("C:\\ZENK\\PREPARA_BD_COPIA\\COPIA-BD-ZOLMAR.FDB");
        QTest::newRow("folder") << QByteArray("/srv/copias") << DatabaseKind::Zolmar
                                << QStringLiteral("/srv/copias/COPIA-BD-ZOLMAR.FDB");
        QTest::newRow("trailing slash") << QByteArray("/srv/copias/") << DatabaseKind::Pdv
                                        << QStringLiteral("/srv/copias/COPIA-BD-PDV.FDB");
        QTest::newRow("server") << QByteArray("localhost:/srv/copias") << DatabaseKind::Pdv
                                << QStringLiteral("localhost:/srv/copias/COPIA-BD-PDV.FDB");
    }
    void paths() {
        QFETCH(QByteArray, folder);
        QFETCH(DatabaseKind, kind);
        QFETCH(QString, path);
#ifdef Q_OS_WIN
        path = kind == DatabaseKind::Zolmar
                   ? QStringLiteral("C:\\ZENK\\PREPARA_BD_COPIA\\COPIA-BD-ZOLMAR.FDB")
                   : QStringLiteral("C:\\ZENK\\PREPARA_BD_COPIA\\COPIA-BD-PDV.FDB");
#endif
        overrideDatabaseFolderForTests(QString());
        const auto isolateAgain = qScopeGuard([] {
            qunsetenv("PREPARA_BD_COPIA_DIR");
            restoreIsolation();
        });
        if (folder == "-")
            qunsetenv("PREPARA_BD_COPIA_DIR");
        else
            qputenv("PREPARA_BD_COPIA_DIR", folder);
        QCOMPARE(databasePath(kind), path);
    }

    // The tests' own override wins over everything, on every platform.
    void testOverride() {
        qputenv("PREPARA_BD_COPIA_DIR", "/srv/copias");
        const auto isolateAgain = qScopeGuard([] {
            qunsetenv("PREPARA_BD_COPIA_DIR");
            restoreIsolation();
        });
        overrideDatabaseFolderForTests(QStringLiteral("C:/temp/x"));
        QCOMPARE(databasePath(DatabaseKind::Pdv), QStringLiteral("C:/temp/x/COPIA-BD-PDV.FDB"));
        restoreIsolation();
        QCOMPARE(databasePath(DatabaseKind::Zolmar),
                 isolatedDatabaseFolder() + QStringLiteral("/COPIA-BD-ZOLMAR.FDB"));
        QCOMPARE(Settings().fileName(), QDir::toNativeSeparators(isolatedSettingsFile()));
    }
};

// Runs with a QCoreApplication and no GUI, so these tests need no display.
QTEST_GUILESS_MAIN(TestSettings)
#include "test_settings.moc"
