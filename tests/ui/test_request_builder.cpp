// The window's size text. The request rules themselves are tested in tests/request; the window's
// use of them in test_main_window.
#include <QtTest>

#include "ui/request_builder.h"

using namespace qm;

// Pins the text format_bytes gives for sizes from zero to past its largest unit, as a table of
// byte counts and expected strings run through one slot.
class TestRequestBuilder : public QObject {
    Q_OBJECT
private slots:
    void format_bytes_data() {
        QTest::addColumn<double>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << 0.0 << "0 B";
        QTest::newRow("1000") << 1000.0 << "1000 B";
        QTest::newRow("1023") << 1023.0 << "1023 B";
        QTest::newRow("1024") << 1024.0 << "1.00 KB";
        QTest::newRow("1536") << 1536.0 << "1.50 KB";
        // 1048575 / 1024 is 1023.999, which two decimals round to 1024.00; the unit is settled
        // before rounding, so it stays KB.
        QTest::newRow("just below MB") << 1048575.0 << "1024.00 KB";
        QTest::newRow("MB") << 1048576.0 << "1.00 MB";
        QTest::newRow("PB") << 1125899906842624.0 << "1.00 PB";
        // PB is the last unit: 2^60 bytes reads as 1024 PB.
        QTest::newRow("beyond PB") << 1152921504606846976.0 << "1024.00 PB";
    }
    void format_bytes() {
        QFETCH(double, bytes);
        QFETCH(QString, text);
        QCOMPARE(QString::fromStdString(qm::format_bytes(bytes)), text);
    }
};

QTEST_GUILESS_MAIN(TestRequestBuilder)
#include "test_request_builder.moc"
