#!/usr/bin/python3
"""Finds the first shown control of an application by its role and name through AT-SPI and prints
the centre of its box on the screen, for a click. Usage: accessible_locate.py APPLICATION_NAME ROLE NAME
Exits 1 when no such control shows."""
import sys

import pyatspi


def find(obj, role, name, depth=0):
    if obj is None or depth > 60:
        return None
    showing = obj.getState().contains(pyatspi.STATE_SHOWING)
    if depth > 1 and not showing:
        return None
    if showing and obj.getRoleName() == role and obj.name == name:
        return obj
    for i in range(obj.childCount):
        found = find(obj.getChildAtIndex(i), role, name, depth + 1)
        if found is not None:
            return found
    return None


def main():
    application, role, name = sys.argv[1:4]
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.name == application:
            control = find(app, role, name)
            if control is not None:
                box = control.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
                print(box.x + box.width // 2, box.y + box.height // 2)
                return 0
    print("no shown %s named %r" % (role, name), file=sys.stderr)
    return 1


sys.exit(main())
