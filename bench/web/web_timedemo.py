#!/usr/bin/python3
"""The timedemo in headless Chromium beside the native one, side by side in one run: the
tour's first FRAMES frames on each rasteriser, the board on one thread and on its default
threads (in the page: cross-origin isolated, on workers), with the ratio of the mean frame
times.

How it measures: on a shared machine one run's mean moves with the load of the moment
(the same binary on the same processor can take half as long again a few seconds later),
so the native runner and the page take turns, in ROUNDS rounds, each round's pair run
back to back, the order swapped every other round. Each round's ratio page / native is
of runs a few seconds apart; the figure to go by is the median of the rounds' ratios,
shown with the medians of each side and every round. The one-thread rows run the native
runner and the page's thread (the main thread of the browser's page process, where the
program runs) on the same one processor (the idlest at the start, or --cpu N), the
browser's other threads kept off it; the rows on default threads run both wherever the
system puts them. The load
average is shown with every round. With --against SITE (the folder of another build's
page), each round also runs that page, and the rows show its ratio too: old and new
builds compared in the same minutes. Speed goals live here, not in the tests.

Usage: bench/web/web_timedemo.py [FRAMES] [--rounds N] [--cpu N] [--rows software,board1,board]
                                 [--against SITE] [--native REPLAY]
(after ./test or ./run web has built both)"""

import argparse
import os
import re
import statistics
import subprocess
import sys
import time

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..')
sys.path.insert(0, os.path.join(ROOT, 'tests', 'web'))
import page_driver  # noqa: E402

REPLAY = os.path.join(ROOT, 'build', 'release', 'src', 'app', 'quarnel-replay')
DATA = os.path.join(ROOT, 'build', 'release', 'data')
SITE = os.path.join(ROOT, 'build', 'web', 'site')
TOUR = os.path.join(ROOT, 'data', 'scripts', 'tour.txt')

# name: (rasteriser, board threads (0: the default), one processor for both sides)
ROWS = {
    'software': ('software', 0, True),
    'board1': ('board', 1, True),
    'board': ('board', 0, False),
}
TITLES = {'software': 'software', 'board1': 'board, one thread', 'board': 'board, default threads'}


def mean_ms(lines):
    for line in lines:
        found = re.search(r'timedemo frame ms: mean ([0-9.]+)', line)
        if found:
            return float(found.group(1))
    raise RuntimeError('no timedemo line in %s' % lines[-5:])


def idlest_processor(seconds=1.0):
    """The processor with the least busy time over the next few moments."""
    def busy():
        times = {}
        with open('/proc/stat') as stat:
            for line in stat:
                fields = line.split()
                if re.fullmatch(r'cpu\d+', fields[0]):
                    values = [int(v) for v in fields[1:]]
                    times[int(fields[0][3:])] = (sum(values) - values[3] - values[4], sum(values))
        return times
    before = busy()
    time.sleep(seconds)
    after = busy()
    allowed = os.sched_getaffinity(0)
    share = {k: (after[k][0] - before[k][0]) / max(1, after[k][1] - before[k][1]) for k in after if k in allowed}
    return min(share, key=share.get)


def descendants(pid):
    """The processes started by pid and by them, in turn."""
    children = {}
    for entry in os.listdir('/proc'):
        if entry.isdigit():
            try:
                with open('/proc/%s/stat' % entry) as stat:
                    parent = int(stat.read().rsplit(')', 1)[1].split()[1])
            except OSError:
                continue
            children.setdefault(parent, []).append(int(entry))
    found, todo = [], [pid]
    while todo:
        for child in children.get(todo.pop(), []):
            found.append(child)
            todo.append(child)
    return found


def pin_page_thread(browser, cpu):
    """Puts the main thread of each of the browser's page processes (where the page's
    program runs on one thread) on processor cpu; the browser's other threads are kept
    off it from its start."""
    for pid in descendants(browser.process.pid):
        try:
            with open('/proc/%d/cmdline' % pid, 'rb') as cmdline:
                if b'--type=renderer' in cmdline.read():
                    os.sched_setaffinity(pid, {cpu})  # that process's main thread alone
        except OSError:
            pass


def native(replay, frames, rasteriser, threads, cpus):
    args = [replay, '--script', TOUR, '--benchmark', '--frames', str(frames), '--rasteriser', rasteriser]
    if threads:
        args += ['--board-threads', str(threads)]
    pin = (lambda: os.sched_setaffinity(0, cpus)) if cpus else None
    run = subprocess.run(args, cwd=DATA, capture_output=True, text=True, check=True, preexec_fn=pin)
    return mean_ms(run.stdout.splitlines())


def page(browser, site, frames, rasteriser, threads, cpu):
    option = '&board-threads=1' if threads == 1 else ''
    browser.open('%s?script=tour.txt&benchmark&frames=%d&rasteriser=%s%s' % (site.url, frames, rasteriser, option))
    if cpu is not None:
        pin_page_thread(browser, cpu)
    if browser.wait_exit(900) != 0:
        raise RuntimeError('the page failed: %s' % browser.console[-5:])
    return mean_ms(browser.console)


