"""Finds the running Quelor's controls through the accessibility tree, as a screen reader would.

Usage (with the system's python3, which has the bindings):
  quelora11y.py categories       prints the voice tree's category rows, one per line, in order
  quelora11y.py select NAME      selects the voice tree's row NAME; exits 1 when there is none
  quelora11y.py where            prints the middle of the voice tree on the screen: "X Y"
  quelora11y.py row NAME         prints the middle of the voice tree's row NAME on the screen: "X Y";
                                 exits 1 when it is not on the screen
  quelora11y.py slider NAME      prints the slider NAME's box on the screen and its value range:
                                 "X Y WIDTH HEIGHT VALUE MINIMUM MAXIMUM"; exits 1 when there is none
  quelora11y.py activate NAME    chooses the menu item NAME of a menu on the screen; exits 1 when no
                                 menu on the screen has it enabled
  quelora11y.py items NAME       prints the items of the pull-down list showing NAME, one per line
  quelora11y.py choose NAME ITEM chooses ITEM in the pull-down list showing NAME; exits 1 when there is
                                 no such list or item
  quelora11y.py press NAME       presses the push button NAME on the screen; exits 1 when there is none
  quelora11y.py shows TEXT       exits 0 when a text or control whose name holds TEXT is on the
                                 screen (a label, a tip), 1 when none is
  quelora11y.py selected         prints the voice tree's selected rows, one per line
  quelora11y.py parent NAME      prints the row that holds the voice row NAME (its category); exits 1
                                 when there is no such row, prints nothing for a top-level row
  quelora11y.py tab INDEX        selects the tab INDEX (from 0) of the tab strip on the screen; exits 1
                                 when there is none
  quelora11y.py windows          prints the name of each of the program's windows (the accessible
                                 name a screen reader announces), one per line
  quelora11y.py open NAME        opens the menu NAME of a menu bar on the screen; exits 1 when there is
                                 none
  quelora11y.py showing ROLE NAME  exits 0 when a control of ROLE ('radio button', 'push button')
                                 named NAME is on the screen, 1 when none is
  quelora11y.py box ROLE NAME    prints the screen box of the showing control ROLE named NAME:
                                 "X Y WIDTH HEIGHT"; exits 1 when there is none
  quelora11y.py click ROLE NAME  does the first action (press, choose) of the showing control ROLE
                                 named NAME; exits 1 when there is none
  quelora11y.py tip ROLE NAME    prints the tool tip (description) of the showing control ROLE named
                                 NAME; exits 1 when there is none
  quelora11y.py in WINDOW COMMAND ...  the voice tree's commands on the tree of the window named
                                 WINDOW (the voice picker's) instead of the first tree found
  quelora11y.py label TEXT       prints the screen box of the showing label TEXT, then the boxes of
                                 its first and its last character: "X Y W H X Y W H X Y W H";
                                 exits 1 when there is none
  quelora11y.py columns NAME     prints the screen box of the showing list that has a column titled
                                 NAME ("X Y WIDTH HEIGHT"), then each column's title, left and width
                                 ("TITLE|X|WIDTH"), one per line; exits 1 when there is none
  quelora11y.py cell TEXT        exits 0 when a showing cell of a list holds TEXT, 1 when none does
  quelora11y.py states ROLE NAME prints the states of the showing control ROLE named NAME
                                 ('pressed', 'enabled', ...), one per line; exits 1 when there is none
  quelora11y.py children ROLE    prints each child of the first showing ROLE ('tool bar', 'menu bar',
                                 'status bar', 'info bar') as "ROLE|NAME", one per line; exits 1
                                 when there is none
  quelora11y.py described TEXT   prints the screen box of the showing control whose description (its
                                 tool tip) is TEXT; exits 1 when there is none
  quelora11y.py field WINDOW     prints the text of the text field that has the keyboard focus in the
                                 window named WINDOW (a file panel's location); exits 1 when there is
                                 none
"""
import sys

import pyatspi


def find(node, wanted, depth=0, skip=None):
    """The first node under `node` that is `wanted`, not looking inside nodes of the role `skip`."""
    if node is None or depth > 20:
        return None
    if wanted(node):
        return node
    if skip and node.getRoleName() == skip:
        return None
    for i in range(node.childCount):
        found = find(node.getChildAtIndex(i), wanted, depth + 1, skip)
        if found:
            return found
    return None


def program():
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.name == 'quelor':
            yield app


# The window whose voice tree the commands use (`in WINDOW ...`); None: the first tree found.
WINDOW = None


