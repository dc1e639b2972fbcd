#!/usr/bin/python3
# What a screen reader sees of a window of the program, over the accessibility bus:
#   a11y.py tree TITLE        each control of the window, "role<TAB>name<TAB>actions" a line
#   a11y.py press TITLE NAME  does the control's press action, as a screen reader's user would
#   a11y.py extents TITLE     each control with a text, "role<TAB>name<TAB>x y width height" a
#                             line, where it is on the screen
# It waits up to 20 s for the window to be in the tree.
import sys
import time

import pyatspi


def window(title):
    end = time.monotonic() + 20
    while time.monotonic() < end:
        for app in pyatspi.Registry.getDesktop(0):
            for frame in app or []:
                if frame is not None and frame.name == title:
                    return app, frame
        time.sleep(0.1)
    sys.exit(f"no window {title!r} in the accessibility tree")


def controls(node):
    for child in node:
        if child is None:
            continue
        if child.getState().contains(pyatspi.STATE_SHOWING):
            yield child
        # A combo box's choices are its own, not controls of the window: the one chosen shares
        # the box's name.
        if child.getRole() != pyatspi.ROLE_COMBO_BOX:
            yield from controls(child)


# Debian 13's accessibility library calls a push button "button" (by its enum too), Debian 12's
# "push button": the tree says it one way on both.
def role(node):
    name = node.getRole().value_nick.replace("-", " ")
    return "push button" if name == "button" else name


# The controls that show a text of their own.
TEXTS = {"label", "check box", "radio button", "push button", "spin button", "combo box"}


def actions(node):
    try:
        action = node.queryAction()
    except NotImplementedError:
        return []
    return [action.getName(i) for i in range(action.nActions)]


def main():
    command, title = sys.argv[1], sys.argv[2]
    app, frame = window(title)
    if command == "tree":
        print(f"application\t{app.name}\t")
        print(f"{role(frame)}\t{frame.name}\t")
        for node in controls(frame):
            print(f"{role(node)}\t{node.name}\t{' '.join(actions(node))}")
    elif command == "press":
        named = [node for node in controls(frame) if node.name == sys.argv[3]]
        if len(named) != 1:
            sys.exit(f"{len(named)} controls named {sys.argv[3]!r}")
        action = named[0].queryAction()
        for i in range(action.nActions):
            if action.getName(i) == "Press":
                if not action.doAction(i):
                    sys.exit(f"{sys.argv[3]!r} did not take its press")
                return
        sys.exit(f"{sys.argv[3]!r} has no press action")
    elif command == "extents":
        for node in controls(frame):
            if role(node) not in TEXTS:
                continue
            x, y, w, h = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
            print(f"{role(node)}\t{node.name}\t{x} {y} {w} {h}")
    else:
        sys.exit(f"no command {command}")


main()
