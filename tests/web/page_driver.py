"""Drives headless Chromium through its DevTools protocol for the web tests: starts the
browser on a fresh profile, serves the page's folder, opens a page, collects its console
lines, sends keys, reads values and takes screenshots. Uses Debian's chromium and
python3-websocket; nothing is downloaded."""

import base64
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

import websocket

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'web'))
import serve  # noqa: E402  (the page's own server, with and without the isolation headers)

CHROMIUM = os.environ.get('QUARNEL_CHROMIUM', '/usr/bin/chromium')

# The key events the tests send: KeyboardEvent.code, key and the virtual key code.
KEYS = {
    'ArrowUp': ('ArrowUp', 38), 'ArrowDown': ('ArrowDown', 40), 'ArrowLeft': ('ArrowLeft', 37),
    'ArrowRight': ('ArrowRight', 39), 'Escape': ('Escape', 27), 'Enter': ('Enter', 13),
    'F10': ('F10', 121), 'F11': ('F11', 122), 'F12': ('F12', 123), 'KeyS': ('s', 83),
    'AltLeft': ('Alt', 18),
}


class PageError(Exception):
    pass


class Site:
    """The page's folder served on a free port of 127.0.0.1 for as long as it is open."""

    def __init__(self, folder, isolated=True):
        self.server = serve.make_server(folder, 0, isolated)
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()
        self.url = 'http://127.0.0.1:%d/' % self.server.server_address[1]

    def close(self):
        self.server.shutdown()
        self.server.server_close()


class Browser:
    """One headless Chromium with one page, driven over the DevTools protocol."""

    def __init__(self, cpus=None):
        """cpus: a set of processor numbers the browser and all its processes are kept on
        (None: wherever the system puts them)."""
        self.profile = tempfile.mkdtemp(prefix='quarnel-chromium-')
        args = [CHROMIUM, '--headless', '--disable-gpu', '--disable-background-networking',
                '--disable-component-update', '--disable-sync', '--no-first-run', '--no-default-browser-check',
                '--disable-extensions', '--mute-audio', '--remote-debugging-port=0',
                '--user-data-dir=' + self.profile, '--window-size=800,600', 'about:blank']
        if os.geteuid() == 0:
            args.insert(1, '--no-sandbox')  # Chromium refuses to run as root with its sandbox
        pin = (lambda: os.sched_setaffinity(0, cpus)) if cpus else None
        self.process = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.PIPE, text=True, preexec_fn=pin)
        port = self._devtools_port()
        self.socket = websocket.create_connection(self._page_socket(port), timeout=60)
        self.next_id = 0
        self.console = []          # every console line, in order
        self.exceptions = []
        self.call('Runtime.enable')
        self.call('Page.enable')
        self.call('Emulation.setFocusEmulationEnabled', enabled=True)

    def _devtools_port(self):
        deadline = time.time() + 30
        while time.time() < deadline:
            line = self.process.stderr.readline()
            if not line:
                break
            found = re.search(r'DevTools listening on ws://127\.0\.0\.1:(\d+)/', line)
            if found:
                # Keep reading the browser's standard error so it never blocks on a full pipe.
                threading.Thread(target=lambda: self.process.stderr.read(), daemon=True).start()
                return int(found.group(1))
        raise PageError('chromium did not start its DevTools server')

    def _page_socket(self, port):
        deadline = time.time() + 30
        while time.time() < deadline:
            with urllib.request.urlopen('http://127.0.0.1:%d/json/list' % port) as reply:
                for target in json.load(reply):
                    if target.get('type') == 'page':
                        return target['webSocketDebuggerUrl']
            time.sleep(0.1)
        raise PageError('chromium opened no page')

    def _handle_event(self, message):
        method = message.get('method')
        if method == 'Runtime.consoleAPICalled':
            parts = [str(arg.get('value', arg.get('description', ''))) for arg in message['params']['args']]
            self.console.append(' '.join(parts))
        elif method == 'Runtime.exceptionThrown':
            details = message['params']['exceptionDetails']
            text = details.get('exception', {}).get('description', details.get('text', ''))
            if text == 'ExitStatus':
                return  # how the program's exit unwinds out of the page's call into it
            self.exceptions.append(details.get('exception', {}).get('description', details.get('text', '')))

    def _receive(self, timeout):
        self.socket.settimeout(timeout)
        try:
            message = json.loads(self.socket.recv())
        except websocket.WebSocketTimeoutException:
            return None
        if 'method' in message:
            self._handle_event(message)
        return message

    def call(self, method, **params):
        """Sends one command and returns its result, keeping the events that come first."""
        self.next_id += 1
        wanted = self.next_id
        self.socket.send(json.dumps({'id': wanted, 'method': method, 'params': params}))
        deadline = time.time() + 60
        while time.time() < deadline:
            message = self._receive(max(0.1, deadline - time.time()))
            if message and message.get('id') == wanted:
                if 'error' in message:
                    raise PageError('%s: %s' % (method, message['error']))
                return message.get('result', {})
        raise PageError(method + ': no answer')

    def pump(self, seconds):
        """Collects events for this long."""
        deadline = time.time() + seconds
        while time.time() < deadline:
            self._receive(max(0.01, deadline - time.time()))

    def open(self, url):
        self.console.clear()
        self.exceptions.clear()
        self.call('Page.navigate', url=url)

    def evaluate(self, expression):
        result = self.call('Runtime.evaluate', expression=expression, returnByValue=True)
        if 'exceptionDetails' in result:
            raise PageError('%s: %s' % (expression, result['exceptionDetails'].get('text')))
        return result['result'].get('value')

    def wait_for(self, expression, timeout, what):
        """Polls a page expression until it is true; the value, or PageError after timeout seconds."""
        deadline = time.time() + timeout
        while time.time() < deadline:
            value = self.evaluate(expression)
            if value:
                return value
            self.pump(0.1)
        raise PageError('timed out after %d s waiting for %s; console: %s' % (timeout, what, self.console[-10:]))

    def wait_exit(self, timeout):
        """Waits for the program's end; its exit code."""
        return self.wait_for('window.quarnel && window.quarnel.exited && {code: window.quarnel.code}', timeout,
                             'the program to end')['code']

    def key(self, code, down):
        key, virtual = KEYS[code]
        self.call('Input.dispatchKeyEvent', type='keyDown' if down else 'keyUp', code=code, key=key,
                  windowsVirtualKeyCode=virtual, nativeVirtualKeyCode=virtual)

    def tap(self, code, hold=0.15):
        """Presses and releases a key, held long enough for several game ticks to read it."""
        self.key(code, True)
        self.pump(hold)
        self.key(code, False)
        self.pump(0.05)

    def canvas_pixels(self):
        """The canvas's pixels as bytes (RGBA rows), read in the page."""
        data = self.evaluate('(() => { const c = document.getElementById("canvas");'
                             ' const d = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;'
                             ' let s = ""; for (let i = 0; i < d.length; i += 4096)'
                             '   s += String.fromCharCode.apply(null, d.subarray(i, i + 4096));'
                             ' return btoa(s); })()')
        return base64.b64decode(data)

    def screenshot(self, file):
        shot = self.call('Page.captureScreenshot', format='png')
        with open(file, 'wb') as out:
            out.write(base64.b64decode(shot['data']))

    def close(self):
        try:
            self.socket.close()
        except Exception:
            pass
        self.process.terminate()
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        shutil.rmtree(self.profile, ignore_errors=True)
