/*
 * Builds the report text once and offers it to two independent deliveries, so a webhook that fails
 * does not keep the e-mail from being tried. The time is read once and passed to the helpers,
 * which is why they take `now` instead of asking the run. The shared building step and each
 * delivery have their own try block, and the `log` lambda both writes the error line and turns the
 * result false.
 */
#include "engine/report/notifications.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <random>
#include <exception>

#include "engine/changes/saved_run.h"
#include "engine/report/curl_client.h"
#include "engine/report/run_report.h"
#include "text/size_text.h"
#include "text/time_text.h"
#include "i18n/lang_manager.h"
#include "platform/local_time.h"
#include "platform/paths.h"
#include "platform/sound.h"

namespace qm::report {

namespace {

// The report's date in local time, cut to the whole second as "%S" shows it.
std::optional<LocalDateTime> to_local(double seconds) {
    auto t = platform::to_local_time(seconds);
    if (t) t->microsecond = 0;
    return t;
}

// A moment without a local form still gives a box: the title then shows a default LocalDateTime.
std::string ascii_header_at(double now) {
    return header_box(report_title(LM().get("report_header"), to_local(now).value_or(LocalDateTime{})));
}

// Unique for every message: the moment in hex, then 64 random bits.
std::string message_id_part(double now) {
    std::random_device random;
    // The cast must come before the shift: random() gives an unsigned int, usually 32 bits wide,
    // and shifting that by 32 would be undefined.
    const std::uint64_t bits = (static_cast<std::uint64_t>(random()) << 32) ^ random();
    char buf[48];
    // Converting a negative double to unsigned is undefined, so a clock before the epoch counts as
    // 0; the fraction is dropped. With now = 255.9 the text is "ff." and 16 digits. The longest
    // result, 16 + 1 + 16 characters and the terminator, takes 34 bytes.
    std::snprintf(buf, sizeof buf, "%llx.%016llx", static_cast<unsigned long long>(std::max(now, 0.0)),
                  static_cast<unsigned long long>(bits));
    return buf;
}

}  // namespace

std::string ascii_header(const RunContext& run) { return ascii_header_at(run.now()); }

bool send_notifications(const RunContext& run, double duration, const std::string& tls_ca_file,
                        const changes::ChangeLists* changes) {
    const SearchConfig& config = run.config;
    const Stats& stats = run.stats;
    bool delivered = true;
    auto log = [&run, &delivered](const std::string& line) {
        delivered = false;
        run.log(line, LogKind::kError);
    };
    if (!config.webhook_enabled && !config.email_enabled) return true;

    // Every failure ends here as a log line; none reaches the run or changes its summary.
    std::string text;
    std::string size_text;
    std::string changes_text;
    // One reading of the clock for the report's header and the e-mail's Date.
    const double now = run.now();
    try {
        // The counters are read one by one, and `matched` again for the subject, so the figures
        // agree only when no thread is still counting.
        size_text = text::size_text_two_decimals(static_cast<double>(stats.matched_size.load()));
        const report::ReportLabels labels{LM().get("report_header"), LM().get("report_found"),
                                          LM().get("report_scanned"), LM().get("report_time"),
                                          LM().get("report_copied")};
        const report::ReportFigures figures{stats.matched.load(), size_text, stats.scanned.load(), stats.copied.load(),
                                            duration};
        text = report::run_report(ascii_header_at(now), labels, figures);
        if (config.opt_content_regex && !config.opt_hex) {
            // run_report ends without a line feed, so the pattern line needs one in front.
            text += '\n';
            text += report::content_regex_line(LM().get("opt_content_regex"), config.content_keywords);
        }
        if (changes)
            changes_text = report::changes_section({LM().get("report_new"), LM().get("report_changed"),
                                                    LM().get("report_gone"), LM().get("report_carried")},
                                                   *changes);
    } catch (const std::exception& e) {
        // Without the text neither delivery can start, so each one asked for gets its own failure
        // line.
        if (config.webhook_enabled) log(std::string("Err Webhook: ") + e.what());
        if (config.email_enabled) log(std::string("Err Email: ") + e.what());
        return false;
    }
    const report::TlsTrust trust{tls_ca_file};

    if (config.webhook_enabled) {
        try {
            // The change lists travel as JSON fields here, so changes_text is left to the e-mail.
            if (auto failure = report::post_webhook(config.webhook_url, report::webhook_body(text, changes),
                                                    report::kWebhookLimits, trust))
                log("Err Webhook: " + *failure);
        } catch (const std::exception& e) {
            log(std::string("Err Webhook: ") + e.what());
        }
    }

    if (config.email_enabled) {
        try {
            // Filled by position: the order must follow MailRequest's fields, and as most are
            // strings, a swapped pair would still compile. It is built inside the try because
            // std::random_device may throw.
            const report::MailRequest mail{config.email_security,
                                           config.email_smtp,
                                           config.email_port,
                                           config.email_user,
                                           config.email_pass,
                                           config.email_to,
                                           report::email_subject(stats.matched.load(), size_text),
                                           changes_text.empty() ? text : text + "\n\n" + changes_text,
                                           text::email_date(now, to_local(now)),
                                           report::email_message_id(message_id_part(now), config.email_user)};
            if (auto failure = report::send_mail(mail, report::kSmtpLimits, trust)) log("Err Email: " + *failure);
            else run.log("Email OK.");
        } catch (const std::exception& e) {
            log(std::string("Err Email: ") + e.what());
        }
    }
    return delivered;
}

void play_sound(const RunContext& run, const std::string& sound_file) {
    if (!run.config.sound_enabled) return;
    try {
        // Inside the try as well, since building the path allocates and may throw.
        const std::string path = sound_file.empty() ? platform::executable_dir() + "/notify.wav" : sound_file;
        platform::play_sound_async(path);
    } catch (...) {
        // The sound is a courtesy; nothing about it may reach the run.
    }
}

}  // namespace qm::report
