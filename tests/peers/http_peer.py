"""HTTP(S) peer for the webhook tests.

Modes: "ok" answers 200, "error" answers 500, "silent" takes the request and never answers.
Each POST is recorded with its path, content type and exact body bytes (hex).
"""
import http.server
import ssl
import threading

import peer_common


def main():
    parser = peer_common.base_args(__doc__)
    parser.add_argument("--mode", choices=["ok", "error", "silent"], default="ok")
    args = parser.parse_args()

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *unused):
            pass

        def do_POST(self):
            length = int(self.headers.get("Content-Length", "0"))
            body = self.rfile.read(length)
            peer_common.record(args.out, {
                "event": "post",
                "path": self.path,
                "content_type": self.headers.get("Content-Type"),
                "body_hex": body.hex(),
            })
            if args.mode == "silent":
                threading.Event().wait()
            status = 200 if args.mode == "ok" else 500
            reply = b"ok" if status == 200 else b"boom"
            self.send_response(status)
            self.send_header("Content-Length", str(len(reply)))
            self.end_headers()
            self.wfile.write(reply)

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    if args.cert:
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(args.cert, args.key)
        server.socket = ctx.wrap_socket(server.socket, server_side=True)
    peer_common.end_by_themselves(args.lifetime)
    peer_common.announce(server.server_address[1])
    server.serve_forever()


if __name__ == "__main__":
    main()
