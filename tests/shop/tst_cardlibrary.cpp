#include "cardcontext.h"
#include "cardlibrary.h"
#include "standinvariables.h"

#include <QCoreApplication>
#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <array>
#include <cstring>

namespace {

const QString kCardLibraryFile = QStringLiteral(ZAVIX_TEST_CPCRYPTOLIB_FILE);
const QString kRecordingLibraryFile = QStringLiteral(ZAVIX_TEST_RECORDINGCARDLIB_FILE);
const QString kPlantedLibraryFile = QStringLiteral(ZAVIX_TEST_PLANTEDCARDLIB_FILE);
const QByteArray kProductCode = QByteArrayLiteral("ORB77-ZKS-1220(EKEYdisc2)-1-1");
const WId kWindow = 0x2a;

using ContextBuffer = std::array<char, CardLibrary::kContextSize>;

QByteArray monthFromNow(int months)
{
    return QDate::currentDate().addMonths(months).toString(QStringLiteral("yyMM")).toLatin1();
}

// The JSON lines the recording library appended; its strings carry one byte per character.
QList<QJsonObject> recordedCalls(const QString& logPath)
{
    QList<QJsonObject> calls;
    QFile log(logPath);
    if (!log.open(QIODevice::ReadOnly))
        return calls;
    for (const QByteArray& line : log.readAll().split('\n')) {
        if (!line.isEmpty())
            calls << QJsonDocument::fromJson(line).object();
    }
    return calls;
}

QByteArray recordedBytes(const QJsonObject& call, const QString& member)
{
    return call.value(member).toString().toLatin1();
}

} // namespace

class TestCardLibrary : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void defaultFileIsBesideTheExecutable();
    void loadsByBaseName();
    void nameWithoutFullPathIsNeverLoaded_data();
    void nameWithoutFullPathIsNeverLoaded();
    void contextHasThreePieces();
    void payment_data();
    void payment();
    void unusableLibrary_data();
    void unusableLibrary();
    void argumentsPassedThrough();
    void bufferFillingContextStaysTerminated();

private:
    QTemporaryDir logDir;
    QString logPath;
};

void TestCardLibrary::init()
{
    QVERIFY(logDir.isValid());
    logPath = logDir.filePath(QStringLiteral("card.log"));
    QFile::remove(logPath);
    qputenv(kCardLogVariable, QFile::encodeName(logPath));
}

void TestCardLibrary::cleanup()
{
    qunsetenv(kCardLogVariable);
    qunsetenv(kCardContextVariable);
    qunsetenv(kCardResultVariable);
}

// The tests run from dev/, where the build puts the card library too, as the wizard finds it.
void TestCardLibrary::defaultFileIsBesideTheExecutable()
{
    const QFileInfo found(CardLibrary::defaultFileName());
    QCOMPARE(found.absolutePath(), QCoreApplication::applicationDirPath());
    QCOMPARE(found.canonicalFilePath(), QFileInfo(kCardLibraryFile).canonicalFilePath());

    CardLibrary library(CardLibrary::defaultFileName());
    ContextBuffer buffer;
    QVERIFY(
        library.prepareContext(kWindow, "Ivan Petrov", "79123456789", "ivan@example.com", kProductCode, buffer.data()));
}

// QLibrary adds the platform's prefix and suffix to a name given without them.
void TestCardLibrary::loadsByBaseName()
{
    CardLibrary library(QFileInfo(kCardLibraryFile).absolutePath() + QStringLiteral("/CPCryptoLib"));
    ContextBuffer buffer;
    QVERIFY(
        library.prepareContext(kWindow, "Ivan Petrov", "79123456789", "ivan@example.com", kProductCode, buffer.data()));
}

