#include "engine/report/curl_client.h"

#include <memory>
#include <vector>

#include "engine/report/curl_api.h"
#include "platform/tls_trust.h"

namespace qm::report {

namespace {

constexpr const char* kNoLibrary = "libcurl (interface version 4) cannot be loaded";

// The loaded library; only used once post_webhook or send_mail has found it loaded.
const CurlApi& C() { return *curl_api(); }

struct EasyDeleter {
    void operator()(CURL* h) const { C().easy_cleanup(h); }
};
struct ListDeleter {
    void operator()(curl_slist* l) const { C().slist_free_all(l); }
};
struct MimeDeleter {
    void operator()(curl_mime* m) const { C().mime_free(m); }
};
struct UrlDeleter {
    void operator()(CURLU* u) const { C().url_cleanup(u); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;
using List = std::unique_ptr<curl_slist, ListDeleter>;

Easy make_easy() { return Easy(C().easy_init()); }

bool append(List& list, const std::string& line) {
    curl_slist* grown = C().slist_append(list.get(), line.c_str());
    if (grown == nullptr) return false;
    (void)list.release();
    list.reset(grown);
    return true;
}

size_t discard_body(char*, size_t size, size_t count, void*) { return size * count; }

void apply_common(CURL* h, const TransferLimits& limits, const TlsTrust& trust, char* errbuf) {
    C().easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
    // Timeouts must not rely on SIGALRM: this runs on a worker thread of a larger program.
    C().easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    C().easy_setopt(h, CURLOPT_CONNECTTIMEOUT, limits.connect_s);
    C().easy_setopt(h, CURLOPT_TIMEOUT, limits.total_s);
    C().easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, limits.low_speed_bytes);
    C().easy_setopt(h, CURLOPT_LOW_SPEED_TIME, limits.low_speed_s);
    C().easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    C().easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!trust.ca_file.empty()) C().easy_setopt(h, CURLOPT_CAINFO, trust.ca_file.c_str());
    if (const long bits = tls_ssl_options(trust, platform::trusted_certificates_in_os_store()); bits != 0)
        C().easy_setopt(h, CURLOPT_SSL_OPTIONS, bits);
}

std::string describe(CURLcode rc, const char* errbuf) {
    if (errbuf[0] != '\0') return errbuf;
    return C().easy_strerror(rc);
}

bool has_line_break(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; }

// Mail headers fold and separate with space and tab only (RFC 5322 WSP), so an address list is
// trimmed of those and nothing else; typed texts use trim_white_space's wider rule.
std::string trim_header_blanks(const std::string& s) {
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    const auto last = s.find_last_not_of(" \t");
    return s.substr(first, last - first + 1);
}

// Envelope recipients from a To header: comma-separated, each either a bare address or a
// display name with the address in angle brackets.
std::vector<std::string> recipients(const std::string& to) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= to.size()) {
        std::size_t comma = to.find(',', start);
        if (comma == std::string::npos) comma = to.size();
        std::string item = trim_header_blanks(to.substr(start, comma - start));
        const auto open = item.find('<');
        const auto close = item.rfind('>');
        if (open != std::string::npos && close != std::string::npos && close > open)
            item = item.substr(open, close - open + 1);
        if (!item.empty()) out.push_back(item);
        start = comma + 1;
    }
    return out;
}

// "smtp://host:port" or "smtps://host:port", with the host checked and bracketed by libcurl's
// own URL parser rather than pasted into text.
std::optional<std::string> smtp_url(const MailRequest& mail, std::string& error) {
    if (mail.host.empty()) {
        error = "no SMTP server given";
        return std::nullopt;
    }
    std::unique_ptr<CURLU, UrlDeleter> url(C().url());
    if (!url) {
        error = "out of memory";
        return std::nullopt;
    }
    std::string host = mail.host;
    if (host.find(':') != std::string::npos && host.front() != '[') host = "[" + host + "]";
    const char* scheme = mail.security == kSmtpImplicitTls ? "smtps" : "smtp";
    CURLUcode rc = C().url_set(url.get(), CURLUPART_SCHEME, scheme, 0);
    if (rc == CURLUE_OK) rc = C().url_set(url.get(), CURLUPART_HOST, host.c_str(), 0);
    if (rc == CURLUE_OK) rc = C().url_set(url.get(), CURLUPART_PORT, std::to_string(mail.port).c_str(), 0);
    char* text = nullptr;
    if (rc == CURLUE_OK) rc = C().url_get(url.get(), CURLUPART_URL, &text, 0);
    if (rc != CURLUE_OK) {
        error = std::string("bad SMTP server address: ") + C().url_strerror(rc);
        return std::nullopt;
    }
    std::string result = text;
    C().free(text);
    return result;
}

}  // namespace

long tls_ssl_options(const TlsTrust& trust, bool os_store) {
    return os_store && trust.ca_file.empty() ? static_cast<long>(CURLSSLOPT_NATIVE_CA) : 0L;
}

