#!/usr/bin/env python3
"""Writes the ThreadSanitizer stress script (stress.txt): a cycle of 31 to 53 ticks
repeated until at least the given number of ticks have run, then F12. Each cycle flies (forward or back,
turning, climbing, with Alt strafing), then drives the menu: switches to the board and
back every fifth cycle (and sets the board's other mode every fourth visit), and sets a
small software display mode every cycle, with a screen shot every cycle and the camera
shake toggled every third. Every key press is one tick down, one tick up, so each is
seen by exactly one tick. The program starts on the board; the first cycle leaves it.

usage: make_stress.py [--ticks N] [--out FILE]   (standard output without --out)

The menu's main items are MODES, SOFTWARE, 3DFX VOODOO, QUIT (selection starts at 1 and is
back at 1 when each cycle closes the menu), so no cycle ever reaches QUIT."""

import argparse
import sys

BOARD_EVERY = 5   # cycles between visits to the board, whose emulation is slow under the sanitizer


def cycle_events(start, k):
    events = []
    t = start

    def hold(key, first, last):
        events.append((first, "down", key))
        events.append((last, "up", key))

    def press(key):
        nonlocal t
        hold(key, t, t + 1)
        t += 2

    # Flying: alternate forward and back so the camera stays near the start; turn the
    # same way throughout, climb or sink, strafe with Alt for part of it.
    move = "UP" if k % 2 == 0 else "DOWN"
    turn = "LEFT" if k % 4 < 2 else "RIGHT"
    hold(move, t, t + 12)
    hold(turn, t + 2, t + 10)
    hold("D" if k % 2 == 0 else "C", t + 3, t + 6)
    hold("A" if k % 3 == 0 else "Z", t + 4, t + 5)
    if k % 5 == 0:
        hold("LMENU", t + 7, t + 9)
    t += 13

    press("S")                       # a screen shot in flight
    if k % 3 == 0:
        press("T")                   # shake on or off
    press("ESCAPE")                  # menu open, selection 1 (SOFTWARE)
    if k % BOARD_EVERY == 0:
        # To the board and straight back; on every fourth visit also its other mode.
        press("DOWN")                # 2: 3DFX VOODOO
        press("RETURN")              # switch to the board (640 x 480)
        if k % (4 * BOARD_EVERY) == 0:
            press("UP")              # 1
            press("UP")              # 0: MODES
            press("RETURN")          # the board's modes: 640 x 480, 640 x 400
            press("DOWN")
            press("RETURN")          # 640 x 400
            press("ESCAPE")          # main items, selection 0
            press("DOWN")            # 1: SOFTWARE
        else:
            press("UP")              # 1: SOFTWARE
        press("RETURN")              # back to software (640 x 480)
    # A small software mode, different each cycle: frames stay cheap under the
    # sanitizer, so that ticks are not held back by long frames.
    press("UP")                      # 0: MODES
    press("RETURN")                  # the 2D display's modes, selection 0 (320 x 200)
    if k % 2:
        press("DOWN")                # 320 x 240
    press("RETURN")                  # set it
    press("ESCAPE")                  # main items, selection 0
    press("DOWN")                    # 1: SOFTWARE
    press("ESCAPE")                  # close; selection stays 1
    assert t - start <= 53, t - start
    return events, t


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--ticks", type=int, default=20000)
    parser.add_argument("--out")
    args = parser.parse_args()
    if args.out:
        sys.stdout = open(args.out, "w")

    print("# ThreadSanitizer stress run: fly, menu, rasteriser and display-mode switches and")
    print("# screen shots, every 40 ticks or so, then F12. Made by make_stress.py --ticks %d." % args.ticks)
    t = 1
    k = 0
    while t < args.ticks:
        events, t = cycle_events(t, k)
        for tick, action, key in sorted(events, key=lambda e: (e[0], e[1] == "down")):
            print("%d %s %s" % (tick, action, key))
        t += 1
        k += 1
    print("%d down F12" % max(t, args.ticks))


if __name__ == "__main__":
    main()
