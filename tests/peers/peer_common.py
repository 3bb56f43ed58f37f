"""Shared plumbing of the test peers: announce the port, record events, end by themselves.

A peer prints "PORT <n>" on stdout once it listens on 127.0.0.1, appends one JSON object per
event to the --out file, and exits when its stdin closes (the test let go of it) or when its
--lifetime runs out, whichever comes first.
"""
import argparse
import json
import os
import sys
import threading


def base_args(description):
    parser = argparse.ArgumentParser(description=description)
    parser.add_argument("--out", required=True, help="file that receives one JSON line per event")
    parser.add_argument("--lifetime", type=float, default=60.0, help="seconds before exiting regardless")
    parser.add_argument("--cert", help="server certificate (PEM)")
    parser.add_argument("--key", help="server private key (PEM)")
    return parser


_lock = threading.Lock()


def record(path, event):
    with _lock, open(path, "a", encoding="utf-8") as f:
        f.write(json.dumps(event) + "\n")
        f.flush()


def announce(port):
    sys.stdout.write("PORT %d\n" % port)
    sys.stdout.flush()


def end_by_themselves(lifetime):
    def on_stdin_closed():
        try:
            while sys.stdin.buffer.read(4096):
                pass
        finally:
            os._exit(0)

    threading.Thread(target=on_stdin_closed, daemon=True).start()
    timer = threading.Timer(lifetime, lambda: os._exit(0))
    timer.daemon = True
    timer.start()
