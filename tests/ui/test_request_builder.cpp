// The request built from the controls: splitting, trimming, date bounds, size units, port.
#include <QtTest>

#include "ui/request_builder.h"

using namespace qm;

namespace {
QStringList q(const std::vector<std::string>& v) {
    QStringList out;
    for (const auto& s : v) out << QString::fromStdString(s);
    return out;
}
}  // namespace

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
        QTest::newRow("just below MB") << 1048575.0 << "1024.00 KB";
        QTest::newRow("MB") << 1048576.0 << "1.00 MB";
        QTest::newRow("PB") << 1125899906842624.0 << "1.00 PB";
        QTest::newRow("beyond PB") << 1152921504606846976.0 << "1024.00 PB";
    }
    void format_bytes() {
        QFETCH(double, bytes);
        QFETCH(QString, text);
        QCOMPARE(QString::fromStdString(qm::format_bytes(bytes)), text);
    }

    void parse_date_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("date");  // "y-m-d", or empty for none
        QTest::newRow("plain") << "2024-03-05" << "2024-3-5";
        QTest::newRow("single digits") << "2024-3-5" << "2024-3-5";
        QTest::newRow("blanks around") << "  2024-12-31\t" << "2024-12-31";
        QTest::newRow("leap day") << "2024-02-29" << "2024-2-29";
        QTest::newRow("no leap day") << "2023-02-29" << "";
        QTest::newRow("30 February") << "2024-02-30" << "";
        QTest::newRow("month 13") << "2024-13-01" << "";
        QTest::newRow("day 0") << "2024-01-00" << "";
        QTest::newRow("short year") << "24-01-01" << "";
        QTest::newRow("three-digit month") << "2024-001-01" << "";
        QTest::newRow("trailing text") << "2024-01-01x" << "";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("year zero") << "0000-01-01" << "";
    }
    void parse_date() {
        QFETCH(QString, text);
        QFETCH(QString, date);
        auto d = parse_date_safe(text.toStdString());
        QString got = d ? QStringLiteral("%1-%2-%3").arg(d->year).arg(d->month).arg(d->day) : QString();
        QCOMPARE(got, date);
        if (d) QCOMPARE(d->hour + d->minute + d->second, 0);
    }

    void splitting() {
        QCOMPARE(q(split_masks("*.txt, ,*.log")), (QStringList{"*.txt", "", "*.log"}));
        QCOMPARE(q(split_masks("")), QStringList{""});
        QCOMPARE(q(split_keywords("  a, ,b  ")), (QStringList{"a", "b"}));
        QCOMPARE(q(split_keywords(" , ,, ")), QStringList{});
        // Non-breaking and ideographic spaces count as white space too.
        QCOMPARE(q(split_keywords("\u00a0x\u3000,y")), (QStringList{"x", "y"}));
    }

    void request_fields() {
        FormState f;
        f.path = " /data ";
        f.masks = "*.txt, ,*.log";
        f.excludes = "";
        f.content = " a, ,b ";
        f.copy_target = " /out";
        f.v_copy = f.v_case = f.v_whole = f.v_archives = true;
        f.encoding = "CP1250";
        f.v_date = true;
        f.date_from = "2024-1-2";
        f.date_to = "2024-02-30";  // not a date: no upper bound, filter still on
        f.v_em = true;
        f.smtp = "mail.example";
        f.port = " +465 ";
        const SearchConfig c = build_request(f);
        QCOMPARE(c.search_path, std::string(" /data "));
        QCOMPARE(q(c.file_masks), (QStringList{"*.txt", "", "*.log"}));
        QCOMPARE(q(c.exclude_masks), QStringList{""});
        QCOMPARE(q(c.content_keywords), (QStringList{"a", "b"}));
        QCOMPARE(c.target_copy_path, std::string(" /out"));
        QVERIFY(c.do_copy && c.opt_case && c.opt_whole && c.search_archives);
        QVERIFY(!c.opt_not && !c.opt_hex && !c.opt_all && !c.regex_enabled && !c.skip_hidden);
        QCOMPARE(c.opt_encoding, std::string("CP1250"));
        QVERIFY(c.date_enabled);
        QVERIFY(c.date_from && *c.date_from == (LocalDateTime{2024, 1, 2, 0, 0, 0, 0}));
        QVERIFY(!c.date_to);
        QVERIFY(c.email_enabled);
        QCOMPARE(c.email_port, 465);
        QVERIFY(!c.size_enabled);
    }

    void date_to_is_end_of_day() {
        FormState f;
        f.v_date = true;
        f.date_from = "nonsense";
        f.date_to = "2024-2-9";
        const SearchConfig c = build_request(f);
        QVERIFY(!c.date_from);
        QVERIFY(c.date_to && *c.date_to == (LocalDateTime{2024, 2, 9, 23, 59, 0, 0}));
        f.v_date = false;
        const SearchConfig off = build_request(f);
        QVERIFY(!off.date_enabled && !off.date_from && !off.date_to);
    }

    void size_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<double>("bytes");
        QTest::newRow("KB fraction") << "1.5" << "KB" << true << 1536.0;
        QTest::newRow("blanks and sign") << " +2 " << "MB" << true << 2097152.0;
        QTest::newRow("exponent") << "1e3" << "B" << true << 1000.0;
        QTest::newRow("GB") << "1" << "GB" << true << 1073741824.0;
        QTest::newRow("unknown unit") << "7" << "TB" << true << 7.0;
        QTest::newRow("negative") << "-1" << "B" << true << -1.0;
        QTest::newRow("not a number") << "abc" << "KB" << false << 0.0;
        QTest::newRow("empty") << "" << "KB" << false << 0.0;
        QTest::newRow("two signs") << "+-1" << "KB" << false << 0.0;
    }
    void size() {
        QFETCH(QString, text);
        QFETCH(QString, unit);
        QFETCH(bool, enabled);
        QFETCH(double, bytes);
        FormState f;
        f.v_size = true;
        f.size_op = "<";
        f.size_text = text.toStdString();
        f.size_unit = unit.toStdString();
        const SearchConfig c = build_request(f);
        QCOMPARE(c.size_enabled, enabled);
        QCOMPARE(c.size_bytes, bytes);
        QCOMPARE(c.size_operator, std::string(enabled ? "<" : ">"));
    }

    void port_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("port");
        QTest::newRow("plain") << "25" << 25;
        QTest::newRow("blanks") << " 2525 " << 2525;
        QTest::newRow("letters") << "abc" << 587;
        QTest::newRow("empty") << "" << 587;
        QTest::newRow("fraction") << "25.0" << 587;
        QTest::newRow("huge") << "99999999999" << 587;
    }
    void port() {
        QFETCH(QString, text);
        QFETCH(int, port);
        FormState f;
        f.port = text.toStdString();
        QCOMPARE(build_request(f).email_port, port);
    }
};

QTEST_GUILESS_MAIN(TestRequestBuilder)
#include "test_request_builder.moc"