void TestCardLibrary::nameWithoutFullPathIsNeverLoaded_data()
{
    QTest::addColumn<QString>("fileName");

    const QString planted = QFileInfo(kPlantedLibraryFile).fileName();
    QTest::newRow("bare name") << QFileInfo(kPlantedLibraryFile).completeBaseName();
    QTest::newRow("file name") << planted;
    QTest::newRow("relative path") << QStringLiteral("./") + planted;
    QTest::newRow("relative folder") << QStringLiteral("planted/") + planted;
}

// Whatever lies in the working folder, or in a folder below it, stays unloaded: only a full path
// names the card library. (The search path itself is read when a process starts: the window tests
// plant a library on it for a wizard they start.)
void TestCardLibrary::nameWithoutFullPathIsNeverLoaded()
{
    QFETCH(QString, fileName);

    QTemporaryDir workingFolder;
    QVERIFY(workingFolder.isValid());
    const QString plantedName = QFileInfo(kPlantedLibraryFile).fileName();
    QVERIFY(QFile::copy(kPlantedLibraryFile, workingFolder.filePath(plantedName)));
    QVERIFY(QDir(workingFolder.path()).mkdir(QStringLiteral("planted")));
    QVERIFY(QFile::copy(kPlantedLibraryFile, workingFolder.filePath(QStringLiteral("planted/")) + plantedName));
    const QString marker = workingFolder.filePath(QStringLiteral("marker"));
    qputenv(kPlantedMarkerVariable, QFile::encodeName(marker));
    const QString previousFolder = QDir::currentPath();
    QVERIFY(QDir::setCurrent(workingFolder.path()));

    CardLibrary library(fileName);
    ContextBuffer buffer;
    const bool prepared = library.prepareContext(kWindow, "Ivan Petrov", "79123456789", "ivan@example.com",
                                                 kProductCode, buffer.data());
    QVERIFY(QDir::setCurrent(previousFolder));
    qunsetenv(kPlantedMarkerVariable);
    QVERIFY(!prepared);
    QVERIFY(!QFile::exists(marker));
}

void TestCardLibrary::contextHasThreePieces()
{
    CardLibrary library(kCardLibraryFile);
    ContextBuffer buffer;
    buffer.fill('x');
    QVERIFY(
        library.prepareContext(kWindow, "Ivan Petrov", "79123456789", "ivan@example.com", kProductCode, buffer.data()));

    const CardContextPieces pieces = splitCardContext(buffer.data());
    QVERIFY(pieces.first && pieces.second && pieces.third);
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{16}$")).match(QLatin1String(pieces.first)).hasMatch());
    QVERIFY(QByteArray(pieces.second).startsWith("ZX-"));
    QCOMPARE(QByteArray(pieces.third), kProductCode);

    // A second context is a new session.
    ContextBuffer again;
    QVERIFY(
        library.prepareContext(kWindow, "Ivan Petrov", "79123456789", "ivan@example.com", kProductCode, again.data()));
    QVERIFY(QByteArray(splitCardContext(again.data()).first) != QByteArray(pieces.first));
}

