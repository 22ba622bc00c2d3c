# SPDX-License-Identifier: BSD-3-Clause
"""The C routines named in the Python docstrings link to their reference.

The docstrings are read in a terminal too (help()), so they name the C
routines as plain words, gain_ to satang_; in reStructuredText a word with a
trailing underscore is a link to a target of that name, which does not
exist.  Here each such name becomes a reference to the routine in the C and
C++ API (:cpp:func:), so a function's page links the routine it calls.
"""

import re

ROUTINES = ("gain_", "czcscal_", "czsuba_", "subsat_", "satang_")
_WORD = re.compile(r"(?<![\w`:.])(" + "|".join(ROUTINES) + r")(?![\w`])")
_LITERAL = re.compile(r"(``.*?``|`[^`]*`)")


def link_routines(app, what, name, obj, options, lines):
    for i, line in enumerate(lines):
        if line.lstrip().startswith(">>>") or line.lstrip().startswith("..."):
            continue
        # Leave literals alone: only the text between them is rewritten.
        parts = _LITERAL.split(line)
        lines[i] = "".join(p if k % 2 else _WORD.sub(r":cpp:func:`\1`", p)
                           for k, p in enumerate(parts))


def setup(app):
    app.connect("autodoc-process-docstring", link_routines)
    return {"version": "1", "parallel_read_safe": True}