def in_active_first(app, wanted, skip=None):
    """The first node under `app` that is `wanted`, looking in the active window (the one a user
    works in) before the others: a name may stand in several windows (the main window's toolbar
    has a Record button, and so has the record dialog)."""
    windows = [app.getChildAtIndex(i) for i in range(app.childCount)]
    windows = [w for w in windows if w is not None]
    windows.sort(key=lambda w: not w.getState().contains(pyatspi.STATE_ACTIVE))
    for window in windows:
        found = find(window, wanted, 1, skip)
        if found:
            return found
    return None


def voice_tree():
    for app in program():
        roots = [app] if WINDOW is None else [app.getChildAtIndex(i) for i in range(app.childCount)
                                              if app.getChildAtIndex(i) is not None
                                              and app.getChildAtIndex(i).name == WINDOW]
        for root in roots:
            tree = find(root, lambda n: n.getRoleName() == 'tree table')
            if tree:
                return tree
    return None


def showing(node):
    return node.getState().contains(pyatspi.STATE_SHOWING)


def middle(node):
    box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return box.x + box.width // 2, box.y + box.height // 2


def rows(tree):
    """Each row of the tree: its index among the tree's children, its text, whether it expands."""
    for i in range(tree.childCount):
        row = tree.getChildAtIndex(i)
        if row is None or row.childCount == 0:
            continue
        text = row.getChildAtIndex(row.childCount - 1).name
        yield i, text, row.getState().contains(pyatspi.STATE_EXPANDABLE)


def slider(name):
    for app in program():
        found = find(app, lambda n: n.getRoleName() == 'slider' and n.name == name, skip='tree table')
        if found:
            box = found.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
            value = found.queryValue()
            print(box.x, box.y, box.width, box.height,
                  '%g %g %g' % (value.currentValue, value.minimumValue, value.maximumValue))
            return 0
    return 1


def activate(name):
    def wanted(n):
        return (n.getRoleName() == 'menu item' and n.name == name and showing(n)
                and n.getState().contains(pyatspi.STATE_SENSITIVE))
    for app in program():
        item = find(app, wanted, skip='tree table')
        if item:
            return 0 if item.queryAction().doAction(0) else 1
    return 1


def shows(text):
    for app in program():
        if find(app, lambda n: text in (n.name or '') and showing(n), skip='tree table'):
            return 0
    return 1


def combo(name):
    for app in program():
        found = find(app, lambda n: n.getRoleName() == 'combo box' and n.name == name and showing(n),
                     skip='tree table')
        if found:
            return found
    return None


def items(box):
    menu = box.getChildAtIndex(0) if box.childCount else None
    return [menu.getChildAtIndex(i).name for i in range(menu.childCount)] if menu else []


def choose(name, item):
    box = combo(name)
    if box is None or item not in items(box):
        return 1
    return 0 if box.querySelection().selectChild(items(box).index(item)) else 1


def press(name):
    for app in program():
        button = in_active_first(app, lambda n: n.getRoleName() == 'push button' and n.name == name and showing(n),
                                 skip='tree table')
        if button:
            return 0 if button.queryAction().doAction(0) else 1
    return 1


def windows():
    for app in program():
        for i in range(app.childCount):
            window = app.getChildAtIndex(i)
            if window is not None:
                print(window.name)
    return 0


def open_menu(name):
    for app in program():
        menu = find(app, lambda n: n.getRoleName() == 'menu' and n.name == name and showing(n),
                    skip='tree table')
        if menu:
            return 0 if menu.queryAction().doAction(0) else 1
    return 1


def tab(index):
    for app in program():
        strip = find(app, lambda n: n.getRoleName() == 'page tab list' and showing(n), skip='tree table')
        if strip and index < strip.childCount:
            return 0 if strip.querySelection().selectChild(index) else 1
    return 1


def control(role, name):
    for app in program():
        found = in_active_first(app, lambda n: n.getRoleName() == role and n.name == name and showing(n),
                                skip='tree table')
        if found:
            return found
    return None


def extents(component):
    box = component.getExtents(pyatspi.DESKTOP_COORDS)
    return [box.x, box.y, box.width, box.height]


def label(text):
    node = control('label', text)
    if node is None:
        return 1
    chars = node.queryText()
    n = chars.characterCount
    if n < 1:
        return 1
    out = extents(node.queryComponent())
    for offset in (0, n - 1):
        out += list(chars.getCharacterExtents(offset, pyatspi.DESKTOP_COORDS))
    print(*out)
    return 0


def columns(name):
    def wanted(n):
        if n.getRoleName() not in ('table', 'tree table') or not showing(n):
            return False
        table = n.queryTable()
        return any(table.getColumnHeader(i) is not None and table.getColumnHeader(i).name == name
                   for i in range(table.nColumns))
    for app in program():
        found = find(app, wanted)
        if found:
            print(*extents(found.queryComponent()))
            table = found.queryTable()
            for i in range(table.nColumns):
                header = table.getColumnHeader(i)
                if header is not None:
                    box = extents(header.queryComponent())
                    print('%s|%d|%d' % (header.name, box[0], box[2]))
            return 0
    return 1


