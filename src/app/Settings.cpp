#include "Settings.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

namespace {

const QString userNameKey = QStringLiteral("Database/UserName");
const QString passwordKey = QStringLiteral("Database/Password");
const QString userResetKey = QStringLiteral("Reset/UserPassword");
const QString pdvResetKey = QStringLiteral("Reset/PdvPassword");

QString checked(const QString& value, const QString& key, const QString& pattern,
                const QString& expected, const QString& file) {
    if (!QRegularExpression(QRegularExpression::anchoredPattern(pattern)).match(value).hasMatch())
        throw SettingsError(QStringLiteral("Configuração %1 ausente ou inválida no arquivo %2: "
                                           "informe %3")
                                .arg(key, file, expected));
    return value;
}

}  // namespace

SettingsError::SettingsError(const QString& message) : std::runtime_error(message.toStdString()) {}

Settings::Settings()
    : settings_(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Quintalvora"),
                QStringLiteral("PreparaBDCopia")) {
    // Only this one file counts: QSettings would otherwise also read the organisation's and
    // the system's files, whose permissions the password check does not see.
    settings_.setFallbacksEnabled(false);
}

QString Settings::text(const QString& key) const {
    // An unquoted value with a comma comes back from the INI format as a list.
    const QVariant value = settings_.value(key);
    if (value.userType() == QMetaType::QStringList)
        return value.toStringList().join(QLatin1Char(','));
    return value.toString();
}

QString Settings::userName() const {
    const QString user = text(userNameKey);
    return user.isEmpty() ? QStringLiteral("SYSDBA") : user;
}

QString Settings::databasePassword() const {
    const QString password = text(passwordKey);
#ifndef Q_OS_WIN
    // As ssh and libpq do with their key and password files: a secret others can read is
    // not used at all.
    if (!password.isEmpty() &&
        (QFileInfo(fileName()).permissions() & (QFile::ReadGroup | QFile::ReadOther)))
        throw SettingsError(
            QStringLiteral("O arquivo %1 guarda a senha do banco de dados e pode ser lido por "
                           "outros usuários. Restrinja o acesso com \"chmod 600 %1\" e tente "
                           "de novo")
                .arg(fileName()));
#endif
    return password;
}

QString Settings::userResetPassword() const {
    return checked(text(userResetKey), userResetKey, QStringLiteral("[A-Z]{3}"),
                   QStringLiteral("três letras maiúsculas de A a Z"), fileName());
}

QString Settings::pdvResetPassword() const {
    return checked(text(pdvResetKey), pdvResetKey, QStringLiteral("[0-9]{3}"),
                   QStringLiteral("três dígitos de 0 a 9"), fileName());
}
