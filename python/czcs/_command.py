# SPDX-License-Identifier: BSD-3-Clause
"""What the package's commands share: their name and their --version.

Each command runs either as a console script on the PATH (czcs-archive) or
as python3 -m czcs.archive; its usage and messages name it the way it was
started.
"""

import os
import sys


def prog(command, module):
    """The command's name: `command` when run as that console script, else
    "python3 -m `module`"."""
    return command if os.path.basename(sys.argv[0]) == command else f"python3 -m {module}"


def add_version(parser, command):
    """--version: prints "`command` VERSION", the package's version, and exits."""
    from . import __version__
    parser.add_argument("--version", action="version", version=f"{command} {__version__}")


def reason(e):
    """One line saying what went wrong: an OSError's strerror with the file
    it names (the folder of a temporary; the netCDF library names it as a
    bytes repr: left out), a
    ValueError's first line, any other exception's type and first line."""
    if isinstance(e, OSError) and e.strerror:
        import fnmatch
        from .durable import PARTIAL_GLOB

        name = e.filename if isinstance(e.filename, str) else None
        if name and fnmatch.fnmatch(os.path.basename(name), PARTIAL_GLOB):
            name = os.path.dirname(name) or "."     # a temporary's name says nothing
        return f"{name}: {e.strerror}" if name else e.strerror
    text = str(e).splitlines()[0] if str(e) else ""
    if isinstance(e, ValueError) and text:
        return text
    return f"{type(e).__name__}: {text}" if text else type(e).__name__


def one_line_errors(command, module):
    """A command's main that reports any error in one line, "`prog`: reason"
    on stderr, and exits with status 1, instead of a traceback (a usage
    error is argparse's, status 2; Ctrl-C goes through)."""
    import functools

    def wrap(main):
        @functools.wraps(main)
        def run(*args, **kwargs):
            try:
                return main(*args, **kwargs)
            except Exception as e:  # noqa: BLE001 - every error, in one line
                print(f"{prog(command, module)}: {reason(e)}", file=sys.stderr)
                return 1
        return run
    return wrap
