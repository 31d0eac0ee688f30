#!/usr/bin/python3
"""Serves the page's folder on 127.0.0.1 with the headers that make the page cross-origin
isolated (so the board may draw on workers). Usage: serve.py [--port N] [--not-isolated] FOLDER"""

import argparse
import functools
import http.server
import sys


class PageHandler(http.server.SimpleHTTPRequestHandler):
    isolated = True
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                      '.wasm': 'application/wasm', '.js': 'text/javascript'}

    def end_headers(self):
        if self.isolated:
            self.send_header('Cross-Origin-Opener-Policy', 'same-origin')
            self.send_header('Cross-Origin-Embedder-Policy', 'require-corp')
        self.send_header('Cache-Control', 'no-cache')
        super().end_headers()

    def log_message(self, format, *args):
        pass  # quiet: the page's own console says what happens


def make_server(folder, port=0, isolated=True):
    """A threading server for the folder on 127.0.0.1 (port 0: any free port)."""
    handler = type('Handler', (PageHandler,), {'isolated': isolated})
    server = http.server.ThreadingHTTPServer(('127.0.0.1', port), functools.partial(handler, directory=folder))
    server.daemon_threads = True
    return server


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument('--port', type=int, default=8000)
    parser.add_argument('--not-isolated', action='store_true', help='leave out the isolation headers')
    parser.add_argument('folder')
    options = parser.parse_args()
    server = make_server(options.folder, options.port, not options.not_isolated)
    print('Quarnel: http://127.0.0.1:%d/' % server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        return 0
    return 0


if __name__ == '__main__':
    sys.exit(main())
