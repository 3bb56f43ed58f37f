// The webhook delivery against a real HTTP(S) server on loopback: the exact body and content
// type, error statuses, addresses that cannot be used, and servers that never finish answering.
#include "engine/report/curl_client.h"
#include "engine/report/notifications.h"
#include "tests/engine/report_peers.h"
#include "tests/support/local_clock.h"
#include "tests/support/run_harness.h"
#include "tests/support/run_parts.h"

#include <gtest/gtest.h>

#include <future>

namespace qm {
namespace {

using test::Peer;
using test::TestCertificates;

// Turns the hex digits the peer reports for a body back into bytes, two digits at a time: "7b22"
// gives the two characters that open the JSON object. An odd last digit is dropped, an empty
// string gives an empty body, and a pair that does not start with a hex digit makes std::stoi
// throw, which fails the test.
std::string from_hex(const std::string& hex) {
    std::string out;
    // Comparing i + 1 with the size, rather than i with size() - 1, keeps the unsigned arithmetic
    // from wrapping round on an empty string.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

SearchConfig webhook_config(const std::string& url) {
    SearchConfig cfg;
    cfg.webhook_enabled = true;
    cfg.webhook_url = url;
    return cfg;
}

// Fixes the figures and the clock the report prints, so that the body can be compared whole. The
// size is 3.45 * 1048576 rounded down, hence "3.45 MB" in the expected text.
void set_figures(test::RunParts& run) {
    run.stats.matched = 12;
    run.stats.matched_size = 3617587;  // 3.45 MB
    run.stats.scanned = 1000;
    run.stats.copied = 0;
    run.clock = [] { return test::fixed_local_time(2026, 3, 7, 14, 5, 9); };
}

TEST(Webhook, PostsTheReportAsJsonOverHttpAndHttps) {
    const auto& certs = TestCertificates::get();
    const std::string expected_body =
        "{\"content\":\"```\\n"
        "╔════════════════════════════════════════╗\\n"
        "║      REPORT: 2026-03-07  14:05:09      ║\\n"
        "╚════════════════════════════════════════╝\\n"
        "\\n"
        "Found:     12 (3.45 MB)\\n"
        "Scanned:   1000\\n"
        "Time:       1.23 s\\n"
        "Copied:     0"
        "\\n```\"}";
    // With regular expressions the report names the option and the patterns.
    const std::string regex_body = expected_body.substr(0, expected_body.size() - 7) +
        "\\nRegular expression: [a-z]{3}, x\\\\d" + expected_body.substr(expected_body.size() - 7);
    struct Row {
        const char* name;
        bool tls;
        bool regex;
    } rows[] = {{"http", false, false}, {"https", true, false}, {"http, regular expressions", false, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::string> args{"--mode", "ok"};
        if (row.tls) args.insert(args.end(), {"--cert", certs.server_cert, "--key", certs.server_key});
        Peer peer("http_peer.py", args);
        // The query string is there to be checked below: the server must receive it together with
        // the path.
        SearchConfig cfg = webhook_config(std::string(row.tls ? "https" : "http") +
                                          "://127.0.0.1:" + std::to_string(peer.port()) + "/hooks/a?b=c");
        if (row.regex) {
            cfg.opt_content_regex = true;
            // The second pattern is the three characters x\d; its backslash comes out doubled in
            // the JSON body.
            cfg.content_keywords = {"[a-z]{3}", "x\\d"};
        }
        test::RunParts run(cfg);
        set_figures(run);

        // 1.234 seconds must come out rounded as "1.23 s". The CA file is what lets the https row
        // accept the test server's certificate.
        report::send_notifications(run.context, 1.234, certs.ca);

        const auto lines = run.log();
        // lines.front() is evaluated only when the check fails, that is when there is a line, so
        // an empty log is no problem here.
        EXPECT_TRUE(lines.empty()) << lines.front();
        const auto posts = peer.events("post");
        // Has to be an ASSERT, since posts[0] is read next.
        ASSERT_EQ(posts.size(), 1u);
        EXPECT_EQ(posts[0]["path"], "/hooks/a?b=c");
        EXPECT_EQ(posts[0]["content_type"], "application/json");
        EXPECT_EQ(from_hex(posts[0]["body_hex"]), row.regex ? regex_body : expected_body);
    }
}

TEST(Webhook, ErrorStatusCountsAsDelivered) {
    Peer peer("http_peer.py", {"--mode", "error"});
    test::RunParts run(webhook_config("http://127.0.0.1:" + std::to_string(peer.port()) + "/"));
    report::send_notifications(run.context, 0.5, "");
    EXPECT_TRUE(run.log().empty());
    // Exactly one request: an error status does not make the sender post again.
    EXPECT_EQ(peer.events("post").size(), 1u);
}

// Each failure is logged once with its description, and the e-mail after it still goes out.
TEST(Webhook, UnusableAddressesAreLoggedAndTheEmailStillGoes) {
    const auto& certs = TestCertificates::get();
    // One mail server takes the e-mails of all the rows; they are added up after the loop.
    Peer smtp("smtp_peer.py", {"--mode", "plain"});
    Peer https("http_peer.py", {"--cert", certs.server_cert, "--key", certs.server_key});
    Peer wrong_host("http_peer.py", {"--cert", certs.other_host_cert, "--key", certs.other_host_key});
    const std::string https_url = "https://127.0.0.1:" + std::to_string(https.port()) + "/";
    struct Row {
        const char* name;
        std::string url;
        std::string ca_file;
    } rows[] = {
        {"empty", "", certs.ca},
        {"malformed", "http://exa mple/", certs.ca},
        {"no scheme or host", "::::", certs.ca},
        {"local file", "file:///etc/hostname", certs.ca},
        {"other protocol", "ftp://127.0.0.1:" + std::to_string(https.port()) + "/", certs.ca},
        {"nothing listening", "http://127.0.0.1:" + std::to_string(test::closed_port()) + "/", certs.ca},
        {"unknown host", "http://no-such-host.invalid/", certs.ca},
        {"certificate not trusted by the system", https_url, ""},
        {"certificate for another host", "https://127.0.0.1:" + std::to_string(wrong_host.port()) + "/", certs.ca},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        SearchConfig cfg = webhook_config(row.url);
        // The e-mail settings are valid in every row, so only the webhook can fail.
        cfg.email_enabled = true;
        cfg.email_security = "None";
        cfg.email_smtp = "127.0.0.1";
        cfg.email_port = smtp.port();
        cfg.email_user = "alice@example.test";
        cfg.email_to = "bob@example.test";
        test::RunParts run(cfg);

        report::send_notifications(run.context, 0.1, row.ca_file);

        const auto lines = run.log();
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_TRUE(lines[0].starts_with("Err Webhook: ")) << lines[0];
        // Something must follow the prefix: a failure without a description would pass the check
        // above.
        EXPECT_GT(lines[0].size(), std::string("Err Webhook: ").size());
        EXPECT_EQ(lines[1], "Email OK.");
    }
    // The https server is addressed by two rows, once as ftp and once without the test CA. No post
    // may reach it, so a refused certificate must stop the transfer before the request is sent.
    EXPECT_TRUE(https.events("post").empty());
    EXPECT_TRUE(wrong_host.events("post").empty());
    EXPECT_EQ(smtp.events("data").size(), std::size(rows));
}

// The run reports after its summary when it walked, also with nothing found, and not at all
// when it failed before walking.
TEST(Webhook, RunReportsAfterItsSummaryButNotAfterAFailure) {
    // "blocker" lies outside docs, the folder searched, so it never adds to the count and
    // "Scanned" stays 1. "alpha" gives the 5.00 B.
    test::TempTree tree({{"docs/a.txt", "alpha"}, {"blocker", "a file, not a folder"}});
    Peer peer("http_peer.py", {"--mode", "ok"});
    struct Row {
        const char* name;
        std::vector<std::string> masks;
        bool copy_into_a_file;
        std::string expected_found;  // as escaped in the JSON body; empty: nothing may be posted
    } rows[] = {
        {"one match", {"*.txt"}, false, "Found:     1 (5.00 B)\\nScanned:   1\\n"},
        {"no match", {"*.none"}, false, "Found:     0 (0.00 B)\\nScanned:   1\\n"},
        {"copy folder cannot be made", {"*.txt"}, true, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        SearchConfig cfg = webhook_config("http://127.0.0.1:" + std::to_string(peer.port()) + "/");
        cfg.search_path = tree.path("docs");
        cfg.file_masks = row.masks;
        cfg.sound_enabled = false;
        if (row.copy_into_a_file) {
            cfg.do_copy = true;
            // The copy target is an existing regular file, so no folder can be made there and the
            // run fails before it walks.
            cfg.target_copy_path = tree.path("blocker");
        }
        // The peer serves all the rows and its events pile up, so each row counts from what was
        // there before it.
        const auto posts_before = peer.events("post").size();

        // The harness checks that "finish" comes once and last, and fails or not as the row says.
        const test::RunOutcome run = test::run_engine(cfg, {.expect_failure = row.expected_found.empty()});

        ASSERT_EQ(run.log.size(), 2u);  // "Start: ..." and the summary; no "Err ..." line
        EXPECT_EQ(run.log.back(), run.summary);
        const auto posts = peer.events("post");
        if (row.expected_found.empty()) {
            EXPECT_TRUE(run.summary.starts_with("ERR: ")) << run.summary;
            EXPECT_EQ(posts.size(), posts_before);
        } else {
            ASSERT_EQ(posts.size(), posts_before + 1);
            const std::string body = from_hex(posts.back()["body_hex"]);
            // Only a part is looked for, because the date and the duration in the body are not
            // fixed in this test.
            EXPECT_NE(body.find(row.expected_found), std::string::npos) << body;
        }
    }
}

// Short limits stand in for the product's 10 s / 30 s so that the test stays quick; the peers'
// own lifetime bounds the test should the limits fail to cut in.
TEST(Webhook, ServersThatNeverFinishAreCutOff) {
    // Handed straight to post_webhook, as send_notifications is given no limits here. The values
    // go by position.
    const report::TransferLimits quick{2, 4, 4, 1, 2};
    struct Row {
        const char* name;
        const char* script;
        std::vector<std::string> args;
    } rows[] = {
        {"reads the request, never answers", "http_peer.py", {"--mode", "silent", "--lifetime", "40"}},
        {"never reads, never answers", "stall_peer.py", {"--mode", "silent", "--lifetime", "40"}},
        {"answers one byte at a time", "stall_peer.py", {"--mode", "trickle", "--speaks", "http", "--lifetime", "40"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Peer peer(row.script, row.args);
        const std::string url = "http://127.0.0.1:" + std::to_string(peer.port()) + "/";
        // Runs on a thread of its own so that the wait below can give up. The future is declared
        // after the peer and the URL and so is destroyed first; its destructor waits for the
        // transfer, which keeps the captured references valid even when an ASSERT leaves early.
        auto result = std::async(std::launch::async, [&] { return report::post_webhook(url, "{}", quick, {}); });
        // 20 s lies well above the short limits and below the peers' 40 s lifetime, so a result in
        // time comes from the limits and not from the peer going away.
        ASSERT_EQ(result.wait_for(std::chrono::seconds(20)), std::future_status::ready);
        const auto failure = result.get();
        // A cut-off must come back as a failure with a description; an empty result would mean the
        // post counted as delivered.
        ASSERT_TRUE(failure.has_value());
        EXPECT_FALSE(failure->empty());
    }
}

}  // namespace
}  // namespace qm
