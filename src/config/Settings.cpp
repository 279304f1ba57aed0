/*
 * Turns the settings file into values, or into an Error whose Portuguese text tells the user what
 * to put right. The constructor does the reading: it asks what the path names, refuses a file
 * others may change, decodes the bytes, parses the lines into a map and last refuses a password
 * others can read. The getters take their values from that map, so later edits to the file go
 * unseen. The two reset passwords are checked only when asked for, so a missing file surfaces
 * there and not in the constructor.
 */
#include "Settings.h"

#include "Cp1252.h"
#include "Error.h"
#include "SettingsPlatform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QStringList>

namespace {

const QString userNameKey = QStringLiteral("Database/UserName");
const QString passwordKey = QStringLiteral("Database/Password");
const QString userResetKey = QStringLiteral("Reset/UserPassword");
const QString pdvResetKey = QStringLiteral("Reset/PdvPassword");
// The map is filled and looked up with exactly these spellings; QMap tells upper from lower case,
// so parsed() must store these and not what the file wrote. The list copies the four strings
// above, which must stay before it.
const QStringList knownKeys = {userNameKey, passwordKey, userResetKey, pdvResetKey};

QString& overriddenFile() {
    // Kept for the whole process and looked at only when a Settings is made, so an override does
    // not touch objects that already exist.
    static QString file;
    return file;
}

Error settingsFileError(const QString& file, const QString& what) {
    return Error(Error::Kind::Settings,
                 QStringLiteral("O arquivo de configurações %1 %2").arg(file, what));
}

Error valueError(const QString& key, const QString& file, const QString& what) {
    return Error(Error::Kind::Settings,
                 QStringLiteral("Configuração %1 no arquivo %2: %3").arg(key, file, what));
}

// What the bytes say, as Notepad may have saved them: UTF-8 with or without its mark, UTF-16
// with its mark, otherwise Windows-1252.
QString decoded(const QByteArray& bytes, const QString& file) {
    const auto strict = [&](QStringDecoder::Encoding encoding, qsizetype skip, const char* name) {
        // Stateless makes a sequence cut off at the end of the bytes an error too, instead of
        // leaving it for a next call. Naming the type QString below runs the conversion there,
        // before hasError() is asked.
        QStringDecoder decoder(encoding, QStringDecoder::Flag::Stateless);
        const QString text = decoder(bytes.mid(skip));
        if (decoder.hasError())
            throw settingsFileError(file,
                                    QStringLiteral("começa com a marca de %1 mas não é %1 válido: "
                                                   "salve-o de novo como UTF-8")
                                        .arg(QLatin1String(name)));
        return text;
    };
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return strict(QStringDecoder::Utf8, 3, "UTF-8");
    if (bytes.startsWith("\xFF\xFE"))
        return strict(QStringDecoder::Utf16LE, 2, "UTF-16");
    if (bytes.startsWith("\xFE\xFF"))
        return strict(QStringDecoder::Utf16BE, 2, "UTF-16");
    // Without a mark UTF-8 is tried first, because Windows-1252 gives a meaning to nearly any byte
    // and would win over it. "ç" is C3 A7 in UTF-8, which Windows-1252 would read as "Ã§"; a lone
    // E7 before an ASCII letter is not valid UTF-8 and falls through to Windows-1252, where it is
    // "ç".
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8(bytes);
    if (!utf8.hasError())
        return text;
    const QString windows1252 = fromCp1252(bytes);
    if (windows1252.contains(QChar(0xFFFD)))
        throw settingsFileError(
            file, QStringLiteral("não está em UTF-8, UTF-16 nem Windows-1252: salve-o "
                                 "de novo como UTF-8"));
    return windows1252;
}

bool isComment(const QString& text) {
    return text.startsWith(QLatin1Char(';')) || text.startsWith(QLatin1Char('#'));
}

// A value as the user meant it, or an error that says how to write it so.
QString valueOf(const QString& written, const QString& key, const QString& file) {
    const QString quoteHint =
        QStringLiteral(
            "escreva o valor entre aspas duplas, por exemplo %1=\"a;b\\c\" (uma aspa dentro do "
            "valor se escreve dobrada: \"\")")
            .arg(key.section(QLatin1Char('/'), 1));
    if (written.startsWith(QLatin1Char('"'))) {
        QString value;
        qsizetype at = 1;
        // Stops on the closing quote, or runs to the end when there is none. Of a doubled quote
        // the first is skipped and the second kept: in "a""b" the quote at 2 is followed by
        // another, so at moves to 3 and adds it; the one at 5 has nothing after it and ends the
        // value a"b.
        for (; at < written.size(); ++at) {
            if (written.at(at) == QLatin1Char('"')) {
                if (written.mid(at + 1, 1) != QStringLiteral("\""))
                    break;
                ++at;
            }
            value += written.at(at);
        }
        if (at >= written.size())
            throw valueError(key, file,
                             QStringLiteral("falta a aspa dupla que fecha o valor; ") + quoteHint);
        // After the closing quote only blanks or a comment may stand; a quote left undoubled, as
        // in "a"b", gives an error here instead of a shortened value.
        const QString rest = written.mid(at + 1).trimmed();
        if (!rest.isEmpty() && !isComment(rest))
            throw valueError(
                key, file,
                QStringLiteral("há texto depois da aspa que fecha o valor; ") + quoteHint);
        return value;
    }
    static const struct {
        QChar character;
        const char* name;
    } cutting[] = {{QLatin1Char(';'), "um ponto e vírgula (;)"},
                   {QLatin1Char('#'), "um sinal # "},
                   {QLatin1Char('\\'), "uma barra invertida (\\)"},
                   {QLatin1Char('"'), "uma aspa dupla (\")"}};
    // Reached only without an opening quote. A comment after an unquoted value is refused too,
    // since its ";" or "#" can't be told from part of the value. The table's order picks the
    // character named: for "a#b;c" it is the semicolon.
    for (const auto& entry : cutting) {
        if (written.contains(entry.character))
            throw valueError(key, file,
                             QStringLiteral("o valor tem %1, que a sintaxe INI cortaria ou "
                                            "mudaria: ")
                                     .arg(QString::fromUtf8(entry.name).trimmed()) +
                                 quoteHint);
    }
    // Only the first character counts: "a@b" passes as written.
    if (written.startsWith(QLatin1Char('@')))
        throw valueError(
            key, file,
            QStringLiteral("o valor começa com @, que a sintaxe INI mudaria: ") + quoteHint);
    return written;
}

QMap<QString, QString> parsed(const QString& text, const QString& file) {
    QMap<QString, QString> values;
    // "\r\n" comes first so that a Windows line end counts as one break; taken as two, it would
    // throw off the line numbers in the messages.
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
    const QStringList lines = text.split(lineBreak);
    QString section;
    for (qsizetype number = 0; number < lines.size(); ++number) {
        const QString line = lines[number].trimmed();
        if (line.isEmpty() || isComment(line))
            continue;
        const auto notUnderstood = [&] {
            return settingsFileError(file,
                                     QStringLiteral("tem na linha %1 um texto que não é [Seção], "
                                                    "Chave=Valor nem comentário: corrija ou apague "
                                                    "essa linha")
                                         .arg(number + 1));
        };
        if (line.startsWith(QLatin1Char('['))) {
            const qsizetype close = line.indexOf(QLatin1Char(']'));
            const QString rest = close < 0 ? QString() : line.mid(close + 1).trimmed();
            if (close < 0 || (!rest.isEmpty() && !isComment(rest)))
                throw notUnderstood();
            section = line.mid(1, close - 1).trimmed();
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // -1 means no "=", 0 a line with nothing before it; both are refused. The first "="
        // divides, so "Password=a=b" gives the value "a=b".
        if (equals <= 0)
            throw notUnderstood();
        const QString name = section + QLatin1Char('/') + line.left(equals).trimmed();
        // A name that matches none of the known keys, or a key before any section ("/UserName"),
        // is passed over without an error or a look at its value. The known keys all differ, so a
        // line matches at most one.
        for (const QString& key : knownKeys) {
            if (key.compare(name, Qt::CaseInsensitive) != 0)
                continue;
            // Asked before the value is read, and an empty first value counts as present; sections
            // repeated under the same name count as one.
            if (values.contains(key))
                throw valueError(key, file,
                                 QStringLiteral("aparece mais de uma vez; deixe só uma"));
            values.insert(key, valueOf(line.mid(equals + 1).trimmed(), key, file));
        }
    }
    return values;
}

QString folderOf(const QString& file) {
    return QDir::toNativeSeparators(QFileInfo(file).absolutePath());
}

QString missingFile(const QString& file) {
    return QStringLiteral(
               "O arquivo de configurações %1 não existe. Crie-o (e a pasta %2, se ela também "
               "faltar) com a seção [Reset] e as novas senhas dos usuários, por exemplo:\n"
               "\n"
               "[Reset]\n"
               "UserPassword=ABC\n"
               "PdvPassword=123\n"
               "\n"
               "UserPassword é a nova senha dos usuários do ZOLMAR: três letras maiúsculas de A "
               "a Z. PdvPassword é a dos usuários do PDV: três dígitos de 0 a 9. A seção "
               "[Database] é opcional: UserName, o usuário do banco de dados, é SYSDBA quando "
               "ausente, e Password, a senha dele, fica de fora quando o banco não pede senha")
        .arg(file, folderOf(file));
}

QString checked(const QString& value, const QString& key, const QString& pattern,
                const QString& expected, const QString& file) {
    // The anchored pattern must cover the whole value: [A-Z]{3} takes "ABC" but not "ABCD" or
    // "abc". An absent key arrives as an empty string and fails here as well.
    if (QRegularExpression(QRegularExpression::anchoredPattern(pattern)).match(value).hasMatch())
        return value;
    // Without the file nothing is wrong with a key: the user needs to hear that there is no
    // file, where it goes and what it holds.
    if (SettingsPlatform::whatIsAt(file) == SettingsPlatform::Found::Nothing)
        throw Error(Error::Kind::Settings, missingFile(file));
    throw Error(Error::Kind::Settings,
                QStringLiteral("Configuração %1 ausente ou inválida no arquivo %2: "
                               "informe %3")
                    .arg(key, file, expected));
}

Error notPrivate(const QString& file, const QString& what) {
    return Error(Error::Kind::Settings,
                 QStringLiteral("O arquivo %1 %2. Restrinja o acesso com \"chmod 600 %1\" "
                                "e tente de novo")
                     .arg(file, what));
}

}  // namespace

QString Settings::defaultFileName() {
    return QDir::toNativeSeparators(SettingsPlatform::configurationFolder() +
                                    QStringLiteral("/Quintalvora/PreparaBDCopia.ini"));
}

void Settings::overrideFileForTests(const QString& file) {
    overriddenFile() = QDir::toNativeSeparators(file);
}

Settings::Settings()
    : fileName_(overriddenFile().isEmpty() ? defaultFileName() : overriddenFile()) {
    switch (SettingsPlatform::whatIsAt(fileName_)) {
        case SettingsPlatform::Found::Nothing:
            // values_ stays empty: userName() then gives SYSDBA, databasePassword() nothing, and
            // the two reset passwords throw the text of missingFile() while the file is still
            // missing.
            return;
        case SettingsPlatform::Found::File:
            break;
        case SettingsPlatform::Found::Unreadable:
            throw settingsFileError(fileName_, SettingsPlatform::cannotOpenText());
        case SettingsPlatform::Found::Folder:
            throw settingsFileError(
                fileName_, QStringLiteral("não pode ser lido: nesse caminho há uma pasta, não um "
                                          "arquivo. Renomeie ou remova a pasta e crie no lugar "
                                          "dela o arquivo de configurações"));
        case SettingsPlatform::Found::NotAFile:
            throw settingsFileError(
                fileName_, QStringLiteral("não pode ser lido: não é um arquivo comum, e sim um "
                                          "dispositivo, um pipe ou um socket. Ponha no lugar dele "
                                          "o arquivo de configurações"));
        case SettingsPlatform::Found::NoPermission:
            throw settingsFileError(fileName_,
                                    QStringLiteral("não pode ser lido: o seu usuário não tem "
                                                   "permissão de leitura nele"));
        case SettingsPlatform::Found::NoPermissionOnTheWay:
            throw settingsFileError(fileName_,
                                    QStringLiteral("não pode ser lido: o seu usuário não tem "
                                                   "permissão para entrar em uma das pastas do "
                                                   "caminho %1")
                                        .arg(folderOf(fileName_)));
    }
    QFile file(fileName_);
    // Whoever may change the file chooses the login and the new passwords of every user.
    if (SettingsPlatform::othersMayChange(fileName_))
        throw notPrivate(fileName_, QStringLiteral("pode ser alterado por outros usuários"));
    if (!file.open(QIODevice::ReadOnly))
        throw settingsFileError(fileName_, SettingsPlatform::cannotOpenText());
    const QByteArray bytes = file.readAll();
    // readAll() returns what it got even when a read fails midway, so error() is what tells a cut
    // file from a whole one; a cut one could silently lose keys.
    if (file.error() != QFileDevice::NoError)
        throw settingsFileError(fileName_, QStringLiteral("não pôde ser lido até o fim: confira "
                                                          "o disco e tente de novo"));
    const QString text = decoded(bytes, fileName_);
    // UTF-16 without a mark can get past decoded(): "A" is 41 00, which is valid UTF-8 for the
    // letter and a null character.
    if (text.contains(QChar(0)))
        throw settingsFileError(fileName_,
                                QStringLiteral("tem bytes nulos (Unicode sem marca de início?): "
                                               "salve-o de novo como UTF-8"));
    values_ = parsed(text, fileName_);
    // As ssh and libpq do with their key and password files: a secret others can read is
    // not used at all.
    if (!values_.value(passwordKey).isEmpty() && SettingsPlatform::othersMayRead(fileName_))
        throw notPrivate(fileName_, QStringLiteral("guarda a senha do banco de dados e pode ser "
                                                   "lido por outros usuários"));
}

QString Settings::userName() const {
    // A missing key and an empty value look alike here, and both give the default.
    const QString user = values_.value(userNameKey);
    return user.isEmpty() ? QStringLiteral("SYSDBA") : user;
}

QString Settings::databasePassword() const {
    return values_.value(passwordKey);
}

QString Settings::userResetPassword() const {
    return checked(values_.value(userResetKey), userResetKey, QStringLiteral("[A-Z]{3}"),
                   QStringLiteral("três letras maiúsculas de A a Z"), fileName_);
}

QString Settings::pdvResetPassword() const {
    // The digits stay text, so "007" keeps its zeros.
    return checked(values_.value(pdvResetKey), pdvResetKey, QStringLiteral("[0-9]{3}"),
                   QStringLiteral("três dígitos de 0 a 9"), fileName_);
}
