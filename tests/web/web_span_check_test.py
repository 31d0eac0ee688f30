#!/usr/bin/python3
"""The span drawers in the page draw what the desktop's draw: runs the span check natively
and in headless Chromium and compares every line.
Usage: web_span_check_test.py NATIVE_SPAN_CHECK CHECKS_DIR"""

import subprocess
import sys

import page_driver


def main():
    native_program, checks = sys.argv[1:3]
    native = subprocess.run([native_program], capture_output=True, text=True, timeout=120)
    if native.returncode != 0:
        print('the native span check failed (%d): %s' % (native.returncode, native.stderr))
        return 1
    expected = native.stdout.splitlines()

    site = page_driver.Site(checks, isolated=False)
    browser = page_driver.Browser()
    try:
        browser.open(site.url + 'span_check.html')
        code = browser.wait_exit(120)
        got = [line for line in browser.console if not line.startswith('aborted')]
    finally:
        browser.close()
        site.close()
    if code != 0:
        print('the page ended with exit code %s; console: %s' % (code, browser.console[-10:]))
        return 1
    if got != expected or not expected or expected[-1] != 'span check done':
        print('native and page differ:')
        for e, g in zip(expected, got):
            print('  %s %-40s %s' % ('  ' if e == g else '!=', e, g))
        if len(expected) != len(got):
            print('  %d lines natively, %d in the page' % (len(expected), len(got)))
        return 1
    print('%d drawer and surface hashes equal' % (len(expected) - 1))
    return 0


if __name__ == '__main__':
    sys.exit(main())
