# SPDX-License-Identifier: BSD-3-Clause
"""New output arrays whose memory is reused from one call to the next.

A scene's radiances are tens of megabytes (38 MB for 970 lines).  glibc
maps an allocation that big afresh from the system (above its threshold,
at most 32 MiB) and unmaps it when freed, so every call that made its
output anew faulted in and zeroed every page of it again, while the
compute threads wrote it: the faults of one address space contend with
each other, and on 8 to 15 threads they took a quarter to a half of
the call's time (independent processes, each with its share, reuse the
memory malloc keeps for them).  Here the memory of a big output whose
arrays have all gone is kept and handed to the next output of the same
size: the same bits (every element is written by the call), no faults.

What is kept is bounded: at most KEEP blocks and KEEP_BYTES in all, and
a request for another size gives the kept blocks back to the system
first, so a caller whose scene sizes change holds no more than it would
without the reuse.
"""

import os
import threading

import numpy as np

__all__ = ["empty", "MIN_BYTES", "KEEP", "KEEP_BYTES"]

MIN_BYTES = 32 << 20        # below: malloc keeps and reuses freed memory itself
KEEP = 4
KEEP_BYTES = 512 << 20

_lock = threading.RLock()
_free = []                  # raw blocks (uint8 arrays) whose arrays have gone, newest last


def _reset_lock():
    global _lock
    _lock = threading.RLock()


os.register_at_fork(after_in_child=_reset_lock)


class _Owner:
    """Owns a block while any array on it lives; gives it back after."""

    __slots__ = ("block", "__array_interface__")

    def __init__(self, block, shape, dtype):
        self.block = block
        self.__array_interface__ = {"shape": shape, "typestr": dtype.str, "version": 3,
                                    "data": (block.ctypes.data, False)}

    def __del__(self):
        try:
            _give_back(self.block)
        except Exception:       # at interpreter exit the module may be gone
            pass


def _give_back(block):
    with _lock:
        _free.append(block)
        while len(_free) > KEEP or sum(b.nbytes for b in _free) > KEEP_BYTES:
            del _free[0]


def _take(nbytes):
    with _lock:
        for k in range(len(_free) - 1, -1, -1):
            if _free[k].nbytes == nbytes:
                return _free.pop(k)
        _free.clear()           # other sizes: back to the system before the new block
    return None


def empty(shape, dtype=np.float32):
    """An uninitialised C-contiguous array, like numpy.empty; for MIN_BYTES
    or more, on memory kept from an earlier output of the same size when
    there is one."""
    dtype = np.dtype(dtype)
    shape = tuple(int(n) for n in shape) if isinstance(shape, tuple) else (int(shape),)
    nbytes = int(np.prod(shape, dtype=np.int64)) * dtype.itemsize
    if nbytes < MIN_BYTES:
        return np.empty(shape, dtype)
    block = _take(nbytes)
    if block is None:
        block = np.empty(nbytes, np.uint8)
    return np.asarray(_Owner(block, shape, dtype))
