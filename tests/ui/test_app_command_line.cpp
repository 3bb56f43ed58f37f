// The window program from a terminal: --help and --version answer there and exit, and without
// a display the program says so in one line of its own instead of aborting.
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QtTest>

#include "quillmere_version.h"

namespace {

struct Ran {
    int exit_code = -1;
    QProcess::ExitStatus status = QProcess::CrashExit;
    QString out, err;
};

Ran run(const QStringList& args, const QProcessEnvironment& env) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(QM_APP_BINARY), args);
    Ran r;
    if (!p.waitForFinished(10000)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.exit_code = p.exitCode();
    r.status = p.exitStatus();
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// A terminal without a graphical session.
QProcessEnvironment no_display() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(name);
    env.insert("HOME", QDir::tempPath());
    return env;
}

}  // namespace

class TestAppCommandLine : public QObject {
    Q_OBJECT
private slots:
    void answers_on_the_terminal_data() {
        QTest::addColumn<QString>("arg");
        QTest::addColumn<QString>("expected");
        QTest::newRow("--help") << "--help"
                                << "Usage: quillmere";
        QTest::newRow("-h") << "-h"
                            << "--version";
        QTest::newRow("--version") << "--version" << QStringLiteral("quillmere %1\n").arg(qm::kVersion);
    }
    // Needs no display at all: nothing is drawn.
    void answers_on_the_terminal() {
        QFETCH(QString, arg);
        QFETCH(QString, expected);
        const Ran r = run({arg}, no_display());
        QCOMPARE(r.status, QProcess::NormalExit);
        QCOMPARE(r.exit_code, 0);
        QVERIFY2(r.out.contains(expected), qPrintable(r.out));
        QCOMPARE(r.err, QString());
    }

    void no_display_is_said_in_one_line() {
        const Ran r = run({}, no_display());
        QCOMPARE(r.status, QProcess::NormalExit);
        QCOMPARE(r.exit_code, 1);
        QVERIFY2(r.err.startsWith("quillmere: no display"), qPrintable(r.err));
        QCOMPARE(r.err.count('\n'), 1);
        QCOMPARE(r.out, QString());
    }
};

QTEST_MAIN(TestAppCommandLine)
#include "test_app_command_line.moc"