def measure_row(name, args, cpu):
    """Every round of one row: a list of (native, page, other page or None, load)."""
    rasteriser, threads, pinned = ROWS[name]
    cpus = {cpu} if pinned else None
    browser = page_driver.Browser(os.sched_getaffinity(0) - cpus if pinned else None)
    isolated = rasteriser == 'board' and threads == 0  # workers need the isolation
    sites = [page_driver.Site(SITE, isolated=isolated)]
    if args.against:
        sites.append(page_driver.Site(args.against, isolated=isolated))
    rounds = []
    try:
        for k in range(args.rounds):
            runs = [lambda: native(args.native, args.frames, rasteriser, threads, cpus)]
            runs += [lambda s=s: page(browser, s, args.frames, rasteriser, threads, cpu if pinned else None) for s in sites]
            order = list(range(len(runs))) if k % 2 == 0 else list(reversed(range(len(runs))))
            figures = [0.0] * len(runs)
            for i in order:
                figures[i] = runs[i]()
            load = os.getloadavg()[0]
            rounds.append((figures[0], figures[1], figures[2] if args.against else None, load))
            line = '  %-24s round %d: native %7.3f  page %7.3f  ratio %5.2f' % (
                TITLES[name], k + 1, figures[0], figures[1], figures[1] / figures[0])
            if args.against:
                line += '  | other page %7.3f  ratio %5.2f' % (figures[2], figures[2] / figures[0])
            print(line + '  (load %.2f)' % load, flush=True)
        program = browser.evaluate('window.quarnel.program')
    finally:
        browser.close()
        for s in sites:
            s.close()
    return rounds, program


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument('frames', nargs='?', type=int, default=1000)
    parser.add_argument('--rounds', type=int, default=5)
    parser.add_argument('--cpu', type=int, default=None, help='the processor of the one-thread rows')
    parser.add_argument('--rows', default='software,board1,board')
    parser.add_argument('--against', default=None, help="another build's page folder, run in every round too")
    parser.add_argument('--native', default=REPLAY, help='the native runner')
    args = parser.parse_args()
    names = args.rows.split(',')
    for name in names:
        if name not in ROWS:
            parser.error('no row %s (rows: %s)' % (name, ', '.join(ROWS)))
    cpu = args.cpu if args.cpu is not None else idlest_processor()
    print('%d frames of the tour per run, %d rounds taken in turn (native, page%s; the order swapped every other'
          ' round)' % (args.frames, args.rounds, ', other page' if args.against else ''))
    print('one-thread rows: native and the page\'s thread on processor %d, the browser\'s other threads off it;'
          ' default threads: unpinned' % cpu)
    print('load average at the start %.2f %.2f %.2f' % os.getloadavg(), flush=True)
    results = []
    program = None
    for name in names:
        rounds, shown = measure_row(name, args, cpu)
        if ROWS[name][1] == 0 and ROWS[name][0] == 'board':
            program = shown
        results.append((name, rounds))
    print()
    print('mean frame ms, median of the rounds (range); ratio: median of the rounds\' ratios page / native')
    header = '%-24s %22s %22s %7s %7s' % ('', 'native', 'page', 'ratio', 'worst')
    if args.against:
        header += ' %22s %7s' % ('other page', 'ratio')
    print(header)
    for name, rounds in results:
        natives = [r[0] for r in rounds]
        pages = [r[1] for r in rounds]
        ratios = [r[1] / r[0] for r in rounds]
        line = '%-24s %8.3f (%5.3f-%5.3f) %8.3f (%5.3f-%5.3f) %7.2f %7.2f' % (
            TITLES[name], statistics.median(natives), min(natives), max(natives),
            statistics.median(pages), min(pages), max(pages), statistics.median(ratios), max(ratios))
        if args.against:
            others = [r[2] for r in rounds]
            line += ' %8.3f (%5.3f-%5.3f) %7.2f' % (statistics.median(others), min(others), max(others),
                                                    statistics.median([r[2] / r[0] for r in rounds]))
        print(line)
        if args.against:
            against = [r[1] / r[2] for r in rounds]
            print('%-24s page / other page: median of the rounds\' ratios %.3f (%.3f-%.3f), page faster in %d of %d'
                  % ('', statistics.median(against), min(against), max(against),
                     sum(1 for a in against if a < 1), len(against)))
    if program:
        print('(board, default threads: the page cross-origin isolated, running %s)' % program)
    print('load average at the end %.2f %.2f %.2f' % os.getloadavg())
    files = {f: os.path.getsize(os.path.join(SITE, f)) for f in os.listdir(SITE)}
    threads = {f: n for f, n in files.items() if f.startswith('quarnel-replay-threads.')}
    program = sum(n for f, n in files.items() if f in ('quarnel-replay.js', 'quarnel-replay.wasm'))
    print('download, the page not isolated: %d bytes (program %d, the rest data, scripts and the page)'
          % (sum(files.values()) - sum(threads.values()), program))
    if threads:
        print('isolated, the threads build\'s %d files (%d bytes) in place of the program\'s two'
              % (len(threads), sum(threads.values())))
    return 0


if __name__ == '__main__':
    sys.exit(main())
