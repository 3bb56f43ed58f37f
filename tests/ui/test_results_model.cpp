// The results model: batches on top, newest first, the texts shown, headings per language.
#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QtTest>

#include "i18n/lang_manager.h"
#include "ui/results_model.h"

using namespace qm;

namespace {
FoundRow row(std::string path, std::int64_t size = 1, double mtime = 0, bool member = false) {
    return {std::move(path), size, mtime, member};
}
}  // namespace

class TestResultsModel : public QObject {
    Q_OBJECT
private slots:
    void batches_go_on_top_newest_first() {
        ResultsModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        model.prepend_batch({row("a"), row("b")});
        model.prepend_batch({});
        model.prepend_batch({row("c"), row("d"), row("e")});
        QCOMPARE(inserted.count(), 2);  // one insertion per non-empty batch
        QCOMPARE(inserted.at(1).at(1).toInt(), 0);
        QCOMPARE(inserted.at(1).at(2).toInt(), 2);
        QStringList shown;
        for (int r = 0; r < model.rowCount(); ++r) shown << model.index(r, 0).data().toString();
        QCOMPARE(shown, (QStringList{"e", "d", "c", "b", "a"}));
        model.clear();
        QCOMPARE(model.rowCount(), 0);
        model.prepend_batch({row("f")});
        QCOMPARE(model.index(0, 0).data().toString(), QStringLiteral("f"));
    }

    void texts_shown() {
        ResultsModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        const QDateTime when(QDate(2024, 3, 7), QTime(9, 5, 42));
        const double t = static_cast<double>(when.toSecsSinceEpoch()) + 0.75;
        // Not valid UTF-8: shown with U+FFFD, the bytes kept as they are.
        model.prepend_batch(
            {row("/d/\xff.txt", 2048, t), row("/d/a.zip > x/y.txt", -1, t, true), row("/d/z", 5, 1e300)});
        struct Case {
            int r;
            QString path, size, date;
        };
        const Case cases[] = {
            {0, "/d/z", "5 B", ""},
            {1, "/d/a.zip > x/y.txt", "??", "2024-03-07 09:05"},
            {2, "/d/\ufffd.txt", "2.00 KB", "2024-03-07 09:05"},
        };
        for (const Case& c : cases) {
            QCOMPARE(model.index(c.r, ResultsModel::kColPath).data().toString(), c.path);
            QCOMPARE(model.index(c.r, ResultsModel::kColSize).data().toString(), c.size);
            QCOMPARE(model.index(c.r, ResultsModel::kColDate).data().toString(), c.date);
        }
        QCOMPARE(model.row_at(2).path, std::string("/d/\xff.txt"));
        QVERIFY(model.row_at(1).archive_member);
        QVERIFY(!model.index(0, 0).data(Qt::DecorationRole).isValid());
    }

    void headings_follow_language() {
        ResultsModel model;
        QSignalSpy changed(&model, &QAbstractItemModel::headerDataChanged);
        LM().set_current_lang("Deutsch");
        model.retranslate();
        QCOMPARE(changed.count(), 1);
        QCOMPARE(model.headerData(1, Qt::Horizontal).toString(), QString::fromUtf8("Größe"));
        QCOMPARE(model.headerData(2, Qt::Horizontal).toString(), QString::fromUtf8("Änderungsdatum"));
        LM().set_current_lang("English");
        QCOMPARE(model.headerData(0, Qt::Horizontal).toString(), QString::fromStdString(LM().get("col_file")));
        QVERIFY(!model.headerData(0, Qt::Vertical).isValid());
    }
};

QTEST_MAIN(TestResultsModel)
#include "test_results_model.moc"
