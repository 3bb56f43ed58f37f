// The two deliveries of the run report, over libcurl: an HTTP(S) POST to a webhook and an
// SMTP e-mail. Each call is one self-contained exchange on the calling thread, bounded by the
// limits it is given; any thread may call them. They never throw: a failure comes back as its
// description, worded by libcurl or here, and never holds the password.
#pragma once

#include <optional>
#include <string>

#include "engine/search_config.h"

namespace qm::report {

// Bounds that keep a silent or trickling server from holding the caller.
struct TransferLimits {
    long connect_s;        // TCP connect and TLS handshake
    long total_s;          // the whole request or exchange
    long reply_s;          // each SMTP reply, also the closing QUIT's
    long low_speed_bytes;  // cut off below this many bytes per second...
    long low_speed_s;      // ...kept up for this long
};

inline constexpr TransferLimits kWebhookLimits{10, 30, 30, 1, 15};
inline constexpr TransferLimits kSmtpLimits{10, 60, 20, 1, 15};

// Who to trust for TLS: the system's store, or (tests only) a given CA bundle.
struct TlsTrust {
    std::string ca_file;  // empty: the system's trusted certificates
};

// The CURLOPT_SSL_OPTIONS bits for `trust`: the operating system's own certificate store when
// the platform keeps its trusted certificates there (`os_store`) and no CA bundle is given.
long tls_ssl_options(const TlsTrust& trust, bool os_store);

// POSTs `json_body` with content type application/json to `url` (http or https only; no
// redirects followed). Any HTTP status counts as delivered. Returns the failure, or nothing.
std::optional<std::string> post_webhook(const std::string& url, const std::string& json_body,
                                        const TransferLimits& limits, const TlsTrust& trust);

struct MailRequest {
    // kSmtpImplicitTls: TLS from the first byte; kSmtpPlain: no TLS at all; any other word
    // (kSmtpStartTls, or one no front end checked): the STARTTLS upgrade, required.
    std::string security;
    std::string host;
    int port = 587;
    std::string user;      // login name and sender address
    std::string password;  // empty: no login
    std::string to;        // comma-separated recipients, also the To header
    std::string subject;
    std::string body;        // UTF-8 text
    std::string date;        // Date header value (report::email_date); empty: no such header
    std::string message_id;  // Message-ID header value (report::email_message_id); empty: none
};

// Sends one multipart/mixed message with a single UTF-8 text/plain part, headers Subject,
// From, To, Date, Message-ID in that order. Returns the failure, or nothing once the server
// took the message.
std::optional<std::string> send_mail(const MailRequest& mail, const TransferLimits& limits, const TlsTrust& trust);

}  // namespace qm::report
