"""SMTP peer for the e-mail tests, on Debian's aiosmtpd.

Set-ups (--mode):
  plain     no TLS, no login offered
  starttls  STARTTLS required before anything else; AUTH after it
  open      STARTTLS offered, not required; AUTH offered before it too (a lax server)
  tls       TLS from the first byte; AUTH
AUTH offers the --mechanisms given (PLAIN and LOGIN unless told otherwise; CRAM-MD5 on request).
The only account is alice@example.test with the password in --password. Recipients whose
address starts with "refuse" are refused with 550. Events recorded: ehlo, starttls, auth,
rcpt, data (envelope, headers in order, the decoded text part) and quit; auth says whether the
connection was encrypted at the time.
"""
import asyncio
import email
import email.policy
import hashlib
import hmac
import ssl

from aiosmtpd.smtp import MISSING, SMTP, AuthResult, auth_mechanism

import peer_common

ACCOUNT = "alice@example.test"


def main():
    parser = peer_common.base_args(__doc__)
    parser.add_argument("--mode", choices=["plain", "starttls", "open", "tls"], default="plain")
    parser.add_argument("--password", default="")
    parser.add_argument("--mechanisms", default="PLAIN,LOGIN",
                        help="AUTH mechanisms offered, among CRAM-MD5, PLAIN and LOGIN")
    args = parser.parse_args()
    out = args.out
    args_password = args.password.encode("utf-8")

    def encrypted(session):
        return session.ssl is not None or args.mode == "tls"

    class Handler:
        async def handle_EHLO(self, server, session, envelope, hostname, responses):
            session.host_name = hostname
            peer_common.record(out, {"event": "ehlo", "tls": encrypted(session)})
            return responses

        # aiosmtpd calls this hook synchronously, once the TLS handshake is done.
        def handle_STARTTLS(self, server, session, envelope):
            peer_common.record(out, {"event": "starttls"})
            return True

        async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
            accepted = not address.startswith("refuse")
            peer_common.record(out, {"event": "rcpt", "address": address, "accepted": accepted})
            if not accepted:
                return "550 5.1.1 mailbox refused"
            envelope.rcpt_tos.append(address)
            return "250 OK"

        async def handle_DATA(self, server, session, envelope):
            msg = email.message_from_bytes(envelope.content, policy=email.policy.compat32)
            parts = [p for p in msg.walk() if not p.is_multipart()]
            peer_common.record(out, {
                "event": "data",
                "mail_from": envelope.mail_from,
                "rcpt_tos": envelope.rcpt_tos,
                "headers": [[k, v] for k, v in msg.items()],
                "content_type": msg.get_content_type(),
                "parts": [{
                    "content_type": p.get_content_type(),
                    "charset": p.get_content_charset(),
                    "text": p.get_payload(decode=True).decode(p.get_content_charset() or "ascii"),
                } for p in parts],
            })
            return "250 2.0.0 accepted"

        @auth_mechanism("CRAM-MD5")
        async def auth_CRAM__MD5(self, server, args):
            challenge = b"<1896.697170952@peer.test>"
            response = await server.challenge_auth(challenge)
            if response is MISSING:
                return AuthResult(success=False, handled=True)
            login, _, digest = response.partition(b" ")
            expected = hmac.new(args_password, challenge, hashlib.md5).hexdigest().encode()
            ok = login.decode("utf-8", "replace") == ACCOUNT and hmac.compare_digest(digest, expected)
            peer_common.record(out, {"event": "auth", "mechanism": "CRAM-MD5",
                                     "login": login.decode("utf-8", "replace"), "ok": ok,
                                     "tls": encrypted(server.session)})
            return AuthResult(success=ok, handled=False)

        async def handle_QUIT(self, server, session, envelope):
            peer_common.record(out, {"event": "quit"})
            return "221 Bye"

    def authenticator(server, session, envelope, mechanism, auth_data):
        login = auth_data.login.decode("utf-8", "replace")
        ok = login == ACCOUNT and auth_data.password.decode("utf-8", "replace") == args.password
        peer_common.record(out, {"event": "auth", "mechanism": mechanism, "login": login, "ok": ok,
                                 "tls": encrypted(session)})
        # handled=False: aiosmtpd itself answers 535 to a refused login.
        return AuthResult(success=ok, handled=False)

    tls = None
    if args.mode != "plain":
        tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        tls.load_cert_chain(args.cert, args.key)

    offered = set(args.mechanisms.split(","))
    excluded = [m for m in ("CRAM-MD5", "PLAIN", "LOGIN") if m not in offered]

    def factory():
        if args.mode == "plain":
            return SMTP(Handler(), hostname="peer.test")
        if args.mode == "starttls":
            return SMTP(Handler(), hostname="peer.test", tls_context=tls, require_starttls=True,
                        authenticator=authenticator, auth_exclude_mechanism=excluded)
        if args.mode == "open":
            return SMTP(Handler(), hostname="peer.test", tls_context=tls, authenticator=authenticator,
                        auth_require_tls=False, auth_exclude_mechanism=excluded)
        # Implicit TLS: the socket is already encrypted, which aiosmtpd does not see by itself.
        return SMTP(Handler(), hostname="peer.test", authenticator=authenticator,
                    auth_require_tls=False, auth_exclude_mechanism=excluded)

    async def serve():
        loop = asyncio.get_running_loop()
        server = await loop.create_server(factory, "127.0.0.1", 0,
                                          ssl=tls if args.mode == "tls" else None)
        peer_common.announce(server.sockets[0].getsockname()[1])
        await server.serve_forever()

    peer_common.end_by_themselves(args.lifetime)
    asyncio.run(serve())


if __name__ == "__main__":
    main()
