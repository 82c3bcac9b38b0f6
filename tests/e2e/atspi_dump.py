#!/usr/bin/env python3
"""Prints, as JSON, what a screen reader finds of one program through AT-SPI: every window
with the role, name and states of each object in it.

Usage: atspi_dump.py <application-name>
"""
import json
import sys

import pyatspi

# Deep enough for every Velmora window; a deeper tree would be a fault of its own.
MAX_DEPTH = 12


def node(accessible, depth):
    states = accessible.getState()
    entry = {
        "role": accessible.getRoleName(),
        "name": accessible.name or "",
        "showing": states.contains(pyatspi.STATE_SHOWING),
        "focusable": states.contains(pyatspi.STATE_FOCUSABLE),
        "children": [],
    }
    if depth < MAX_DEPTH:
        for i in range(accessible.childCount):
            child = accessible.getChildAtIndex(i)
            if child is not None:
                entry["children"].append(node(child, depth + 1))
    return entry


def main():
    wanted = sys.argv[1]
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.name == wanted:
            print(json.dumps(node(app, 0), ensure_ascii=False, indent=1))
            return 0
    print(f"no application named {wanted} on the accessibility bus", file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main())
