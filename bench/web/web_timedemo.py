#!/usr/bin/python3
"""The timedemo in headless Chromium beside the native one, side by side in one run: the
tour's first FRAMES frames on each rasteriser, the board on one thread and on its default
threads (in the page: cross-origin isolated, on workers), with the ratio of the mean frame
times. Each row runs ROUNDS times, native and page in turn, and shows the median of each
side's means with their range: on a shared machine one run's mean moves with the load
of the moment, and taking turns puts both sides in the same moments. Speed goals live
here, not in the tests.
Usage: bench/web/web_timedemo.py [FRAMES] [ROUNDS]   (after ./test or ./run web has built both)"""

import os
import re
import statistics
import subprocess
import sys

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..')
sys.path.insert(0, os.path.join(ROOT, 'tests', 'web'))
import page_driver  # noqa: E402

REPLAY = os.path.join(ROOT, 'build', 'release', 'src', 'app', 'quarnel-replay')
DATA = os.path.join(ROOT, 'build', 'release', 'data')
SITE = os.path.join(ROOT, 'build', 'web', 'site')
TOUR = os.path.join(ROOT, 'data', 'scripts', 'tour.txt')


def mean_ms(lines):
    for line in lines:
        found = re.search(r'timedemo frame ms: mean ([0-9.]+)', line)
        if found:
            return float(found.group(1))
    raise RuntimeError('no timedemo line in %s' % lines[-5:])


def native(frames, rasteriser, threads):
    args = [REPLAY, '--script', TOUR, '--benchmark', '--frames', str(frames), '--rasteriser', rasteriser]
    if threads:
        args += ['--board-threads', str(threads)]
    run = subprocess.run(args, cwd=DATA, capture_output=True, text=True, check=True)
    return mean_ms(run.stdout.splitlines())


def page(browser, site, frames, rasteriser, threads=1):
    option = '&board-threads=1' if threads == 1 else ''
    browser.open('%s?script=tour.txt&benchmark&frames=%d&rasteriser=%s%s' % (site.url, frames, rasteriser, option))
    if browser.wait_exit(900) != 0:
        raise RuntimeError('the page failed: %s' % browser.console[-5:])
    return mean_ms(browser.console)


def in_turns(rounds, run_native, run_page):
    """Native and page means, taken in turn ROUNDS times."""
    natives, pages = [], []
    for _ in range(rounds):
        natives.append(run_native())
        pages.append(run_page())
    return natives, pages


def main():
    frames = int(sys.argv[1]) if len(sys.argv) > 1 else 3000
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    site = page_driver.Site(SITE, isolated=False)
    isolated = page_driver.Site(SITE, isolated=True)
    browser = page_driver.Browser()
    try:
        rows = [
            ('software',) + in_turns(rounds, lambda: native(frames, 'software', 0),
                                     lambda: page(browser, site, frames, 'software')),
            ('board, one thread',) + in_turns(rounds, lambda: native(frames, 'board', 1),
                                              lambda: page(browser, site, frames, 'board')),
            ('board, default',) + in_turns(rounds, lambda: native(frames, 'board', 0),
                                           lambda: page(browser, isolated, frames, 'board', 0)),
        ]
        program = browser.evaluate('window.quarnel.program')
    finally:
        browser.close()
        site.close()
        isolated.close()
    print('%d frames of the tour, mean frame ms, median of %d rounds taken in turn (range)' % (frames, rounds))
    print('%-20s %22s %22s %8s' % ('', 'native', 'page', 'ratio'))
    for name, natives, pages in rows:
        n, p = statistics.median(natives), statistics.median(pages)
        print('%-20s %8.3f (%5.3f-%5.3f) %8.3f (%5.3f-%5.3f) %8.2f' %
              (name, n, min(natives), max(natives), p, min(pages), max(pages), p / n))
    print('(board, default: the board\'s default threads; the page isolated, running %s)' % program)
    print('load average %.2f %.2f %.2f' % os.getloadavg())
    size = sum(os.path.getsize(os.path.join(SITE, f)) for f in os.listdir(SITE))
    program = sum(os.path.getsize(os.path.join(SITE, f)) for f in ('quarnel-replay.js', 'quarnel-replay.wasm'))
    print('page folder %d bytes (program %d, the rest data, scripts and the page)' % (size, program))
    return 0


if __name__ == '__main__':
    sys.exit(main())
