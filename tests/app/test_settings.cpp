// The settings file and the database paths, without a window.
#include "DatabasePaths.h"
#include "Settings.h"
#include "WindowFixture.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>

class TestSettings : public QObject {
    Q_OBJECT

private slots:
    void location() {
        SettingsHome home;
        QCOMPARE(Settings().fileName(), home.file());
        QVERIFY(home.file().endsWith(QStringLiteral("/Quintalvora/PreparaBDCopia.ini")));
    }

    void defaultsWithoutFile() {
        SettingsHome home;
        {
            const Settings settings;
            QCOMPARE(settings.userName(), QStringLiteral("SYSDBA"));
            QCOMPARE(settings.databasePassword(), QString());
            QVERIFY_THROWS_EXCEPTION(SettingsError, settings.userResetPassword());
            QVERIFY_THROWS_EXCEPTION(SettingsError, settings.pdvResetPassword());
        }
        QVERIFY(!QFileInfo::exists(home.file()));  // read, never written
    }

    void values() {
        SettingsHome home;
        const QByteArray ini =
            "[Database]\nUserName=OPERADOR\nPassword=a,b\n[Reset]\nUserPassword=XYZ\n"
            "PdvPassword=007\n";
        home.write(ini);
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

    // A password in a file others can read is refused, naming the file and the fix; the
    // same file without a password is fine.
    void passwordFilePermissions() {
        SettingsHome home;
        const auto readable = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup;
        home.write("[Database]\nPassword=segredo\n", readable);
        try {
            Settings().databasePassword();
            QFAIL("a readable password was used");
        } catch (const SettingsError& error) {
            const QString message = QString::fromUtf8(error.what());
            QVERIFY(message.contains(QStringLiteral("chmod 600 ") + home.file()));
            QVERIFY(!message.contains(QStringLiteral("segredo")));
        }
        home.write("[Database]\nUserName=SYSDBA\n", readable);
        QCOMPARE(Settings().databasePassword(), QString());
    }

    // The organisation-wide file beside it (and the system's) is never read: a password
    // there would escape the permission check.
    void onlyItsOwnFile() {
        SettingsHome home;
        const QString organisationFile = QDir(qEnvironmentVariable("XDG_CONFIG_HOME"))
                                             .filePath(QStringLiteral("Quintalvora.ini"));
        QFile out(organisationFile);
        QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write("[Database]\nPassword=segredo\nUserName=OUTRO\n[Reset]\nUserPassword=ABC\n");
        out.close();
        QVERIFY(QFile::setPermissions(organisationFile, QFile::ReadOwner | QFile::WriteOwner |
                                                            QFile::ReadGroup | QFile::ReadOther));
        const Settings settings;
        QCOMPARE(settings.databasePassword(), QString());
        QCOMPARE(settings.userName(), QStringLiteral("SYSDBA"));
        QVERIFY_THROWS_EXCEPTION(SettingsError, settings.userResetPassword());
        QVERIFY(QFile::remove(organisationFile));
    }

    void paths_data() {
        QTest::addColumn<QByteArray>("folder");  // "-": unset
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("path");
        QTest::newRow("fixed ZOLMAR")
            << QByteArray("-") << 0
            << QStringLiteral("C:\\ZENK\\PREPARA_BD_COPIA\\COPIA-BD-ZOLMAR.FDB");
        QTest::newRow("fixed PDV")
            << QByteArray("-") << 1
            << QStringLiteral("C:\\ZENK\\PREPARA_BD_COPIA\\COPIA-BD-PDV.FDB");
        QTest::newRow("set but empty")
            << QByteArray("") << 0
            << QStringLiteral("C:\\ZENK\\PREPARA_BD_COPIA\\COPIA-BD-ZOLMAR.FDB");
        QTest::newRow("folder") << QByteArray("/srv/copias") << 0
                                << QStringLiteral("/srv/copias/COPIA-BD-ZOLMAR.FDB");
        QTest::newRow("trailing slash")
            << QByteArray("/srv/copias/") << 1 << QStringLiteral("/srv/copias/COPIA-BD-PDV.FDB");
        QTest::newRow("server") << QByteArray("localhost:/srv/copias") << 1
                                << QStringLiteral("localhost:/srv/copias/COPIA-BD-PDV.FDB");
        QTest::newRow("other index is PDV")
            << QByteArray("/d") << 5 << QStringLiteral("/d/COPIA-BD-PDV.FDB");
    }
    void paths() {
        QFETCH(QByteArray, folder);
        QFETCH(int, kind);
        QFETCH(QString, path);
        if (folder == "-")
            qunsetenv("PREPARA_BD_COPIA_DIR");
        else
            qputenv("PREPARA_BD_COPIA_DIR", folder);
        QCOMPARE(databasePath(kind), path);
        qunsetenv("PREPARA_BD_COPIA_DIR");
    }
};

QTEST_GUILESS_MAIN(TestSettings)
#include "test_settings.moc"
