// KeyStore against a real gnome-keyring on a private session bus (with-keyring.sh).

#include "account/KeyStore.h"
#include "support/Log.h"
#include "testsupport/TestFiles.h"

#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QtTest>

namespace {

using TestFiles::logLines;

// What the Secret Service itself holds for the item, asked through libsecret's own tool.
QStringList secretToolSearch(const QString& account)
{
    QProcess tool;
    // Looks the item up by its attributes, apart from KeyStore's own code. With --all, two items
    // of the same name show up as two entries instead of one hiding the other.
    tool.start(QStringLiteral("secret-tool"),
        {QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--unlock"),
            QStringLiteral("server"), QString::fromLatin1(KeyStore::service),
            QStringLiteral("user"), account});
    // The returned text equals none of the lists that the tests expect. An empty list would not
    // do, because blankRemoves() takes that to mean that the item is gone.
    if (!tool.waitForFinished(20'000))
        return {QStringLiteral("secret-tool did not finish")};
    QStringList secrets;
    const QString out = QString::fromUtf8(tool.readAllStandardOutput())
        + QString::fromUtf8(tool.readAllStandardError());
    for (const QString& line : out.split(u'\n')) {
        // The prefix is nine characters long, so mid(9) leaves the bare secret: "secret = tok-123"
        // gives "tok-123". Output without such a line gives an empty list.
        if (line.startsWith(QStringLiteral("secret = ")))
            secrets.append(line.mid(9));
    }
    return secrets;
}

} // namespace

class TestKeyStore : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void saveTrimsAndLoads_data();
    void saveTrimsAndLoads();
    void savingAgainReplaces();
    void blankRemoves_data();
    void blankRemoves();
    void missingItemIsSilent();
    void itemsAreSeparateByName();
    void storedInTheKeyringNotInAFile();
};

void TestKeyStore::initTestCase()
{
    // Stops the run before a test saves or removes anything if the prepared keyring isn't there.
    QCOMPARE(qEnvironmentVariable("QUILLVOICE_TEST_KEYRING"), QStringLiteral("unlocked"));
}

void TestKeyStore::init()
{
    // Saving a blank value removes the item, so each test and each row starts without one.
    QVERIFY(KeyStore::save(QString(), QStringLiteral("quillvoice-session")));
    // Done after the save, so that whatever it may have logged goes too. The tests that expect an
    // empty log then see their own lines alone.
    QFile::remove(Log::url());
}

void TestKeyStore::saveTrimsAndLoads_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("stored");
    QTest::newRow("plain") << QStringLiteral("tok-123") << QStringLiteral("tok-123");
    QTest::newRow("surrounding spaces")
        << QStringLiteral("  tok-123  ") << QStringLiteral("tok-123");
    QTest::newRow("trailing line feed") << QStringLiteral("tok-123\n") << QStringLiteral("tok-123");
    // Only the ends are trimmed; the space inside the value has to survive.
    QTest::newRow("tabs and crlf") << QStringLiteral("\t tok 123\r\n") << QStringLiteral("tok 123");
    QTest::newRow("non-ascii") << QStringLiteral(" jeton-é✓ ") << QStringLiteral("jeton-é✓");
}

void TestKeyStore::saveTrimsAndLoads()
{
    QFETCH(QString, value);
    QFETCH(QString, stored);
    QVERIFY(KeyStore::save(value, QStringLiteral("quillvoice-session")));
    QCOMPARE(KeyStore::load(QStringLiteral("quillvoice-session")), std::optional<QString>(stored));
    // load() alone could hide a mistake, for example if it did the trimming and save() didn't.
    // This looks at what is really stored.
    QCOMPARE(secretToolSearch(QStringLiteral("quillvoice-session")), QStringList {stored});
    QCOMPARE(logLines(), QStringList());
}

void TestKeyStore::savingAgainReplaces()
{
    QVERIFY(KeyStore::save(QStringLiteral("first"), QStringLiteral("quillvoice-session")));
    QVERIFY(KeyStore::save(QStringLiteral("second"), QStringLiteral("quillvoice-session")));
    QCOMPARE(KeyStore::load(QStringLiteral("quillvoice-session")),
        std::optional<QString>(QStringLiteral("second")));
    // One item, not two with the same name.
    QCOMPARE(secretToolSearch(QStringLiteral("quillvoice-session")),
        QStringList {QStringLiteral("second")});
}

void TestKeyStore::blankRemoves_data()
{
    QTest::addColumn<QString>("blank");
    QTest::newRow("empty") << QString();
    QTest::newRow("spaces") << QStringLiteral("   ");
    QTest::newRow("line feeds and tabs") << QStringLiteral("\n\t \n");
}

void TestKeyStore::blankRemoves()
{
    QFETCH(QString, blank);
    // There must be something to remove, or the checks below would pass without the blank value
    // having done anything.
    QVERIFY(KeyStore::save(QStringLiteral("tok"), QStringLiteral("quillvoice-session")));
    QVERIFY(KeyStore::save(blank, QStringLiteral("quillvoice-session")));
    QCOMPARE(KeyStore::load(QStringLiteral("quillvoice-session")), std::nullopt);
    QCOMPARE(secretToolSearch(QStringLiteral("quillvoice-session")), QStringList());
    // Removing what is already gone is fine too.
    QVERIFY(KeyStore::save(blank, QStringLiteral("quillvoice-session")));
    QCOMPARE(logLines(), QStringList());
}

void TestKeyStore::missingItemIsSilent()
{
    // No test saves under this name. A missing item is an ordinary answer and not an error, hence
    // the empty log.
    QCOMPARE(KeyStore::load(QStringLiteral("never-saved")), std::nullopt);
    QCOMPARE(logLines(), QStringList());
}

void TestKeyStore::itemsAreSeparateByName()
{
    QVERIFY(KeyStore::save(QStringLiteral("one"), QStringLiteral("item-a")));
    QVERIFY(KeyStore::save(QStringLiteral("two"), QStringLiteral("item-b")));
    // Removing one item must leave the other, which shows that the name takes part in removal as
    // well as in lookup.
    QVERIFY(KeyStore::save(QString(), QStringLiteral("item-a")));
    QCOMPARE(KeyStore::load(QStringLiteral("item-a")), std::nullopt);
    QCOMPARE(
        KeyStore::load(QStringLiteral("item-b")), std::optional<QString>(QStringLiteral("two")));
    // init() clears just the session item, so this test removes its own.
    QVERIFY(KeyStore::save(QString(), QStringLiteral("item-b")));
}

void TestKeyStore::storedInTheKeyringNotInAFile()
{
    const QString token = QStringLiteral("needle-4f1c9e0b7a2d");
    QVERIFY(KeyStore::save(token, QStringLiteral("quillvoice-session")));
    // Hidden files and folders are included, since programs usually keep their data there.
    QDirIterator files(QDir::homePath(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    // Counts the files actually searched. Without the check at the end, an empty or unreadable
    // home folder would pass the test and prove nothing.
    int read = 0;
    while (files.hasNext()) {
        QFile file(files.next());
        // A file that can't be opened is passed over and not counted.
        if (!file.open(QIODevice::ReadOnly))
            continue;
        ++read;
        QVERIFY2(!file.readAll().contains(token.toUtf8()), qPrintable(file.fileName()));
    }
    // The keyring's own file is among them, encrypted.
    QVERIFY(read > 0);
}

QTEST_GUILESS_MAIN(TestKeyStore)
#include "test_keystore.moc"
