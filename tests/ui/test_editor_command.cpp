// The editor's command: split into arguments by our own rule, each placeholder replaced inside
// its one argument (no file name can add an argument or run anything), and the presets.
#include <QtTest>

#include "ui/editor_command.h"

using namespace qm;

namespace {
// Turns the arguments into a QStringList, which QCOMPARE can set against the expected column and
// print when they differ.
QStringList q(const std::vector<std::string>& args) {
    QStringList out;
    for (const std::string& a : args) out << QString::fromStdString(a);
    return out;
}
}  // namespace

// Tests the splitting alone through split_command, then editor_argv, which also fills in the
// place, and last the presets, whose commands go through editor_argv too.
class TestEditorCommand : public QObject {
    Q_OBJECT
private slots:
    void splits_by_its_own_rule_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QStringList>("expected");  // {"!"} for refused
        QTest::newRow("blanks, tabs, runs of them") << "a  b\tc " << QStringList{"a", "b", "c"};
        QTest::newRow("nothing") << "   " << QStringList{};
        QTest::newRow("double quotes keep blanks")
            << "\"/opt/My Editor/ed\" x" << QStringList{"/opt/My Editor/ed", "x"};
        // Between single quotes a backslash is an ordinary character as well, so the \n stays two
        // characters.
        QTest::newRow("single quotes keep everything") << "'a \"b\" \\n $(x)'" << QStringList{"a \"b\" \\n $(x)"};
        // Between double quotes a backslash escapes only a quote or another backslash. Before the
        // n it is kept.
        QTest::newRow("escapes in double quotes") << "\"a \\\"b\\\" c\\\\d \\n\"" << QStringList{"a \"b\" c\\d \\n"};
        QTest::newRow("escapes outside quotes") << "a\\ b \\'c \\\\" << QStringList{"a b", "'c", "\\"};
        // Only a blank outside quotes ends an argument, so the four pieces form one.
        QTest::newRow("quotes join what touches them") << "x\"a b\"'c'd" << QStringList{"xa bcd"};
        QTest::newRow("empty arguments") << "a \"\" ''" << QStringList{"a", "", ""};
        // No shell reads the command, so these marks are split at blanks and passed on as they
        // stand.
        QTest::newRow("shell marks are text")
            << "ed ; rm -rf ~ | $(id) `id` && >f"
            << QStringList{"ed", ";", "rm", "-rf", "~", "|", "$(id)", "`id`", "&&", ">f"};
        QTest::newRow("double quote left open") << "ed \"a" << QStringList{"!"};
        QTest::newRow("single quote left open") << "ed 'a" << QStringList{"!"};
        QTest::newRow("backslash at the end") << "ed a\\" << QStringList{"!"};
    }
    void splits_by_its_own_rule() {
        QFETCH(QString, command);
        QFETCH(QStringList, expected);
        std::string error;
        const auto args = split_command(command.toStdString(), &error);
        // No row expects a real "!" argument, so this value is free to mean a refusal, which must
        // come with a message.
        if (expected == QStringList{"!"}) {
            QVERIFY(!args);
            QVERIFY(!error.empty());
            return;
        }
        QVERIFY2(args, error.c_str());
        QCOMPARE(q(*args), expected);
    }

    void placeholders_stay_inside_their_argument_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("code") << "code --goto {file}:{line}:{column}"
                              << "/a b/c.txt" << QStringList{"code", "--goto", "/a b/c.txt:12:5"};
        QTest::newRow("kate") << "kate --line {line} --column {column} {file}"
                              << "/x" << QStringList{"kate", "--line", "12", "--column", "5", "/x"};
        QTest::newRow("a file name that is a command")
            << "gedit +{line} {file}"
            << "/t/a; rm -rf ~ $(id) 'q' \"d\".txt"
            << QStringList{"gedit", "+12", "/t/a; rm -rf ~ $(id) 'q' \"d\".txt"};
        // The inserted name is not scanned for placeholders, so its own {line} survives while the
        // one in the command becomes 12.
        QTest::newRow("a file name with placeholders in it is not filled again")
            << "ed {file} {line}"
            << "/t/{line}{column}.txt" << QStringList{"ed", "/t/{line}{column}.txt", "12"};
        QTest::newRow("quoted placeholder") << "\"/opt/My Ed/ed\" \"--open={file}\""
                                            << "/p q" << QStringList{"/opt/My Ed/ed", "--open=/p q"};
        QTest::newRow("no {file}: the file goes last") << "gvim +{line}"
                                                       << "/f" << QStringList{"gvim", "+12", "/f"};
    }
    void placeholders_stay_inside_their_argument() {
        QFETCH(QString, command);
        QFETCH(QString, file);
        QFETCH(QStringList, expected);
        const auto argv = editor_argv(command.toStdString(), {file.toStdString(), 12, 5});
        QVERIFY(argv);
        QCOMPARE(q(*argv), expected);
    }

    void an_empty_or_unreadable_command_gives_nothing() {
        std::string error;
        // Blanks alone split without an error into no arguments, as the "nothing" row above shows.
        // editor_argv still refuses them, since there is no program to start.
        QVERIFY(!editor_argv("  ", {"/f", 1, 1}, &error));
        QVERIFY(!error.empty());
        // The error argument may be left out.
        QVERIFY(!editor_argv("ed 'x", {"/f", 1, 1}));
    }

    // Only what is on the machine is offered; every preset names its place with placeholders.
    void presets_are_those_found() {
        // The test function stands in for looking on the machine. It names kate first, yet Visual
        // Studio Code leads the result, so the order is that of the presets.
        const auto found = presets_found([](const std::string& p) { return p == "kate" || p == "code"; });
        QStringList names;
        for (const EditorPreset& p : found) names << p.name;
        QCOMPARE(names, (QStringList{"Visual Studio Code", "Kate"}));
        // Goes through the full list, not just those found. The first argument must equal the
        // program that was looked for, so that an offered preset starts what was found.
        for (const EditorPreset& p : editor_presets()) {
            const auto argv = editor_argv(p.command, {"/F", 7, 3});
            QVERIFY2(argv && argv->front() == p.program, p.name);
            QVERIFY2(QString::fromStdString(p.command).contains("{line}"), p.name);
            QVERIFY2(QString::fromStdString(p.command).contains("{file}"), p.name);
        }
    }
};

QTEST_MAIN(TestEditorCommand)
#include "test_editor_command.moc"
