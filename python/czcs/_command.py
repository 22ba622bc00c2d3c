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
