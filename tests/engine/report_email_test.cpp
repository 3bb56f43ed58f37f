// The report e-mail against a real SMTP server on loopback in its three set-ups (plain without
// login, STARTTLS with login, implicit TLS): what the server received, and each way it can fail.
#include "engine/report/curl_client.h"
#include "engine/report/notifications.h"
#include "engine/report/run_report.h"
#include "tests/engine/report_peers.h"
#include "tests/support/local_clock.h"
#include "tests/support/run_parts.h"
#include "text/time_text.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <ctime>
#include <future>
#include <iterator>
#include <regex>
#include <set>

namespace qm {
namespace {

using test::Peer;
using test::TestCertificates;

constexpr const char* kPassword = "s3cret-pass";

// The moment every report below is dated.
double report_time() { return test::fixed_local_time(2026, 12, 24, 9, 30, 0); }

// The fixed moment as the Date header must give it, made by the C library: the local time and
// the zone's offset (names of day and month are the "C" locale's, as no test sets another).
std::string expected_date() {
    const std::time_t t = static_cast<std::time_t>(report_time());
    std::tm local{};
    ::localtime_r(&t, &local);
    char buf[64];
    std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S %z", &local);
    return buf;
}

// A run with no matches still reports: 0 and 0.00 B.
const std::string kExpectedReport =
    "╔════════════════════════════════════════╗\n"
    "║      REPORT: 2026-12-24  09:30:00      ║\n"
    "╚════════════════════════════════════════╝\n"
    "\n"
    "Found:     0 (0.00 B)\n"
    "Scanned:   7\n"
    "Time:       0.50 s\n"
    "Copied:     3";

SearchConfig mail_config(const std::string& security, int port, const std::string& password) {
    SearchConfig cfg;
    cfg.email_enabled = true;
    cfg.email_security = security;
    cfg.email_smtp = "127.0.0.1";
    cfg.email_port = port;
    cfg.email_user = "alice@example.test";
    cfg.email_pass = password;
    cfg.email_to = "bob@example.test, Carol <carol@example.test>";
    return cfg;
}

// Delivers the report of a run that scanned 7 files and copied 3 as `cfg` asks, trusting the
// test CA or the system's certificates; the lines it logged.
std::vector<std::string> deliver(const SearchConfig& cfg, bool trust_test_ca = true) {
    test::RunParts run(cfg);
    run.stats.scanned = 7;
    run.stats.copied = 3;
    run.clock = report_time;
    report::send_notifications(run.context, 0.5, trust_test_ca ? TestCertificates::get().ca : "");
    return run.log();
}

std::vector<std::string> tls_args(bool other_host = false) {
    const auto& c = TestCertificates::get();
    return {"--cert", other_host ? c.other_host_cert : c.server_cert, "--key",
            other_host ? c.other_host_key : c.server_key};
}

std::vector<std::string> join(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(Email, DeliversTheReportInEachSetUp) {
    struct Row {
        const char* name;
        std::vector<std::string> peer_args;
        std::string security;
        std::string password;
        std::string expected_exchange;
        std::string expected_mechanism;  // empty: no login
    } rows[] = {
        {"plain without login", {"--mode", "plain"}, "None", "", "ehlo rcpt rcpt data quit", ""},
        {"STARTTLS, PLAIN preferred", join({"--mode", "starttls", "--password", kPassword}, tls_args()), "STARTTLS",
         kPassword, "ehlo starttls ehlo auth rcpt rcpt data quit", "PLAIN"},
        {"STARTTLS, CRAM-MD5 before the others",
         join({"--mode", "starttls", "--password", kPassword, "--mechanisms", "LOGIN,PLAIN,CRAM-MD5"}, tls_args()),
         "STARTTLS", kPassword, "ehlo starttls ehlo auth rcpt rcpt data quit", "CRAM-MD5"},
        {"STARTTLS, LOGIN when it is all there is",
         join({"--mode", "starttls", "--password", kPassword, "--mechanisms", "LOGIN"}, tls_args()), "STARTTLS",
         kPassword, "ehlo starttls ehlo auth rcpt rcpt data quit", "LOGIN"},
        {"implicit TLS", join({"--mode", "tls", "--password", kPassword}, tls_args()), "SSL/TLS", kPassword,
         "ehlo auth rcpt rcpt data quit", "PLAIN"},
    };
    std::set<std::string> message_ids;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Peer peer("smtp_peer.py", row.peer_args);
        const auto lines = deliver(mail_config(row.security, peer.port(), row.password));

        EXPECT_EQ(lines, std::vector<std::string>{"Email OK."});
        EXPECT_EQ(peer.event_kinds(), row.expected_exchange);
        const auto auth = peer.events("auth");
        if (row.expected_mechanism.empty()) {
            EXPECT_TRUE(auth.empty());
        } else {
            ASSERT_EQ(auth.size(), 1u);
            EXPECT_EQ(auth[0]["mechanism"], row.expected_mechanism);
            EXPECT_EQ(auth[0]["login"], "alice@example.test");
            EXPECT_EQ(auth[0]["ok"], true);
        }
        // After STARTTLS, and throughout implicit TLS, the greeting is encrypted.
        if (row.security == "STARTTLS" || row.security == "SSL/TLS") {
            EXPECT_EQ(peer.events("ehlo").back()["tls"], true);
        }

        const auto data = peer.events("data");
        ASSERT_EQ(data.size(), 1u);
        const auto& m = data[0];
        EXPECT_EQ(m["mail_from"], "alice@example.test");
        EXPECT_EQ(m["rcpt_tos"], (nlohmann::json{"bob@example.test", "carol@example.test"}));
        // Subject, From and To, in this order among themselves (libcurl puts its MIME headers first).
        nlohmann::json own_headers = nlohmann::json::array();
        for (const auto& h : m["headers"])
            if (h[0] == "Subject" || h[0] == "From" || h[0] == "To") own_headers.push_back(h);
        using J = nlohmann::json;
        EXPECT_EQ(own_headers,
                  J::array({J::array({"Subject", "Quillmere Report: 0 files (0.00 B)"}),
                            J::array({"From", "alice@example.test"}),
                            J::array({"To", "bob@example.test, Carol <carol@example.test>"})}));
        // Date and Message-ID, once each: strict servers refuse mail without a date.
        std::vector<std::string> dates, ids;
        for (const auto& h : m["headers"]) {
            if (h[0] == "Date") dates.push_back(h[1]);
            if (h[0] == "Message-ID") ids.push_back(h[1]);
        }
        EXPECT_EQ(dates, std::vector<std::string>{expected_date()});
        ASSERT_EQ(ids.size(), 1u);
        EXPECT_TRUE(std::regex_match(ids[0], std::regex("<[0-9a-f]+\\.[0-9a-f]{16}@example\\.test>"))) << ids[0];
        message_ids.insert(ids[0]);
        EXPECT_EQ(m["content_type"], "multipart/mixed");
        ASSERT_EQ(m["parts"].size(), 1u);
        EXPECT_EQ(m["parts"][0]["content_type"], "text/plain");
        EXPECT_EQ(m["parts"][0]["charset"], "utf-8");
        EXPECT_EQ(m["parts"][0]["text"], kExpectedReport);
    }
    EXPECT_EQ(message_ids.size(), std::size(rows)) << "a Message-ID was given twice";
}

TEST(Email, DateAndMessageIdHeaderValues) {
    struct DateRow {
        const char* name;
        double moment;
        std::optional<LocalDateTime> local;
        const char* expected;
    } dates[] = {
        {"the epoch in UTC", 0, LocalDateTime{1970, 1, 1, 0, 0, 0}, "Thu, 01 Jan 1970 00:00:00 +0000"},
        {"east of UTC, a quarter-hour zone", 1798104600.4, LocalDateTime{2026, 12, 24, 15, 15, 0},
         "Thu, 24 Dec 2026 15:15:00 +0545"},
        {"west of UTC, back into the day before", 1709251200, LocalDateTime{2024, 2, 29, 19, 30, 0},
         "Thu, 29 Feb 2024 19:30:00 -0430"},
        {"no local time: UTC", 1709251200, std::nullopt, "Fri, 01 Mar 2024 00:00:00 +0000"},
        {"no local time, before the epoch", -86400.5, std::nullopt, "Tue, 30 Dec 1969 23:59:59 +0000"},
    };
    for (const auto& row : dates) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(text::email_date(row.moment, row.local), row.expected);
    }
    const std::pair<const char*, const char*> ids[] = {
        {"alice@example.test", "<u.1@example.test>"},
        {"a@b@Mail-1.Example.ORG", "<u.1@Mail-1.Example.ORG>"},
        {"alice", "<u.1@localhost>"},
        {"alice@", "<u.1@localhost>"},
        {"alice@exa mple.test", "<u.1@localhost>"},
        {"alice@example.test>", "<u.1@localhost>"},
    };
    for (auto [sender, expected] : ids) {
        SCOPED_TRACE(sender);
        EXPECT_EQ(report::email_message_id("u.1", sender), expected);
    }
}

// Every failure gives one "Err Email: " line after the webhook has gone out, sends no message,
// and never shows the password.
TEST(Email, FailuresAreLoggedAfterTheWebhookWasSent) {
    Peer webhook("http_peer.py", {"--mode", "ok"});
    Peer plain("smtp_peer.py", {"--mode", "plain"});
    Peer starttls("smtp_peer.py", join({"--mode", "starttls", "--password", kPassword}, tls_args()));
    Peer wrong_host("smtp_peer.py", join({"--mode", "tls", "--password", kPassword}, tls_args(true)));
    struct Row {
        const char* name;
        SearchConfig cfg;
        bool trust_test_ca;
    };
    auto with = [](SearchConfig cfg, auto change) {
        change(cfg);
        return cfg;
    };
    std::vector<Row> rows = {
        {"STARTTLS required but not offered", mail_config("STARTTLS", plain.port(), ""), true},
        {"an unknown security word asks for TLS too", mail_config("whatever", plain.port(), ""), true},
        {"login refused",
         with(mail_config("STARTTLS", starttls.port(), "wrong-" + std::string(kPassword)), [](SearchConfig&) {}), true},
        {"recipient refused",
         with(mail_config("None", plain.port(), ""), [](SearchConfig& c) { c.email_to = "refuse@example.test"; }),
         true},
        {"nothing listening", mail_config("None", test::closed_port(), ""), true},
        {"implicit TLS against a plain server", mail_config("SSL/TLS", plain.port(), ""), true},
        {"certificate not trusted by the system", mail_config("STARTTLS", starttls.port(), kPassword), false},
        {"certificate for another host", mail_config("SSL/TLS", wrong_host.port(), kPassword), true},
        {"empty server name", with(mail_config("None", plain.port(), ""), [](SearchConfig& c) { c.email_smtp = ""; }),
         true},
        {"line break in To",
         with(mail_config("None", plain.port(), ""),
              [](SearchConfig& c) { c.email_to = "bob@example.test\r\nBcc: eve@example.test"; }),
         true},
        {"line break in From",
         with(mail_config("None", plain.port(), ""),
              [](SearchConfig& c) { c.email_user = "alice@example.test\nBcc: eve@example.test"; }),
         true},
    };
    for (auto& row : rows) {
        SCOPED_TRACE(row.name);
        row.cfg.webhook_enabled = true;
        row.cfg.webhook_url = "http://127.0.0.1:" + std::to_string(webhook.port()) + "/";
        const auto posts_before = webhook.events("post").size();
        const auto lines = deliver(row.cfg, row.trust_test_ca);

        ASSERT_EQ(lines.size(), 1u);
        EXPECT_TRUE(lines[0].starts_with("Err Email: ")) << lines[0];
        EXPECT_GT(lines[0].size(), std::string("Err Email: ").size());
        EXPECT_EQ(lines[0].find(kPassword), std::string::npos) << lines[0];
        EXPECT_EQ(webhook.events("post").size(), posts_before + 1);
    }
    for (const Peer* peer : {&plain, &starttls, &wrong_host}) EXPECT_TRUE(peer->events("data").empty());
    // The refused login was tried and refused, and the exchange stopped there.
    const auto auth = starttls.events("auth");
    ASSERT_EQ(auth.size(), 1u);
    EXPECT_EQ(auth[0]["ok"], false);
    EXPECT_TRUE(starttls.events("rcpt").empty());
    // Of all rows that reached the plain server, only the refused recipient's got as far as RCPT:
    // without STARTTLS on offer nothing went on in plain text.
    EXPECT_EQ(plain.events("rcpt").size(), 1u);
}

// A server that takes a login before STARTTLS: only "None", chosen as such, lets the password
// go out unencrypted. Any other word, also one the front ends would have refused or spelt
// otherwise, asks for TLS first.
TEST(Email, NoLoginInClearTextUnlessNoneWasChosen) {
    const struct {
        const char* security;
        bool clear_text;
    } rows[] = {
        {"STARTTLS", false}, {"starttls", false}, {"tls", false}, {"whatever", false}, {"", false}, {"None", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string("security \"") + row.security + "\"");
        Peer peer("smtp_peer.py", join({"--mode", "open", "--password", kPassword}, tls_args()));
        const auto lines = deliver(mail_config(row.security, peer.port(), kPassword));

        EXPECT_EQ(lines, std::vector<std::string>{"Email OK."});
        EXPECT_EQ(peer.event_kinds(),
                  row.clear_text ? "ehlo auth rcpt rcpt data quit" : "ehlo starttls ehlo auth rcpt rcpt data quit");
        const auto auth = peer.events("auth");
        ASSERT_EQ(auth.size(), 1u);
        EXPECT_EQ(auth[0]["ok"], true);
        EXPECT_EQ(auth[0]["tls"], !row.clear_text);
    }
}

// On Windows the trusted certificates are in the system's store, which a libcurl built on
// OpenSSL reads only when told; a CA bundle given for the tests replaces any store.
TEST(Email, TlsTrustsTheOperatingSystemsStoreWhereItHasOne) {
    const struct {
        const char* name;
        report::TlsTrust trust;
        bool os_store;
        long expected;
    } rows[] = {
        {"store of the system", {""}, true, static_cast<long>(CURLSSLOPT_NATIVE_CA)},
        {"CA bundle where the system has a store", {"/tmp/ca.pem"}, true, 0},
        {"CA path built into libcurl", {""}, false, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(report::tls_ssl_options(row.trust, row.os_store), row.expected);
    }
}

// Short limits stand in for the product's; the peers' lifetime bounds the test otherwise.
TEST(Email, ServersThatNeverFinishAreCutOff) {
    const report::TransferLimits quick{2, 4, 3, 1, 2};
    struct Row {
        const char* name;
        std::vector<std::string> args;
    } rows[] = {
        {"never greets", {"--mode", "silent", "--lifetime", "40"}},
        {"greets one byte at a time", {"--mode", "trickle", "--speaks", "smtp", "--lifetime", "40"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Peer peer("stall_peer.py", row.args);
        report::MailRequest mail{"None", "127.0.0.1", peer.port(), "alice@example.test", "", "bob@example.test", "s",
                                 "body", "",          ""};
        auto result = std::async(std::launch::async, [&] { return report::send_mail(mail, quick, {}); });
        ASSERT_EQ(result.wait_for(std::chrono::seconds(20)), std::future_status::ready);
        const auto failure = result.get();
        ASSERT_TRUE(failure.has_value());
        EXPECT_FALSE(failure->empty());
    }
}

}  // namespace
}  // namespace qm
