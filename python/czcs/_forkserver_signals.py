# SPDX-License-Identifier: BSD-3-Clause
"""SIGINT ignored in the server process that the archive's local workers
are forked from, and so in every worker it forks: the server hands each
child the handlers it found at its start, after its preloaded imports,
of which this is the first.

Ctrl-C at a terminal reaches every process of the group; the run's own
process stops the run and its workers with it.  Ignoring the signal in
the server itself, not in the run's process around the server's start,
leaves no moment at which the run's own process would lose a Ctrl-C.

Imported for that effect by the server alone (czcs.archive names it
first among the server's preloaded modules).
"""

import signal

signal.signal(signal.SIGINT, signal.SIG_IGN)
