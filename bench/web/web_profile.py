#!/usr/bin/python3
"""Where the page's timedemo spends its time, in headless Chromium: the tour's first FRAMES
frames on one rasteriser (the board on one thread), sampled by Chromium's own profiler
(the DevTools protocol's Profiler: self time per function), or with --perf by Linux perf
with V8's code maps (Debian's linux-perf), for instruction-level annotation of the compiled
WebAssembly.

The page's functions have names only in a build linked with --profiling-funcs:
  cmake --preset web -B build/web-prof -DCMAKE_EXE_LINKER_FLAGS=--profiling-funcs
  NODE_PATH=/usr/share/nodejs ninja -C build/web-prof quarnel-replay quarnel_site
Usage: bench/web/web_profile.py SITE_DIR [FRAMES] [software|board] [--perf OUT_DIR]
With --perf, OUT_DIR keeps perf.jit.data; then for example
  perf annotate -i OUT_DIR/perf.jit.data --stdio -s 'SYMBOL'
shows each instruction's share of a function (run perf from OUT_DIR, where V8 left its
code files)."""

import collections
import os
import subprocess
import sys
import time

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..')
sys.path.insert(0, os.path.join(ROOT, 'tests', 'web'))
import page_driver  # noqa: E402


def url(site, frames, rasteriser):
    threads = '&board-threads=1' if rasteriser == 'board' else ''
    return '%s?script=tour.txt&benchmark&frames=%d&rasteriser=%s%s' % (site.url, frames, rasteriser, threads)


def timedemo_lines(browser):
    return [line for line in browser.console if line.startswith('timedemo')]


def devtools_profile(site, frames, rasteriser):
    browser = page_driver.Browser()
    try:
        browser.call('Profiler.enable')
        browser.call('Profiler.setSamplingInterval', interval=200)  # microseconds
        browser.call('Profiler.start')
        browser.open(url(site, frames, rasteriser))
        if browser.wait_exit(900) != 0:
            raise RuntimeError('the page failed: %s' % browser.console[-5:])
        profile = browser.call('Profiler.stop')['profile']
        lines = timedemo_lines(browser)
    finally:
        browser.close()
    nodes = {node['id']: node for node in profile['nodes']}
    self_time = collections.Counter()
    for sample, delta in zip(profile['samples'], profile['timeDeltas']):
        self_time[nodes[sample]['callFrame']['functionName'] or '(anonymous)'] += delta
    total = sum(self_time.values()) or 1
    print('\n'.join(lines))
    for name, spent in self_time.most_common(30):
        print('%6.2f %%  %s' % (100.0 * spent / total, name[:160]))


def perf_profile(site, frames, rasteriser, out_dir):
    os.makedirs(out_dir, exist_ok=True)
    # V8 writes its code maps (jit-PID.dump) where the browser runs: in out_dir, and only
    # without the sandbox and the zygote, whose processes may not write files.
    flags = ['--js-flags=--perf-prof --perf-prof-annotate-wasm', '--no-sandbox', '--no-zygote']
    popen = subprocess.Popen

    def with_flags(args, **options):
        if args and args[0] == page_driver.CHROMIUM:
            args = args[:1] + flags + args[1:]
        return popen(args, cwd=out_dir, **options)

    subprocess.Popen = with_flags
    try:
        browser = page_driver.Browser()
    finally:
        subprocess.Popen = popen
    try:
        # A short run first, so that the code is compiled before perf starts.
        browser.open(url(site, 30, rasteriser))
        browser.wait_exit(900)
        children = subprocess.run(['pgrep', '-P', str(browser.process.pid)], capture_output=True, text=True).stdout.split()
        renderers = [pid for pid in children
                     if '--type=renderer' in open('/proc/%s/cmdline' % pid).read().replace('\0', ' ')]
        data = os.path.join(out_dir, 'perf.data')
        perf = subprocess.Popen(['perf', 'record', '-k', '1', '-o', data, '-p', ','.join(renderers)],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(1)
        browser.open(url(site, frames, rasteriser))
        browser.wait_exit(900)
        perf.send_signal(2)
        perf.wait()
        lines = timedemo_lines(browser)
    finally:
        browser.close()
    jitted = os.path.join(out_dir, 'perf.jit.data')
    subprocess.run(['perf', 'inject', '--jit', '-i', data, '-o', jitted], cwd=out_dir, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    report = subprocess.run(['perf', 'report', '-i', jitted, '--stdio', '--sort', 'sym'], cwd=out_dir,
                            capture_output=True, text=True).stdout
    print('\n'.join(lines))
    shown = [line for line in report.splitlines() if line.strip() and not line.startswith('#')]
    print('\n'.join(line[:170] for line in shown[:30]))


def main():
    args = [a for a in sys.argv[1:]]
    out_dir = None
    if '--perf' in args:
        at = args.index('--perf')
        out_dir = os.path.abspath(args[at + 1])
        del args[at:at + 2]
    site_dir = args[0]
    frames = int(args[1]) if len(args) > 1 else 600
    rasteriser = args[2] if len(args) > 2 else 'board'
    site = page_driver.Site(site_dir, isolated=False)
    try:
        if out_dir:
            perf_profile(site, frames, rasteriser, out_dir)
        else:
            devtools_profile(site, frames, rasteriser)
    finally:
        site.close()
    print('load average %.2f %.2f %.2f' % os.getloadavg())
    return 0


if __name__ == '__main__':
    sys.exit(main())