void TestCardLibrary::payment_data()
{
    QTest::addColumn<bool>("withContext");
    QTest::addColumn<QByteArray>("number");
    QTest::addColumn<QByteArray>("expiry");
    QTest::addColumn<QByteArray>("holder");
    QTest::addColumn<QByteArray>("cvc");
    QTest::addColumn<int>("result");

    const QByteArray good = "4111111111111111";
    const QByteArray future = "9912";
    const QByteArray holder = "IVAN PETROV";

    QTest::newRow("accepted") << true << good << future << holder << QByteArray("123") << 0;
    QTest::newRow("another Luhn number") << true << QByteArray("5555555555554444") << future << holder
                                         << QByteArray("000") << 0;
    QTest::newRow("current month") << true << good << monthFromNow(0) << holder << QByteArray("123") << 0;
    QTest::newRow("no context") << false << good << future << holder << QByteArray("123") << 1;
    QTest::newRow("Luhn failure") << true << QByteArray("4111111111111112") << future << holder << QByteArray("123")
                                  << 2;
    QTest::newRow("15 digits") << true << QByteArray("411111111111111") << future << holder << QByteArray("123") << 2;
    QTest::newRow("17 digits") << true << QByteArray("41111111111111110") << future << holder << QByteArray("123") << 2;
    QTest::newRow("spaces in number") << true << QByteArray("4111 1111 1111 1111") << future << holder
                                      << QByteArray("123") << 2;
    QTest::newRow("empty number") << true << QByteArray() << future << holder << QByteArray("123") << 2;
    QTest::newRow("no month chosen") << true << good << QByteArray("29") << holder << QByteArray("123") << 3;
    QTest::newRow("month 13") << true << good << QByteArray("2913") << holder << QByteArray("123") << 3;
    QTest::newRow("month 00") << true << good << QByteArray("2900") << holder << QByteArray("123") << 3;
    QTest::newRow("no expiry") << true << good << QByteArray() << holder << QByteArray("123") << 3;
    QTest::newRow("expired long ago") << true << good << QByteArray("2001") << holder << QByteArray("123") << 4;
    QTest::newRow("expired last month") << true << good << monthFromNow(-1) << holder << QByteArray("123") << 4;
    QTest::newRow("two-digit CVC") << true << good << future << holder << QByteArray("12") << 5;
    QTest::newRow("four-digit CVC") << true << good << future << holder << QByteArray("1234") << 5;
    QTest::newRow("letter in CVC") << true << good << future << holder << QByteArray("12a") << 5;
    QTest::newRow("no holder") << true << good << future << QByteArray() << QByteArray("123") << 6;
    QTest::newRow("blank holder") << true << good << future << QByteArray("   ") << QByteArray("123") << 6;
    QTest::newRow("first refusal wins") << true << QByteArray("4111111111111112") << QByteArray("2001") << QByteArray()
                                        << QByteArray("1") << 2;
}

void TestCardLibrary::payment()
{
    QFETCH(bool, withContext);
    QFETCH(QByteArray, number);
    QFETCH(QByteArray, expiry);
    QFETCH(QByteArray, holder);
    QFETCH(QByteArray, cvc);
    QFETCH(int, result);

    CardLibrary library(kCardLibraryFile);
    ContextBuffer buffer {};
    CardContextPieces pieces;
    if (withContext) {
        QVERIFY(library.prepareContext(kWindow, "Ivan Petrov", "79123456789", "ivan@example.com", kProductCode,
                                       buffer.data()));
        pieces = splitCardContext(buffer.data());
    }

    const std::optional<int> paid
        = library.pay(kWindow, number, expiry, holder, cvc, pieces.first, pieces.third, pieces.second);
    QVERIFY(paid.has_value());
    QCOMPARE(*paid, result);
}

void TestCardLibrary::unusableLibrary_data()
{
    QTest::addColumn<QString>("fileName");

    QTest::newRow("no such file") << QDir(logDir.path()).filePath(QStringLiteral("CPCryptoLib"));
    QTest::newRow("library without the functions") << QStringLiteral(ZAVIX_TEST_FOREIGN_LIBRARY_FILE);
}

void TestCardLibrary::unusableLibrary()
{
    QFETCH(QString, fileName);

    CardLibrary library(fileName);
    ContextBuffer buffer;
    buffer.fill('x');
    QVERIFY(!library.prepareContext(kWindow, "Ivan", "79123456789", "ivan@example.com", kProductCode, buffer.data()));
    QVERIFY(std::all_of(buffer.begin(), buffer.end(), [](char byte) { return byte == '\0'; }));
    QCOMPARE(library.pay(kWindow, "4111111111111111", "9912", "IVAN", "123", nullptr, nullptr, nullptr),
             std::optional<int>());
}

