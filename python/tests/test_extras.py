# SPDX-License-Identifier: BSD-3-Clause
"""Each command's extras in pyproject.toml bring every package it imports:
the imports of the command's module and of the package's modules it
imports in turn (at any depth, inside functions too), read from the
sources; an import in a try whose except takes ImportError is optional."""
import ast
import os
import sys
import tomllib

import pytest

SOURCE = os.environ.get("CZCS_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
PACKAGE = os.path.join(SOURCE, "python", "czcs")

# Used when importable, never needed: the swath map's coastlines.
OPTIONAL = {"cartopy"}
# The extras a command's use names: --quicklook is the archive's option.
EXTRAS = {"czcs-archive": ["xarray", "quicklook"], "czcs-synthetic": ["xarray"],
          "czcs-quicklook": ["quicklook"], "czcs-swath-map": ["satpy"]}


def module_file(name):
    parts = name.split(".")[1:]
    base = os.path.join(PACKAGE, *parts)
    return os.path.join(base, "__init__.py") if os.path.isdir(base) else base + ".py"


def imports(name):
    """(package modules, other top-level modules) that module name imports,
    optional ones left out."""
    tree = ast.parse(open(module_file(name)).read())
    optional = set()
    for node in ast.walk(tree):
        if isinstance(node, ast.Try) and any(
                "ImportError" in ast.dump(h.type) for h in node.handlers if h.type is not None):
            optional.update(id(n) for b in node.body for n in ast.walk(b))
    ours, others = set(), set()
    package = name if module_file(name).endswith("__init__.py") else name.rpartition(".")[0]
    for node in ast.walk(tree):
        if id(node) in optional:
            continue
        if isinstance(node, ast.Import):
            found = [a.name for a in node.names]
        elif isinstance(node, ast.ImportFrom):
            if node.level:
                base = ".".join(package.split(".")[:len(package.split(".")) - node.level + 1])
                mod = f"{base}.{node.module}" if node.module else base
                found = [mod] + [f"{mod}.{a.name}" for a in node.names]
            else:
                found = [node.module]
        else:
            continue
        for f in found:
            if f.split(".")[0] == "czcs":
                if os.path.exists(module_file(f)) and not f.endswith("._czcs"):
                    ours.add(f)
            else:
                others.add(f.split(".")[0])
    return ours, others


def needs(name):
    seen, todo, others = set(), [name], set()
    while todo:
        m = todo.pop()
        if m in seen:
            continue
        seen.add(m)
        ours, theirs = imports(m)
        todo += ours - seen
        others |= theirs
    return {o for o in others if o not in sys.stdlib_module_names}


with open(os.path.join(SOURCE, "pyproject.toml"), "rb") as f:
    PROJECT = tomllib.load(f)["project"]


@pytest.mark.parametrize("command", sorted(PROJECT["scripts"]))
def test_the_extras_of_a_command_bring_what_it_imports(command):
    module = PROJECT["scripts"][command].split(":")[0]
    brought = {d.split("[")[0].split(">")[0].split("=")[0].strip().lower()
               for d in PROJECT["dependencies"]}
    for extra in EXTRAS[command]:
        brought |= {d.lower() for d in PROJECT["optional-dependencies"][extra]}
    missing = {m for m in needs(module) - OPTIONAL if m.lower() not in brought}
    assert not missing, f"{command} imports {sorted(missing)}, not in its extras {EXTRAS[command]}"
