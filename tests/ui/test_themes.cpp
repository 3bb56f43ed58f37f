// The desktop's light/dark setting as read from the freedesktop appearance portal. The test
// runs a private session bus and answers the portal's Settings.Read itself, from a thread of
// its own (the window's call blocks the main thread while it waits).
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusVariant>
#include <QProcess>
#include <QThread>
#include <QtTest>
#include <atomic>

#include "ui/themes.h"

namespace {

class FakePortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    std::atomic<int> scheme{0};
    std::atomic<bool> wrong_key{false};

public slots:
    // The portal answers a variant that holds a variant that holds the value.
    QDBusVariant Read(const QString& ns, const QString& key) {
        if (wrong_key || ns != "org.freedesktop.appearance" || key != "color-scheme")
            return QDBusVariant(QVariant::fromValue(QDBusVariant(QString("unexpected"))));
        return QDBusVariant(QVariant::fromValue(QDBusVariant(static_cast<uint>(scheme.load()))));
    }
};

}  // namespace

class ThemesTest : public QObject {
    Q_OBJECT
    QProcess bus_;
    QThread portal_thread_;
    FakePortal* portal_ = nullptr;

private slots:
    void initTestCase() {
        bus_.start("dbus-daemon", {"--session", "--nofork", "--print-address"});
        if (!bus_.waitForStarted(5000)) QSKIP("dbus-daemon is not available");
        QVERIFY(bus_.waitForReadyRead(5000));
        const QByteArray address = bus_.readLine().trimmed();
        QVERIFY(!address.isEmpty());
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);

        QDBusConnection fake = QDBusConnection::connectToBus(QString::fromUtf8(address), "fake-portal");
        QVERIFY(fake.isConnected());
        portal_ = new FakePortal();
        portal_->moveToThread(&portal_thread_);
        portal_thread_.start();
        QVERIFY(fake.registerObject("/org/freedesktop/portal/desktop", portal_, QDBusConnection::ExportAllSlots));
        QVERIFY(fake.registerService("org.freedesktop.portal.Desktop"));
    }

    void cleanupTestCase() {
        QDBusConnection::disconnectFromBus("fake-portal");
        portal_thread_.quit();
        portal_thread_.wait();
        delete portal_;
        bus_.kill();
        bus_.waitForFinished();
    }

    void portal_color_scheme_data() {
        QTest::addColumn<int>("scheme");
        QTest::addColumn<bool>("wrong_answer");
        QTest::addColumn<bool>("dark");
        QTest::newRow("prefers dark") << 1 << false << true;
        QTest::newRow("no preference") << 0 << false << false;
        QTest::newRow("prefers light") << 2 << false << false;
        QTest::newRow("answer of another type") << 1 << true << false;
    }
    void portal_color_scheme() {
        QFETCH(int, scheme);
        QFETCH(bool, wrong_answer);
        QFETCH(bool, dark);
        portal_->scheme = scheme;
        portal_->wrong_key = wrong_answer;
        QCOMPARE(qm::ui::is_system_dark(), dark);
    }

    // Last: without the portal on the bus the answer is light.
    void without_portal_is_light() {
        portal_->scheme = 1;
        QDBusConnection fake("fake-portal");
        QVERIFY(fake.unregisterService("org.freedesktop.portal.Desktop"));
        QVERIFY(!qm::ui::is_system_dark());
    }
};

QTEST_MAIN(ThemesTest)
#include "test_themes.moc"
