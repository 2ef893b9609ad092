#include "installerfile.h"
#include "privatefolder.h"

#include <QTemporaryDir>
#include <QtTest>

#ifdef Q_OS_WIN
#include <qt_windows.h>

#include <aclapi.h>
#include <sddl.h>
#endif

class TestPrivateFolder : public QObject
{
    Q_OBJECT

private slots:
    void folderPlan_data();
    void folderPlan();
    void noPlaceMakesNoFolder();
#ifdef Q_OS_WIN
    void elevatedFolderIsForAdministratorsAlone();
    void heldInstallerCannotBeChangedFromOutside();
    void tamperFromOutside();
#endif
};

void TestPrivateFolder::folderPlan_data()
{
    QTest::addColumn<bool>("elevated");
    QTest::addColumn<QString>("systemTemp");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QString>("security");

    const QString systemTemp = QStringLiteral("C:/Windows/Temp");
    const QString administrators = QString::fromLatin1(kAdministratorsOnlySecurity);
    QTest::newRow("not elevated") << false << systemTemp << QStringLiteral("USER") << QString();
    QTest::newRow("not elevated, no system temp") << false << QString() << QStringLiteral("USER") << QString();
    QTest::newRow("elevated") << true << systemTemp << systemTemp << administrators;
    // Never the user's own folder for an elevated installer.
    QTest::newRow("elevated, no system temp") << true << QString() << QString() << administrators;
}

void TestPrivateFolder::folderPlan()
{
    QFETCH(bool, elevated);
    QFETCH(QString, systemTemp);
    QFETCH(QString, parent);
    QFETCH(QString, security);

    const QString userTemp = QStringLiteral("C:/Users/Иван/AppData/Local/Temp");
    const FolderPlan plan = installerFolderPlan(elevated, systemTemp, userTemp);
    QCOMPARE(plan.parent, parent == QLatin1String("USER") ? userTemp : parent);
    QCOMPARE(plan.security, security);
}

void TestPrivateFolder::noPlaceMakesNoFolder()
{
    const PrivateFolder folder(installerFolderPlan(true, QString(), QDir::tempPath()));
    QVERIFY(!folder.isValid());
    QVERIFY(!folder.errorString().isEmpty());
}

#ifdef Q_OS_WIN

namespace {

bool isWellKnown(PSID sid, WELL_KNOWN_SID_TYPE type)
{
    BYTE buffer[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof buffer;
    return CreateWellKnownSid(type, nullptr, buffer, &size) && EqualSid(sid, buffer);
}

} // namespace

// Wine keeps a folder's security but does not enforce it: what counts here is what was set when
// the folder was made, read back from the system.
void TestPrivateFolder::elevatedFolderIsForAdministratorsAlone()
{
    QTemporaryDir parent;
    QVERIFY(parent.isValid());
    PrivateFolder folder({ parent.path(), QString::fromLatin1(kAdministratorsOnlySecurity) });
    QVERIFY2(folder.isValid(), qPrintable(folder.errorString()));

    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const std::wstring path = QDir::toNativeSeparators(folder.path()).toStdWString();
    QCOMPARE(GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                                   nullptr, &descriptor),
             DWORD(ERROR_SUCCESS));
    auto release = qScopeGuard([&] { LocalFree(descriptor); });
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    QVERIFY(GetSecurityDescriptorControl(descriptor, &control, &revision));
    QVERIFY2(control & SE_DACL_PROTECTED, "the folder inherits from the one above");
    QVERIFY(dacl);

    bool administrators = false;
    bool system = false;
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        ACE_HEADER* header = nullptr;
        QVERIFY(GetAce(dacl, i, reinterpret_cast<void**>(&header)));
        if (header->AceType == ACCESS_DENIED_ACE_TYPE)
            continue;
        QCOMPARE(int(header->AceType), int(ACCESS_ALLOWED_ACE_TYPE));
        auto* ace = reinterpret_cast<ACCESS_ALLOWED_ACE*>(header);
        PSID sid = &ace->SidStart;
        if (isWellKnown(sid, WinBuiltinAdministratorsSid))
            administrators = (ace->Mask & FILE_ALL_ACCESS) == FILE_ALL_ACCESS;
        else if (isWellKnown(sid, WinLocalSystemSid))
            system = (ace->Mask & FILE_ALL_ACCESS) == FILE_ALL_ACCESS;
        else
            QFAIL("someone besides Administrators and SYSTEM is granted access");
    }
    QVERIFY(administrators);
    QVERIFY(system);
}

// While the wizard holds the installer, for writing as it downloads and for reading until the
// installer has started, another process can neither open it for writing nor delete or rename it.
void TestPrivateFolder::heldInstallerCannotBeChangedFromOutside()
{
    InstallerFile file;
    QVERIFY2(file.created(), qPrintable(file.errorString()));
    QVERIFY(file.append("MZ held", 7));

    const auto tamper = [&] {
        QProcess other;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("ZAVIX_TEST_TAMPER_FILE"), file.path());
        other.setProcessEnvironment(environment);
        other.setProcessChannelMode(QProcess::MergedChannels);
        other.start(QCoreApplication::applicationFilePath(), { QStringLiteral("tamperFromOutside") });
        return other.waitForFinished(60000) && other.exitCode() == 0
            && other.readAll().contains("PASS   : TestPrivateFolder::tamperFromOutside()");
    };
    QVERIFY2(tamper(), "changed while downloading");
    QVERIFY(file.close());
    QVERIFY2(tamper(), "changed while held for the start");

    // Started from the held file, as the wizard starts it: Windows runs a program held this way.
    file.keep();
    QFile written(file.path());
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(written.readAll(), QByteArray("MZ held"));
    written.close();
    QVERIFY(QDir(file.folderPath()).removeRecursively());
}

// Run by heldInstallerCannotBeChangedFromOutside in a process of its own.
void TestPrivateFolder::tamperFromOutside()
{
    const QString target = qEnvironmentVariable("ZAVIX_TEST_TAMPER_FILE");
    if (target.isEmpty())
        QSKIP("runs as the other process of heldInstallerCannotBeChangedFromOutside");
    const std::wstring path = QDir::toNativeSeparators(target).toStdWString();
    const HANDLE writer
        = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (writer != INVALID_HANDLE_VALUE)
        CloseHandle(writer);
    QVERIFY2(writer == INVALID_HANDLE_VALUE, "opened for writing");
    QCOMPARE(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
    QVERIFY2(!DeleteFileW(path.c_str()), "deleted");
    const std::wstring moved = path + L".moved";
    QVERIFY2(!MoveFileW(path.c_str(), moved.c_str()), "renamed");
}

#endif

QTEST_GUILESS_MAIN(TestPrivateFolder)
#include "tst_privatefolder.moc"
