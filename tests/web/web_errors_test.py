#!/usr/bin/python3
"""A level the page cannot have shows the program's own error text in the page, the same
text the native runner gives for the same file: a level address with no file behind it,
a damaged level file, an empty one. An address that names something other than a plain
file beside the page is refused by the page itself.
Usage: web_errors_test.py REPLAY SITE_DIR"""

import os
import shutil
import subprocess
import sys
import tempfile

import page_driver

# (address, the text the page must show, the exit code or None when the program never
# starts); NATIVE: the line the native runner writes for the same level file, and its
# exit code.
NATIVE = 'the native runner\'s message'
CASES = [
    ('?level=nosuch.lev', NATIVE, NATIVE),
    ('?level=damaged.lev', NATIVE, NATIVE),
    ('?level=empty.lev', NATIVE, NATIVE),
    ('?level=../celltest.lev', 'give the name of a file beside the page', None),
    ('?script=nosuch.txt', '?script=nosuch.txt: no such file beside the page', 2),
]


def native_message(replay, folder, level):
    """The message box line ("CAPTION: TEXT"), or the refusal, the native runner ends with
    for this level; the folder's path left out, as the page's files are at the root."""
    run = subprocess.run([replay, '--frames', '5', '--level', level], cwd=folder, capture_output=True, text=True,
                         timeout=60)
    lines = [line for line in run.stderr.splitlines() if ': ' in line]
    if run.returncode == 0 or not lines:
        raise RuntimeError('the native runner took %s (exit %d, %r)' % (level, run.returncode, run.stderr))
    return lines[-1].replace(folder, ''), run.returncode


def make_site(site_dir, folder):
    """The page's folder with a damaged level (cut off a third of the way) and an empty one."""
    for name in os.listdir(site_dir):
        os.symlink(os.path.join(site_dir, name), os.path.join(folder, name))
    with open(os.path.join(site_dir, 'celltest.lev'), 'rb') as level:
        whole = level.read()
    with open(os.path.join(folder, 'damaged.lev'), 'wb') as out:
        out.write(whole[:len(whole) // 3])
    open(os.path.join(folder, 'empty.lev'), 'wb').close()


def main():
    folder = tempfile.mkdtemp(prefix='quarnel-web-errors-')
    failures = []
    try:
        replay = os.path.abspath(sys.argv[1])
        make_site(os.path.abspath(sys.argv[2]), folder)
        site = page_driver.Site(folder, isolated=False)
        browser = page_driver.Browser()
        try:
            for address, text, code in CASES:
                if text == NATIVE:
                    text, code = native_message(replay, folder, address.split('=', 1)[1])
                browser.open(site.url + address)
                shown = browser.wait_for('window.quarnel && window.quarnel.error', 60, 'an error in the page')
                visible = browser.evaluate('getComputedStyle(document.getElementById("error")).display') != 'none'
                if code is not None:
                    got = browser.wait_exit(30)
                else:
                    browser.pump(1.0)
                    got = None if not browser.evaluate('window.quarnel.running') else 'running'
                ok = text in shown and visible and got == code
                print('%-26s %-55r exit %s %s' % (address, shown, got, 'ok' if ok else 'FAILED'))
                if not ok:
                    failures.append(address)
        finally:
            browser.close()
            site.close()
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    if failures:
        print('failed: ' + ', '.join(failures))
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
