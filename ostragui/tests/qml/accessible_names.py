#!/usr/bin/python3
"""Prints the accessible names (one a line) of the application with the given process id that
a screen reader would read (the node showing), over AT-SPI. Exit 2 when no such application is
registered."""
import sys

import pyatspi


def walk(node, names, depth=0):
    if node is None or depth > 60:
        return
    if depth > 0 and not node.getState().contains(pyatspi.STATE_SHOWING):
        return
    if node.name:
        names.append(node.name)
    for index in range(node.childCount):
        walk(node.getChildAtIndex(index), names, depth + 1)


def main():
    pid = int(sys.argv[1])
    desktop = pyatspi.Registry.getDesktop(0)
    for index in range(desktop.childCount):
        application = desktop.getChildAtIndex(index)
        if application is not None and application.get_process_id() == pid:
            names = []
            walk(application, names)
            print("\n".join(names))
            return 0
    return 2


if __name__ == "__main__":
    sys.exit(main())
