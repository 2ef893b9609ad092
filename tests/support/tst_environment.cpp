#include "scopedenvironment.h"
#include "standinvariables.h"
#include "wizarddriver.h"

#include <QtTest>

#include <optional>

namespace {

// A variable's value, or none while it is unset.
using Value = std::optional<QByteArray>;

constexpr char kVariable[] = "ZAVIX_TEST_SCOPED_VARIABLE";

Value current(const char* name)
{
    if (!qEnvironmentVariableIsSet(name))
        return std::nullopt;
    return qgetenv(name);
}

void put(const char* name, const Value& value)
{
    if (value)
        qputenv(name, *value);
    else
        qunsetenv(name);
}

} // namespace

Q_DECLARE_METATYPE(Value)

// What the tools and tests change in the environment must not outlive them: a suite that leaves
// TMPDIR pointing at a removed folder breaks the next one.
class TestEnvironment : public QObject
{
    Q_OBJECT

private slots:
    void earlierValueComesBack_data();
    void earlierValueComesBack();
    void driverUndoesWhatItSetForTheStandIns();
};

void TestEnvironment::earlierValueComesBack_data()
{
    // A change is a value to set, or no value to unset.
    QTest::addColumn<Value>("before");
    QTest::addColumn<QList<Value>>("changes");

    const Value unset;
    QTest::newRow("unset, then set") << unset << QList<Value> { QByteArray("during") };
    QTest::newRow("set, then changed") << Value("before") << QList<Value> { QByteArray("during") };
    QTest::newRow("set, then unset") << Value("before") << QList<Value> { unset };
    QTest::newRow("changed twice: the first value comes back")
        << Value("before") << QList<Value> { QByteArray("one"), QByteArray("two") };
    QTest::newRow("unset, set, unset") << unset << QList<Value> { QByteArray("one"), unset };
    QTest::newRow("set but empty stays set") << Value(QByteArray("")) << QList<Value> { QByteArray("during") };
}

void TestEnvironment::earlierValueComesBack()
{
    QFETCH(Value, before);
    QFETCH(QList<Value>, changes);

    put(kVariable, before);
    {
        ScopedEnvironment environment;
        for (const Value& change : changes) {
            if (change)
                environment.set(kVariable, *change);
            else
                environment.unset(kVariable);
            QCOMPARE(current(kVariable), change);
        }
    }
    QCOMPARE(current(kVariable), before);
    qunsetenv(kVariable);
}

void TestEnvironment::driverUndoesWhatItSetForTheStandIns()
{
    // One of the card library's variables set beforehand, one unset, whatever the caller had.
    ScopedEnvironment caller;
    caller.set(kCardResultVariable, "7");
    caller.unset(kCardLogVariable);
    const char* const touched[]
        = { "TMPDIR", kPartnerRecordVariable, kCardLogVariable, kCardContextVariable, kCardResultVariable };
    QList<Value> before;
    for (const char* name : touched)
        before.append(current(name));

    {
        WizardDriver driver;
        QVERIFY(driver.useScratchFolder());
        driver.recordingCardPlatform("context", 3);
        QCOMPARE(qgetenv("TMPDIR"), QFile::encodeName(driver.scratchPath()));
        QCOMPARE(qgetenv(kCardResultVariable), QByteArray("3"));
    }
    QList<Value> after;
    for (const char* name : touched)
        after.append(current(name));
    QCOMPARE(after, before);
}

QTEST_MAIN(TestEnvironment)
#include "tst_environment.moc"