def cell(text):
    for app in program():
        if find(app, lambda n: n.getRoleName() == 'table cell' and text in (n.name or '') and showing(n)):
            return 0
    return 1


def described(text):
    for app in program():
        found = find(app, lambda n: n.description == text and showing(n), skip='tree table')
        if found:
            print(*extents(found.queryComponent()))
            return 0
    return 1


def field(window):
    def wanted(n):
        state = n.getState()
        return (n.getRoleName() == 'text' and showing(n) and state.contains(pyatspi.STATE_FOCUSED)
                and state.contains(pyatspi.STATE_EDITABLE))
    for app in program():
        for i in range(app.childCount):
            top = app.getChildAtIndex(i)
            if top is None or top.name != window:
                continue
            found = find(top, wanted)
            if found:
                text = found.queryText()
                print(text.getText(0, text.characterCount))
                return 0
    return 1


def main():
    global WINDOW
    if sys.argv[1] == 'in':
        WINDOW = sys.argv[2]
        del sys.argv[1:3]
    if sys.argv[1] == 'label':
        return label(sys.argv[2])
    if sys.argv[1] == 'columns':
        return columns(sys.argv[2])
    if sys.argv[1] == 'cell':
        return cell(sys.argv[2])
    if sys.argv[1] == 'described':
        return described(sys.argv[2])
    if sys.argv[1] == 'field':
        return field(sys.argv[2])
    if sys.argv[1] == 'tab':
        return tab(int(sys.argv[2]))
    if sys.argv[1] == 'windows':
        return windows()
    if sys.argv[1] == 'open':
        return open_menu(sys.argv[2])
    if sys.argv[1] == 'children':
        for app in program():
            holder = find(app, lambda n: n.getRoleName() == sys.argv[2] and showing(n), skip='tree table')
            if holder:
                for i in range(holder.childCount):
                    child = holder.getChildAtIndex(i)
                    if child is not None:
                        print('%s|%s' % (child.getRoleName(), child.name))
                return 0
        return 1
    if sys.argv[1] in ('showing', 'box', 'click', 'tip', 'states'):
        node = control(sys.argv[2], sys.argv[3])
        if node is None:
            return 1
        if sys.argv[1] == 'box':
            box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
            print(box.x, box.y, box.width, box.height)
        elif sys.argv[1] == 'click':
            return 0 if node.queryAction().doAction(0) else 1
        elif sys.argv[1] == 'tip':
            print(node.description or '')
        elif sys.argv[1] == 'states':
            for state in node.getState().getStates():
                print(pyatspi.stateToString(state))
        return 0
    if sys.argv[1] == 'items':
        box = combo(sys.argv[2])
        if box is None:
            return 1
        for text in items(box):
            print(text)
        return 0
    if sys.argv[1] == 'choose':
        return choose(sys.argv[2], sys.argv[3])
    if sys.argv[1] == 'press':
        return press(sys.argv[2])
    if sys.argv[1] == 'shows':
        return shows(sys.argv[2])
    if sys.argv[1] == 'slider':
        return slider(sys.argv[2])
    if sys.argv[1] == 'activate':
        return activate(sys.argv[2])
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
    if sys.argv[1] == 'row':
        for i, text, expands in rows(tree):
            if text == sys.argv[2] and not expands:
                row = tree.getChildAtIndex(i)
                if not showing(row):
                    return 1
                print(*middle(row))
                return 0
        return 1
    if sys.argv[1] == 'selected':
        for i, text, _ in rows(tree):
            if tree.getChildAtIndex(i).getState().contains(pyatspi.STATE_SELECTED):
                print(text)
        return 0
    if sys.argv[1] == 'parent':
        for i, text, expands in rows(tree):
            if text != sys.argv[2] or expands:
                continue
            for relation in tree.getChildAtIndex(i).getRelationSet():
                if relation.getRelationType() == pyatspi.RELATION_NODE_CHILD_OF and relation.getNTargets():
                    holder = relation.getTarget(0)
                    if holder is not None and holder.childCount:
                        print(holder.getChildAtIndex(holder.childCount - 1).name)
            return 0
        return 1
    if sys.argv[1] == 'select':
        for i, text, expands in rows(tree):
            if text == sys.argv[2] and not expands:
                return 0 if tree.querySelection().selectChild(i) else 1
        return 1
    return 2


if __name__ == '__main__':
    sys.exit(main())
