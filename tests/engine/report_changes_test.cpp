// The run report of a saved search's runs through the real HTTP and SMTP test servers: the
// webhook body gains the new, changed and gone lists beside its unchanged "content", the e-mail a
// section after its unchanged lines, and a difference whose delivery failed comes with the next.
#include "engine/changes/saved_run.h"
#include "engine/report/run_report.h"
#include "tests/engine/report_peers.h"
#include "tests/support/run_harness.h"
#include "tests/support/temp_tree.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace qm {
namespace {

using test::Peer;
using json = nlohmann::json;

// Turns two hex digits at a time into one byte. A single digit left at the end is ignored, so
// "0a4" gives one byte, and empty input gives an empty string.
std::string from_hex(const std::string& hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

struct Delivery {
    int webhook_port = 0;  // 0: no webhook
    int smtp_port = 0;     // 0: no e-mail
};

// A port of 0 switches that channel off through its enabled flag; the URL and port are filled in
// regardless.
SearchConfig report_config(const std::string& root, const Delivery& to) {
    SearchConfig cfg;
    cfg.search_path = root;
    cfg.file_masks = {"*.txt"};
    cfg.sound_enabled = false;
    cfg.webhook_enabled = to.webhook_port != 0;
    cfg.webhook_url = "http://127.0.0.1:" + std::to_string(to.webhook_port) + "/hook";
    cfg.email_enabled = to.smtp_port != 0;
    cfg.email_security = "None";
    cfg.email_smtp = "127.0.0.1";
    cfg.email_port = to.smtp_port;
    cfg.email_user = "alice@example.test";
    cfg.email_to = "bob@example.test";
    return cfg;
}

// One run, of the saved search when `saved_file` is given; its log.
std::vector<std::string> run(const SearchConfig& cfg, const std::string& saved_file = {}) {
    std::string why;
    std::shared_ptr<changes::SavedRun> saved = saved_file.empty() ? nullptr : changes::SavedRun::begin(saved_file, why);
    test::RunSetup setup;
    // The hook holds its own share of the saved run and hands it to the engine before the search
    // starts. For a plain run the pointer is null.
    setup.before_run = [saved](SearchEngine& engine) { engine.saved_run = saved; };
    return test::run_engine(cfg, setup).log;
}

// Gives a null JSON value when nothing was posted, so that back() is not called on an empty list.
json last_body(const Peer& peer) {
    const auto posts = peer.events("post");
    return posts.empty() ? json() : json::parse(from_hex(posts.back()["body_hex"]));
}

std::string last_mail(const Peer& peer) {
    const auto data = peer.events("data");
    return data.empty() ? std::string() : data.back()["parts"][0]["text"].get<std::string>();
}

TEST(ReportChanges, NewFieldsBesideTheUnchangedReportAndACarriedDifference) {
    Peer webhook("http_peer.py", {"--mode", "ok"});
    Peer smtp("smtp_peer.py", {"--mode", "plain"});
    test::TempTree tree{{{"keep.txt", "a"}, {"edit.txt", "b"}, {"drop.txt", "c"}}}, state;
    // Kept in a second tree, outside the one being searched, and used by every round so that each
    // is compared with what earlier ones left.
    const std::string saved_file = state.path("s.json");
    const Delivery live{webhook.port(), smtp.port()};
    // Ports with nobody listening are not 0, so both channels stay on and their delivery fails.
    const Delivery down{test::closed_port(), test::closed_port()};
    auto p = [&tree](const char* name) { return tree.path(name); };

    struct Round {
        const char* name;
        // A plain function pointer takes only lambdas without captures, which is why the tree is
        // passed in.
        void (*edit)(const test::TempTree&);
        bool delivered;
        std::vector<std::string> news, changed, gone;
        bool carried;
        const char* section;  // the e-mail's section; nullptr: not delivered
    };
    // The rounds build on each other and cannot be reordered. The second changes edit.txt and adds
    // added.txt, but its report is lost; the third removes drop.txt and must report all three.
    // Once that is delivered, the fourth reports later.txt alone.
    const Round rounds[] =
        {
            {"first run: every match is new",
             [](const test::TempTree&) {},
             true,
             {p("drop.txt"), p("edit.txt"), p("keep.txt")},
             {},
             {},
             false,
             "New (3):\n  "},
            {"server down",
             [](const test::TempTree& t) {
        t.write("edit.txt", "bigger");
        t.write("added.txt", "d");
             },
             false,
             {},
             {},
             {},
             false,
             nullptr},
            {"the failed difference comes with the next",
             [](const test::TempTree& t) { std::filesystem::remove(t.path("drop.txt")); },
             true,
             {p("added.txt")},
             {p("edit.txt")},
             {p("drop.txt")},
             true,
             nullptr},
            {"delivered: nothing carried",
             [](const test::TempTree& t) { t.write("later.txt", "e"); },
             true,
             {p("later.txt")},
             {},
             {},
             false,
             nullptr},
    };
    for (const Round& r : rounds) {
        SCOPED_TRACE(r.name);
        r.edit(tree);
        // The peer keeps the posts of earlier rounds, so a failed delivery shows as an unchanged
        // count, not as an empty list.
        const std::size_t posts_before = webhook.events("post").size();
        const std::vector<std::string> log = run(report_config(tree.root(), r.delivered ? live : down), saved_file);
        const bool failed =
            std::any_of(log.begin(), log.end(), [](const std::string& l) { return l.starts_with("Err "); });
        EXPECT_EQ(failed, !r.delivered);
        if (!r.delivered) {
            EXPECT_EQ(webhook.events("post").size(), posts_before);
            continue;
        }
        const json body = last_body(webhook);
        // JSON arrays compare in order, so the paths must come in the order the round lists them.
        EXPECT_EQ(body["new"], json(r.news));
        EXPECT_EQ(body["changed"], json(r.changed));
        EXPECT_EQ(body["gone"], json(r.gone));
        EXPECT_EQ(body["changes_counts"],
                  json({{"new", r.news.size()}, {"changed", r.changed.size()}, {"gone", r.gone.size()}}));
        EXPECT_EQ(body["carried_over"], r.carried);
        const std::string mail = last_mail(smtp);
        std::string section;
        // Rebuilds the expected section. An empty list still gets its heading, such as "Changed
        // (0):", and the blocks are joined by one line break.
        for (const auto& [label, paths] : {std::pair{"New", r.news}, {"Changed", r.changed}, {"Gone", r.gone}}) {
            section += (section.empty() ? "" : "\n") + std::string(label) + " (" + std::to_string(paths.size()) + "):";
            for (const std::string& path : paths) section += "\n  " + path;
        }
        if (r.carried) section += "\nIncludes changes of an earlier run whose report could not be delivered.";
        // Compares the rebuilt text with fixed wording, so that the check does not rest on the
        // loop above alone.
        if (r.section) {
            EXPECT_TRUE(section.starts_with(r.section));
        }
        // Without this a shorter mail would make the unsigned subtraction below wrap around.
        ASSERT_GE(mail.size(), section.size());
        EXPECT_EQ(mail.substr(mail.size() - section.size()), section);

        // Every field and line of today's report stays as a plain run of the same tree gives it.
        run(report_config(tree.root(), live));
        // The run just above was given no saved file, so the next round's difference is
        // unaffected. It does send a new post and mail, which is why `body` and `mail` were
        // fetched before it.
        const json plain = last_body(webhook);
        EXPECT_EQ(plain.size(), 1u);
        EXPECT_EQ(body["content"], plain["content"]);
        const std::string plain_mail = last_mail(smtp);
        // The section is purely an addition: the plain mail, one blank line, then the section.
        EXPECT_EQ(mail, plain_mail + "\n\n" + section);
    }
}

}  // namespace
}  // namespace qm
