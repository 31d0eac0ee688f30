#!/usr/bin/env python3
"""Runs the loader driver (load_one) on crafted files and checks each result.

  check_malformed.py --driver LOAD_ONE --work DIR --kind KIND [--textures FILE] [--sanitized]
                     [--levc LEVC]
      makes the crafted files of KIND (make_malformed.py) in DIR, runs the driver on each
      in DIR and checks: the exit code the manifest gives (never a signal), every expected
      text in standard error or error.txt, and no sanitizer report; with --levc, also that
      `levc --info` accepts exactly the level files the loader accepts (leaving out those
      refused for a texture name, which only the texture file can tell)
  check_malformed.py --driver LOAD_ONE --work DIR --replay DIR [--textures FILE] [--sanitized]
      runs the driver on every file under DIR/level, DIR/texture and DIR/font (kept fuzz
      crash inputs) and checks each is loaded or rejected cleanly: exit 0 or 1, no report

Without --sanitized each run's address space is limited to 8 GiB, so that a huge count
meets the out-of-memory stop on every machine; sanitized runs cap single allocations at
3 GiB through the sanitizer's own option instead (its shadow memory needs the space)."""

import argparse
import json
import os
import resource
import subprocess
import sys

import make_malformed

SANITIZER_MARKS = ("ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "WARNING: ThreadSanitizer",
                   "runtime error:", "ERROR: UndefinedBehaviorSanitizer")
ADDRESS_LIMIT = 8 << 30
TIMEOUT_SECONDS = 60


def limit_address_space():
    resource.setrlimit(resource.RLIMIT_AS, (ADDRESS_LIMIT, ADDRESS_LIMIT))


def run_driver(args, kind, path):
    command = [args.driver, kind, path]
    if kind == "level" and args.textures:
        command.append(args.textures)
    report = os.path.join(args.work, "error.txt")
    if os.path.exists(report):
        os.remove(report)
    env = dict(os.environ)
    for name in ("ASAN_OPTIONS", "TSAN_OPTIONS"):
        env[name] = "allocator_may_return_null=1:max_allocation_size_mb=3072:" + env.get(name, "")
    result = subprocess.run(command, cwd=args.work, env=env, capture_output=True, text=True, errors="replace",
                            timeout=TIMEOUT_SECONDS, preexec_fn=None if args.sanitized else limit_address_space)
    error_txt = ""
    if os.path.exists(report):
        with open(report, errors="replace") as f:
            error_txt = f.read()
    return result.returncode, result.stderr, error_txt


def sanitizer_report(text):
    return next((mark for mark in SANITIZER_MARKS if mark in text), None)


def check_cases(args):
    cases = make_malformed.generate(args.work, [args.kind])
    failures = []
    for case in cases:
        code, stderr, error_txt = run_driver(args, case["kind"], os.path.join(args.work, case["file"]))
        text = stderr + "\n" + error_txt
        problems = []
        if code != case["exit"]:
            problems.append("exit code %d, expected %d" % (code, case["exit"]))
        lists = case.get("alternatives") or [case["expect"]]
        if not any(all(t in text for t in texts) for texts in lists):
            problems.append("report lacks %s" % " or ".join(repr(t) for t in lists))
        mark = sanitizer_report(stderr)
        if mark:
            problems.append("sanitizer report (%s)" % mark)
        if args.levc and case["kind"] == "level" and not any("Texture '" in t for t in case["expect"]):
            info = subprocess.run([args.levc, "--info", case["file"]], cwd=args.work, capture_output=True, text=True,
                                  errors="replace", timeout=TIMEOUT_SECONDS)
            if (info.returncode == 0) != (case["exit"] == 0) or info.returncode not in (0, 1):
                problems.append("levc --info exit code %d where the loader's is %d (%s)" % (
                    info.returncode, case["exit"], info.stderr.strip()[-300:]))
        if problems:
            failures.append("%s: %s\n    stderr: %s\n    error.txt: %s" % (
                case["file"], "; ".join(problems), stderr.strip()[-2000:], error_txt.strip()))
    rejected = sum(1 for c in cases if c["exit"] == 1)
    print("%s: %d files, %d to be rejected, %d to load; %d failed" % (
        args.kind, len(cases), rejected, len(cases) - rejected, len(failures)))
    return failures


def check_replay(args):
    failures = []
    count = 0
    for kind in ("level", "texture", "font"):
        directory = os.path.join(args.replay, kind)
        if not os.path.isdir(directory):
            continue
        for name in sorted(os.listdir(directory)):
            path = os.path.join(directory, name)
            if not os.path.isfile(path) or name.startswith("README"):
                continue
            count += 1
            code, stderr, _ = run_driver(args, kind, path)
            mark = sanitizer_report(stderr)
            if code not in (0, 1) or mark:
                failures.append("%s/%s: exit code %d%s\n    stderr: %s" % (
                    kind, name, code, ", sanitizer report" if mark else "", stderr.strip()[-2000:]))
    print("replayed %d kept inputs; %d failed" % (count, len(failures)))
    return failures


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--driver", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--kind", choices=("level", "texture", "font"))
    parser.add_argument("--replay")
    parser.add_argument("--textures")
    parser.add_argument("--sanitized", action="store_true")
    parser.add_argument("--levc")
    args = parser.parse_args()
    if bool(args.kind) == bool(args.replay):
        parser.error("give one of --kind and --replay")
    os.makedirs(args.work, exist_ok=True)
    failures = check_cases(args) if args.kind else check_replay(args)
    for f in failures:
        print("FAILED " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