std::optional<std::string> post_webhook(const std::string& url, const std::string& json_body,
                                        const TransferLimits& limits, const TlsTrust& trust) {
    if (curl_api() == nullptr) return kNoLibrary;
    Easy h = make_easy();
    if (!h) return "cannot start the HTTP client";
    char errbuf[CURL_ERROR_SIZE] = {};
    apply_common(h.get(), limits, trust, errbuf);

    List headers;
    // No "Expect: 100-continue" round trip: the body is small and some servers never answer it.
    if (!append(headers, "Content-Type: application/json") || !append(headers, "Expect:")) return "out of memory";

    C().easy_setopt(h.get(), CURLOPT_URL, url.c_str());
    // A typed address must not reach local files or other protocols.
    C().easy_setopt(h.get(), CURLOPT_PROTOCOLS_STR, "http,https");
    C().easy_setopt(h.get(), CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    C().easy_setopt(h.get(), CURLOPT_HTTPHEADER, headers.get());
    C().easy_setopt(h.get(), CURLOPT_POSTFIELDS, json_body.data());
    C().easy_setopt(h.get(), CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(json_body.size()));
    C().easy_setopt(h.get(), CURLOPT_WRITEFUNCTION, discard_body);

    CURLcode rc = C().easy_perform(h.get());
    if (rc != CURLE_OK) return describe(rc, errbuf);
    return std::nullopt;
}

std::optional<std::string> send_mail(const MailRequest& mail, const TransferLimits& limits, const TlsTrust& trust) {
    // Header values with a line break could smuggle in headers of their own: refuse them.
    if (has_line_break(mail.user)) return "line break in the From address; rejected, nothing sent";
    if (has_line_break(mail.to)) return "line break in the To address; rejected, nothing sent";
    if (has_line_break(mail.subject)) return "line break in the subject; rejected, nothing sent";
    if (has_line_break(mail.date) || has_line_break(mail.message_id))
        return "line break in the Date or Message-ID; rejected, nothing sent";

    if (curl_api() == nullptr) return kNoLibrary;
    std::string error;
    std::optional<std::string> url = smtp_url(mail, error);
    if (!url) return error;

    std::vector<std::string> rcpts = recipients(mail.to);
    if (rcpts.empty()) return "no recipient given";

    Easy h = make_easy();
    if (!h) return "cannot start the SMTP client";
    char errbuf[CURL_ERROR_SIZE] = {};
    apply_common(h.get(), limits, trust, errbuf);

    List rcpt_list;
    for (const auto& r : rcpts)
        if (!append(rcpt_list, r)) return "out of memory";
    List headers;
    if (!append(headers, "Subject: " + mail.subject) || !append(headers, "From: " + mail.user) ||
        !append(headers, "To: " + mail.to) || (!mail.date.empty() && !append(headers, "Date: " + mail.date)) ||
        (!mail.message_id.empty() && !append(headers, "Message-ID: " + mail.message_id)))
        return "out of memory";

    std::unique_ptr<curl_mime, MimeDeleter> mime(C().mime_init(h.get()));
    curl_mimepart* part = mime ? C().mime_addpart(mime.get()) : nullptr;
    if (part == nullptr) return "out of memory";
    C().mime_data(part, mail.body.data(), mail.body.size());
    C().mime_type(part, "text/plain; charset=UTF-8");
    C().mime_encoder(part, "quoted-printable");

    C().easy_setopt(h.get(), CURLOPT_URL, url->c_str());
    C().easy_setopt(h.get(), CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    C().easy_setopt(h.get(), CURLOPT_SERVER_RESPONSE_TIMEOUT, limits.reply_s);
    // TLS is required unless plain text was chosen by its name: no quiet fall-back to plain
    // text, and a word the front ends did not check (a typo, another spelling) never sends the
    // login in the open.
    C().easy_setopt(h.get(), CURLOPT_USE_SSL,
                    static_cast<long>(mail.security == kSmtpPlain ? CURLUSESSL_NONE : CURLUSESSL_ALL));
    if (!mail.password.empty()) {
        C().easy_setopt(h.get(), CURLOPT_USERNAME, mail.user.c_str());
        C().easy_setopt(h.get(), CURLOPT_PASSWORD, mail.password.c_str());
        // libcurl prefers CRAM-MD5, then PLAIN, then LOGIN among those the server offers.
        C().easy_setopt(h.get(), CURLOPT_LOGIN_OPTIONS, "AUTH=CRAM-MD5;AUTH=PLAIN;AUTH=LOGIN");
    }
    C().easy_setopt(h.get(), CURLOPT_MAIL_FROM, mail.user.c_str());
    C().easy_setopt(h.get(), CURLOPT_MAIL_RCPT, rcpt_list.get());
    C().easy_setopt(h.get(), CURLOPT_HTTPHEADER, headers.get());
    C().easy_setopt(h.get(), CURLOPT_MIMEPOST, mime.get());

    CURLcode rc = C().easy_perform(h.get());
    std::optional<std::string> failure;
    if (rc != CURLE_OK) failure = describe(rc, errbuf);
    // Closing the handle ends the exchange with QUIT, bounded by the reply time limit.
    h.reset();
    return failure;
}

}  // namespace qm::report
