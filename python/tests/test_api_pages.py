# SPDX-License-Identifier: BSD-3-Clause
"""Every public module of the package has its page in the Python API
reference (docs/api-python.md) and its names checked by the docs build
(docs/conf.py's czcs_public_modules): a module without one fails here."""
import ast
import os
import pkgutil
import re

import pytest

import czcs

SOURCE = os.environ.get("CZCS_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))

# Modules that are no one's API, and why: the rest are public.
INTERNAL = {
    "czcs.calibration": "its names are czcs's (the czcs page)",
    "czcs.geometry": "its names are czcs's (the czcs page)",
    "czcs.scene_job": "the archive's job on a worker; process_file is czcs.archive's",
    "czcs.durable": "the archive's way of writing files; write_whole is czcs.archive's",
    "czcs.netcdf_header": "the archive's check of an input's header",
    "czcs.satpy.l1b": "satpy's file handler of the reader czcs_l1b, loaded by satpy",
}


def public_modules():
    names = ["czcs"] + [m.name for m in pkgutil.walk_packages(czcs.__path__, "czcs.")]
    return [n for n in names if not any(p.startswith("_") for p in n.split("."))
            and n not in INTERNAL]


def pages(text):
    return set(re.findall(r"^\.\. automodule:: (\S+)\s*$", text, re.MULTILINE))


def checked(conf):
    for node in ast.walk(ast.parse(conf)):
        if isinstance(node, ast.Assign) and any(
                getattr(t, "id", None) == "czcs_public_modules" for t in node.targets):
            return set(ast.literal_eval(node.value))
    return set()


def test_the_internal_modules_are_modules_of_the_package():
    every = {m.name for m in pkgutil.walk_packages(czcs.__path__, "czcs.")}
    assert set(INTERNAL) <= every


@pytest.mark.parametrize("module", public_modules())
def test_a_public_module_has_its_page(module):
    with open(os.path.join(SOURCE, "docs", "api-python.md")) as f:
        assert module in pages(f.read()), f"docs/api-python.md has no page of {module}"
    with open(os.path.join(SOURCE, "docs", "conf.py")) as f:
        assert module in checked(f.read()), f"docs/conf.py: {module} not in czcs_public_modules"
