"""Reads Android.bp: the subset of the Blueprint language a module file uses.

A file is a list of modules, `type { name: value, ... }`, and of variable
assignments, `name = value` (or `+=`).  Values are strings, integers, the
booleans true and false, lists `[...]`, maps `{...}`, variable references
and `+` between two values.  Comments are // to the end of a line and /* */.
Used by scripts/check-android-bp.py and scripts/device-build.py, so that the
platform tree's file is read, not restated.
"""

import re

_TOKEN = re.compile(
    r"""
    (?P<space>\s+|//[^\n]*|/\*.*?\*/)
  | (?P<string>"(?:[^"\\\n]|\\.)*"|`[^`]*`)
  | (?P<int>-?\d+)
  | (?P<ident>[A-Za-z_][A-Za-z0-9_]*)
  | (?P<op>\+=|[{}\[\]:,=+])
    """,
    re.VERBOSE | re.DOTALL,
)


class BlueprintError(Exception):
    pass


def _tokens(text, path):
    pos = 0
    out = []
    while pos < len(text):
        m = _TOKEN.match(text, pos)
        if m is None:
            line = text.count("\n", 0, pos) + 1
            raise BlueprintError(f"{path}:{line}: unexpected {text[pos]!r}")
        kind = m.lastgroup
        if kind != "space":
            out.append((kind, m.group(kind), text.count("\n", 0, pos) + 1))
        pos = m.end()
    out.append(("end", "", text.count("\n") + 1))
    return out


class _Parser:
    def __init__(self, text, path):
        self.path = path
        self.toks = _tokens(text, path)
        self.i = 0
        self.variables = {}

    def peek(self):
        return self.toks[self.i]

    def take(self, value=None):
        tok = self.toks[self.i]
        if value is not None and tok[1] != value:
            self.fail(f"expected {value!r}, found {tok[1] or 'the end'!r}")
        self.i += 1
        return tok

    def fail(self, message):
        raise BlueprintError(f"{self.path}:{self.peek()[2]}: {message}")

    def file(self):
        modules = []
        while self.peek()[0] != "end":
            kind, name, _ = self.take()
            if kind != "ident":
                self.fail(f"expected a module type or a variable, found {name!r}")
            if self.peek()[1] in ("=", "+="):
                op = self.take()[1]
                value = self.value()
                if op == "+=":
                    value = self.add(self.variables.get(name), value)
                self.variables[name] = value
            else:
                props = self.map()
                modules.append({"type": name, **props})
        return modules

    def map(self):
        self.take("{")
        props = {}
        while self.peek()[1] != "}":
            kind, key, _ = self.take()
            if kind != "ident":
                self.fail(f"expected a property name, found {key!r}")
            self.take(":")
            props[key] = self.value()
            if self.peek()[1] != ",":
                break
            self.take(",")
        self.take("}")
        return props

    def value(self):
        left = self.operand()
        while self.peek()[1] == "+":
            self.take("+")
            left = self.add(left, self.operand())
        return left

    def operand(self):
        kind, text, _ = self.peek()
        if text == "[":
            self.take("[")
            items = []
            while self.peek()[1] != "]":
                items.append(self.value())
                if self.peek()[1] != ",":
                    break
                self.take(",")
            self.take("]")
            return items
        if text == "{":
            return self.map()
        self.take()
        if kind == "string":
            if text.startswith("`"):
                return text[1:-1]
            return bytes(text[1:-1], "utf-8").decode("unicode_escape")
        if kind == "int":
            return int(text)
        if kind == "ident":
            if text in ("true", "false"):
                return text == "true"
            if text not in self.variables:
                self.fail(f"unknown variable {text!r}")
            return self.variables[text]
        self.fail(f"expected a value, found {text!r}")

    def add(self, left, right):
        if left is None:
            return right
        if type(left) is not type(right):
            self.fail("+ between values of different types")
        if isinstance(left, dict):
            return {**left, **right}
        return left + right


def parse(path):
    """The modules of a file, each a dict with its "type" and properties."""
    with open(path, encoding="utf-8") as f:
        return _Parser(f.read(), path).file()


def module(modules, name):
    """The module of that name; BlueprintError when there is none."""
    for m in modules:
        if m.get("name") == name:
            return m
    raise BlueprintError(f"no module named {name!r}")
