#!/usr/bin/python3
"""The page on its own clock with keys sent as a user's: UP held flies the camera (the
picture changes), Escape opens the menu and its RETURN on SOFTWARE switches from the board
to the software rasteriser, F10 steps the portal view, and the Close button ends the
program normally, with debug.txt shown. Each step compares the canvas below the
statistics line (whose figures change on their own) before and after.
Usage: web_interactive_test.py SITE_DIR"""

import sys

import page_driver

SETTLE = 0.4       # seconds for the program to draw what the last key did
WIDTH = 640
STATS_ROWS = 16    # the statistics line at the top


def changed(before, after):
    """The fraction of the canvas's pixels below the statistics line that differ."""
    start = STATS_ROWS * WIDTH * 4
    count = (len(before) - start) // 4
    if len(after) != len(before) or count <= 0:
        return 1.0
    differ = sum(1 for i in range(start, len(before), 4) if before[i:i + 3] != after[i:i + 3])
    return differ / count


def main():
    site = page_driver.Site(sys.argv[1], isolated=False)
    browser = page_driver.Browser()
    failures = []

    def check(what, fraction, least):
        verdict = 'ok' if fraction >= least else 'FAILED'
        print('%-40s %.4f of the pixels changed (wanted at least %.4f) %s' % (what, fraction, least, verdict))
        if fraction < least:
            failures.append(what)

    try:
        browser.open(site.url)
        browser.wait_for('window.quarnel && window.quarnel.running && window.quarnel.frames > 20', 60,
                         'the first frames')
        browser.pump(SETTLE)
        still_a = browser.canvas_pixels()
        browser.pump(SETTLE)
        still_b = browser.canvas_pixels()
        if len(still_a) != WIDTH * 480 * 4:
            failures.append('the canvas holds %d bytes, not a 640x480 frame' % len(still_a))
        still = changed(still_a, still_b)
        print('still picture: %.4f of the pixels changed' % still)
        if still > 0.0005:
            failures.append('the picture changes with no key held')
        least = 0.005   # the menu's text, the portal view's outlines: a few thousand pixels

        browser.key('ArrowUp', True)
        browser.pump(1.0)
        browser.key('ArrowUp', False)
        browser.pump(1.0)  # the camera glides to a stop
        flown = browser.canvas_pixels()
        check('UP held for a second', changed(still_b, flown), 0.2)

        browser.tap('Escape')
        browser.pump(SETTLE)
        menu = browser.canvas_pixels()
        check('Escape opens the menu', changed(flown, menu), least)

        # SOFTWARE is highlighted at the first opening; RETURN switches the board to it.
        # The two rasterisers filter and light the same view differently: most pixels change.
        browser.tap('Enter')
        browser.pump(SETTLE * 2)
        software = browser.canvas_pixels()
        check('RETURN on SOFTWARE switches rasteriser', changed(menu, software), 0.2)

        browser.tap('Escape')   # the menu closes
        browser.pump(SETTLE)
        closed = browser.canvas_pixels()
        browser.tap('F10')
        browser.pump(SETTLE)
        portals = browser.canvas_pixels()
        check('F10 steps the portal view', changed(closed, portals), least)

        if browser.evaluate('window.quarnel.exited'):
            failures.append('the program ended early (exit code %s)' % browser.evaluate('window.quarnel.code'))
        browser.call('Runtime.evaluate', expression='document.getElementById("close").click()')
        code = browser.wait_exit(30)
        report = browser.evaluate('document.getElementById("report").textContent')
        print('Close: exit code %s; report: %r' % (code, report[:60]))
        if code != 0 or 'Num game refreshes' not in report:
            failures.append('Close ends the program with debug.txt shown')
        if browser.exceptions:
            failures.append('exceptions in the page: %s' % browser.exceptions)
    finally:
        browser.close()
        site.close()
    if failures:
        print('failed: ' + '; '.join(failures))
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
