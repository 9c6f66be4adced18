"""Finds the controls of a running Quelor process through the accessibility tree, as a screen reader
would: the maker's windows (the first-run offer, the notification bar).

Usage (with the system's python3, which has the bindings):
  makera11y.py where PID ROLE NAME    prints the middle of the showing control ROLE named NAME: "X Y";
                                      exits 1 when there is none
  makera11y.py enabled PID ROLE NAME  exits 0 when that control is showing and enabled, 1 otherwise
  makera11y.py names PID ROLE         prints the names of the showing controls of ROLE, one per line
ROLE is the toolkit's role name ('push button', 'check box', 'label').
"""
import sys

import pyatspi


def nodes(node, wanted, depth=0):
    if node is None or depth > 30:
        return
    if wanted(node):
        yield node
    for i in range(node.childCount):
        yield from nodes(node.getChildAtIndex(i), wanted, depth + 1)


def application(pid):
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.get_process_id() == pid:
            return app
    return None


def showing(node):
    return node.getState().contains(pyatspi.STATE_SHOWING)


def controls(pid, role, name=None):
    app = application(pid)
    if app is None:
        return []
    return list(nodes(app, lambda n: n.getRoleName() == role and showing(n)
                      and (name is None or n.name == name)))


def main():
    command, pid, role = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    if command == 'names':
        for node in controls(pid, role):
            print(node.name)
        return 0
    found = controls(pid, role, sys.argv[4])
    if not found:
        return 1
    if command == 'where':
        box = found[0].queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        print(box.x + box.width // 2, box.y + box.height // 2)
        return 0
    if command == 'enabled':
        return 0 if found[0].getState().contains(pyatspi.STATE_SENSITIVE) else 1
    return 2


if __name__ == '__main__':
    sys.exit(main())
