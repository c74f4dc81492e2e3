#!/usr/bin/python3
"""Dumps what a screen reader reads of one application through AT-SPI, as JSON on standard output:
every shown object with its role, name, description, the roles above it, states, the value interface's number and the text
interface's text. Usage: accessible_dump.py APPLICATION_NAME"""
import json
import sys

import pyatspi

MAX_DEPTH = 60


def text_of(obj):
    try:
        text = obj.queryText()
        return text.getText(0, text.characterCount)
    except NotImplementedError:
        return None


def value_of(obj):
    try:
        return obj.queryValue().currentValue
    except NotImplementedError:
        return None


def walk(obj, depth, window, out, path=""):
    if obj is None or depth > MAX_DEPTH:
        return
    states = obj.getState()
    showing = states.contains(pyatspi.STATE_SHOWING)
    role = obj.getRoleName()
    if depth == 1:
        window = obj.name
    if showing or depth <= 1:
        out.append({
            "window": window,
            "depth": depth,
            "role": role,
            "name": obj.name,
            "description": obj.description,
            "focusable": states.contains(pyatspi.STATE_FOCUSABLE),
            "focused": states.contains(pyatspi.STATE_FOCUSED),
            "enabled": states.contains(pyatspi.STATE_ENABLED),
            "showing": showing,
            "path": path,
            "value": value_of(obj),
            "text": text_of(obj),
        })
    if not showing and depth > 1:
        return
    for i in range(obj.childCount):
        walk(obj.getChildAtIndex(i), depth + 1, window, out, path + "/" + role)


def main():
    name = sys.argv[1]
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.name == name:
            out = []
            walk(app, 0, "", out)
            json.dump(out, sys.stdout, indent=1)
            return 0
    print("no application named " + name, file=sys.stderr)
    return 1


sys.exit(main())
