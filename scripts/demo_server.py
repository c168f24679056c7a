#!/usr/bin/env python3
"""A local stand-in for the subscription and vendor services, for trying the app by hand.

Serves, on 127.0.0.1:
  /sub/<anything>        a subscription of a handful of servers with traffic figures
  /v1/servers/priority   the vendor's priority host list (the "Fastest" choice)
  /generate_204          an empty 204, for connectivity checks

The traffic figures follow --traffic: "limited" (2.5 of 10 GiB used), "low" (500 MB left),
"exhausted" (5 MB left), "unlimited", or "none". The chosen port is printed on the first line
of standard output (and written to --port-file), so that a script can start it with port 0.
"""
import argparse
import json
import sys
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

GIB = 1024 ** 3
MIB = 1024 ** 2
UUID = "0b7a1c2e-1111-4222-8333-944455556666"

# (host, remark): the remark's "cc:" prefix gives the flag, "&Category" the chooser's group.
SERVERS = [
    ("de1.demo.invalid", "de: Frankfurt"),
    ("nl1.demo.invalid", "nl: Amsterdam"),
    ("fi1.demo.invalid", "fi: Helsinki"),
    ("us1.demo.invalid", "us: New York"),
    ("jp1.demo.invalid", "jp: Tokyo"),
    ("tr1.demo.invalid", "tr: Istanbul &YouTube"),
]

TRAFFIC = {
    "limited": (10 * GIB, int(2.5 * GIB)),
    "low": (10 * GIB, 10 * GIB - 500 * MIB),
    "exhausted": (10 * GIB, 10 * GIB - 5 * MIB),
    "unlimited": (0, int(37.2 * GIB)),
    "none": (None, None),
}


def link(host, remark):
    from urllib.parse import quote
    return (f"vless://{UUID}@{host}:443?security=tls&type=tcp&sni={host}#"
            + quote(remark, safe=""))


def subscription(traffic):
    limit, used = TRAFFIC[traffic]
    body = {
        "expires_at": "2099-01-01T00:00:00Z",
        "servers": [link(host, remark) for host, remark in SERVERS],
    }
    if limit is not None:
        body["traffic_limit_bytes"] = limit
        body["traffic_used_bytes"] = used
    return body


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--port-file")
    parser.add_argument("--traffic", choices=sorted(TRAFFIC), default="limited")
    parser.add_argument("--servers", type=int, default=0,
                        help="serve this many generated servers instead of the handful")
    args = parser.parse_args()
    if args.servers > 0:
        codes = ["de", "nl", "fi", "us", "jp", "gb", "fr", "se", "pl", "ca"]
        SERVERS[:] = [(f"s{i}.demo.invalid", f"{codes[i % len(codes)]}: Server {i}")
                      for i in range(args.servers)]

    class Handler(BaseHTTPRequestHandler):
        def answer(self, status, payload=None):
            data = b"" if payload is None else json.dumps(payload).encode()
            self.send_response(status)
            if payload is not None:
                self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            if self.command != "HEAD":
                self.wfile.write(data)

        def do_GET(self):
            path = self.path.split("?", 1)[0]
            if path.startswith("/sub/"):
                self.answer(200, subscription(args.traffic))
            elif path == "/v1/servers/priority":
                self.answer(200, [host for host, remark in SERVERS if "&" not in remark])
            elif path == "/generate_204":
                self.answer(204)
            else:
                self.answer(404, {"error": "not found"})

        do_HEAD = do_GET

        def log_message(self, fmt, *values):
            sys.stderr.write("demo server: " + (fmt % values) + "\n")

    server = ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
    port = server.server_address[1]
    print(port, flush=True)
    if args.port_file:
        with open(args.port_file, "w") as f:
            f.write(f"{port}\n")
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