void TestCardLibrary::argumentsPassedThrough()
{
    qputenv(kCardContextVariable, "one|two|three|four");
    qputenv(kCardResultVariable, "7");
    CardLibrary library(kRecordingLibraryFile);
    ContextBuffer buffer;
    buffer.fill('x');

    QVERIFY(library.prepareContext(kWindow, "????? Petrov", "79123456789", "ivan+shop@example.com", kProductCode,
                                   buffer.data()));
    // Cleared before the call: nothing of the old contents is left after the library's text.
    QVERIFY(std::all_of(buffer.begin() + 18, buffer.end(), [](char byte) { return byte == '\0'; }));
    const CardContextPieces pieces = splitCardContext(buffer.data());
    QCOMPARE(library.pay(kWindow, "4111111111111111", "1905", "Иван \"П\"", "123", pieces.first, pieces.third,
                         pieces.second),
             std::optional<int>(7));

    const QList<QJsonObject> calls = recordedCalls(logPath);
    QCOMPARE(calls.size(), 2);
    const QJsonObject& first = calls.at(0);
    QCOMPARE(first.value(QStringLiteral("function")).toString(), QStringLiteral("first_method"));
    QCOMPARE(first.value(QStringLiteral("window")).toInt(), int(kWindow));
    QCOMPARE(recordedBytes(first, QStringLiteral("name")), QByteArray("????? Petrov"));
    QCOMPARE(recordedBytes(first, QStringLiteral("phone")), QByteArray("79123456789"));
    QCOMPARE(recordedBytes(first, QStringLiteral("email")), QByteArray("ivan+shop@example.com"));
    QCOMPARE(recordedBytes(first, QStringLiteral("productCode")), kProductCode);
    QCOMPARE(first.value(QStringLiteral("bufferSize")).toInt(), CardLibrary::kContextSize);

    const QJsonObject& second = calls.at(1);
    QCOMPARE(second.value(QStringLiteral("function")).toString(), QStringLiteral("cryptsend"));
    QCOMPARE(second.value(QStringLiteral("window")).toInt(), int(kWindow));
    QCOMPARE(recordedBytes(second, QStringLiteral("cardNumber")), QByteArray("4111111111111111"));
    QCOMPARE(recordedBytes(second, QStringLiteral("expiry")), QByteArray("1905"));
    QCOMPARE(recordedBytes(second, QStringLiteral("holder")), QStringLiteral("Иван \"П\"").toUtf8());
    QCOMPARE(recordedBytes(second, QStringLiteral("cvc")), QByteArray("123"));
    QCOMPARE(recordedBytes(second, QStringLiteral("piece1")), QByteArray("one"));
    QCOMPARE(recordedBytes(second, QStringLiteral("piece2")), QByteArray("two"));
    QCOMPARE(recordedBytes(second, QStringLiteral("piece3")), QByteArray("three|four"));
}

void TestCardLibrary::bufferFillingContextStaysTerminated()
{
    qputenv(kCardContextVariable, "FILL");
    CardLibrary library(kRecordingLibraryFile);
    ContextBuffer buffer;

    QVERIFY(library.prepareContext(kWindow, "Ivan", "79123456789", "ivan@example.com", kProductCode, buffer.data()));
    QCOMPARE(buffer.back(), '\0');
    QCOMPARE(std::strlen(buffer.data()), size_t(CardLibrary::kContextSize - 1));

    const CardContextPieces pieces = splitCardContext(buffer.data());
    QCOMPARE(QByteArray(pieces.first), QByteArray(CardLibrary::kContextSize - 1, 'F'));
    QVERIFY(!pieces.second);
    QCOMPARE(library.pay(kWindow, "", "", "", "", pieces.first, pieces.third, pieces.second), std::optional<int>(0));
    const QList<QJsonObject> calls = recordedCalls(logPath);
    QCOMPARE(calls.size(), 2);
    QVERIFY(calls.at(1).value(QStringLiteral("piece2")).isNull());
    QVERIFY(calls.at(1).value(QStringLiteral("piece3")).isNull());
}

QTEST_GUILESS_MAIN(TestCardLibrary)
#include "tst_cardlibrary.moc"
