"""TCP peer that holds the client: "silent" never sends a byte, "trickle" sends one byte of
an endless reply every 1.5 s. For the time-limit tests of both the webhook and the e-mail."""
import socket
import threading
import time

import peer_common


def main():
    parser = peer_common.base_args(__doc__)
    parser.add_argument("--mode", choices=["silent", "trickle"], default="silent")
    parser.add_argument("--speaks", choices=["smtp", "http"], default="smtp",
                        help="what the trickled reply begins like")
    args = parser.parse_args()

    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)

    def hold(conn):
        peer_common.record(args.out, {"event": "connect"})
        try:
            if args.mode == "silent":
                threading.Event().wait()
            start = b"220 " if args.speaks == "smtp" else b"HTTP/1.1 200 OK\r\nX-Pad: "
            reply = start + b"x" * 100000
            for i in range(len(reply)):
                conn.sendall(reply[i:i + 1])
                time.sleep(1.5)
        except OSError:
            pass

    peer_common.end_by_themselves(args.lifetime)
    peer_common.announce(listener.getsockname()[1])
    while True:
        conn, _ = listener.accept()
        threading.Thread(target=hold, args=(conn,), daemon=True).start()


if __name__ == "__main__":
    main()
