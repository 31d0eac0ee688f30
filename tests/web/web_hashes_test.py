#!/usr/bin/python3
"""The same pixels in the page as on the desktop: plays a script in the page's scripted
mode and in the native runner with the same options, and compares every frame's hash.
Usage: web_hashes_test.py REPLAY DATA_DIR SITE_DIR SCRIPT RASTERISER FRAMES [--isolated]
(--isolated: served cross-origin isolated, where the page runs the threads build and the
board draws on workers)
Fails listing the first differing frames and their count."""

import os
import subprocess
import sys

import page_driver


def hash_lines(lines):
    return [line for line in lines if line.startswith('hash ')]


def main():
    replay, data, site_dir, script = (os.path.abspath(p) for p in sys.argv[1:5])
    rasteriser, frames = sys.argv[5:7]
    isolated = '--isolated' in sys.argv[7:]
    native = subprocess.run([replay, '--script', script, '--frame-hash', '--rasteriser', rasteriser,
                             '--frames', frames], cwd=data, capture_output=True, text=True, timeout=600)
    if native.returncode != 0:
        print('the native runner failed (%d): %s' % (native.returncode, native.stderr))
        return 1
    expected = hash_lines(native.stdout.splitlines())

    site = page_driver.Site(site_dir, isolated=isolated)
    browser = page_driver.Browser()
    try:
        browser.open('%s?script=%s&frame-hash&rasteriser=%s&frames=%s' %
                     (site.url, os.path.basename(script), rasteriser, frames))
        code = browser.wait_exit(600)
        got = hash_lines(browser.console)
        isolated_page = browser.evaluate('window.quarnel.isolated')
        program = browser.evaluate('window.quarnel.program')
    finally:
        browser.close()
        site.close()

    if code != 0:
        print('the page ended with exit code %s; console: %s' % (code, browser.console[-10:]))
        return 1
    if isolated_page != isolated:
        print('the page is %scross-origin isolated, wanted the opposite' % ('' if isolated_page else 'not '))
        return 1
    threads_built = os.path.exists(os.path.join(site_dir, 'quarnel-replay-threads.js'))
    wanted = 'quarnel-replay-threads' if isolated and threads_built else 'quarnel-replay'
    if program != wanted:
        print('the page ran %s, not %s' % (program, wanted))
        return 1
    differing = [(e, g) for e, g in zip(expected, got) if e != g]
    if len(expected) != len(got) or differing or not expected:
        print('%d frames natively, %d in the page, %d of them differ' % (len(expected), len(got), len(differing)))
        for e, g in differing[:10]:
            print('  native: %s\n  page:   %s' % (e, g))
        return 1
    print('%d frames, every hash equal (%s, %s page, %s)' %
          (len(got), rasteriser, 'isolated' if isolated else 'not isolated', program))
    return 0


if __name__ == '__main__':
    sys.exit(main())
