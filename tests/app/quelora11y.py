"""Finds the running Quelor's controls through the accessibility tree, as a screen reader would.

Usage (with the system's python3, which has the bindings):
  quelora11y.py categories       prints the voice tree's category rows, one per line, in order
  quelora11y.py select NAME      selects the voice tree's row NAME; exits 1 when there is none
  quelora11y.py where            prints the middle of the voice tree on the screen: "X Y"
"""
import sys

import pyatspi


def find(node, wanted, depth=0):
    if node is None or depth > 20:
        return None
    if wanted(node):
        return node
    for i in range(node.childCount):
        found = find(node.getChildAtIndex(i), wanted, depth + 1)
        if found:
            return found
    return None


def voice_tree():
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.name == 'quelor':
            tree = find(app, lambda n: n.getRoleName() == 'tree table')
            if tree:
                return tree
    return None


def rows(tree):
    """Each row of the tree: its index among the tree's children, its text, whether it expands."""
    for i in range(tree.childCount):
        row = tree.getChildAtIndex(i)
        if row is None or row.childCount == 0:
            continue
        text = row.getChildAtIndex(row.childCount - 1).name
        yield i, text, row.getState().contains(pyatspi.STATE_EXPANDABLE)


def main():
    tree = voice_tree()
    if tree is None:
        print('no voice tree', file=sys.stderr)
        return 2
    if sys.argv[1] == 'where':
        box = tree.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        print(box.x + box.width // 2, box.y + box.height // 2)
        return 0
    if sys.argv[1] == 'categories':
        for _, text, expands in rows(tree):
            if expands:
                print(text)
        return 0
    if sys.argv[1] == 'select':
        for i, text, expands in rows(tree):
            if text == sys.argv[2] and not expands:
                return 0 if tree.querySelection().selectChild(i) else 1
        return 1
    return 2


if __name__ == '__main__':
    sys.exit(main())
