# SPDX-License-Identifier: BSD-3-Clause
"""Files written whole or not at all, and kept once written.

write_whole(path, write) has write(tmp) fill a temporary of path's own name
in a hidden folder of its own beside path (partial_name), then flushes the
file to the device, renames it over path and flushes the folder, so that
after a crash or a power cut path is either the old file, or the whole new
one, never a part.  Any failure removes the temporary and its folder.  The
temporary's name is never longer than path's (a name near the file
system's limit needs no room for a suffix), the hidden folder is on the
same file system (the rename stays atomic), and the temporary keeps path's
extension (a writer that goes by it writes the same format).

A full device is reported as such: the C libraries underneath (HDF5 above
all) turn a failed write(2) into errors of their own ("NetCDF: HDF error",
"Permission denied" on a create) that do not say why; when the folder's
device has no room left at the moment of the failure, the error becomes
OSError(ENOSPC, "no space left on device (FOLDER)").
"""

import errno
import os
import secrets
import shutil

__all__ = ["write_whole", "partial_name", "PARTIAL_GLOB", "no_space", "free_bytes",
           "fsync_path", "fsync_folder"]

# What every temporary of write_whole looks like, for a cleanup's glob: the
# hidden folder that holds it (and, from runs of earlier versions, a file).
PARTIAL_GLOB = ".*.partial-*"

# Below this many free bytes a failed write is taken for a full device.  A
# write(2) larger than the room left fills the device first (a short write)
# and fails on the rest, so a writer refused for room leaves next to
# nothing free; the margin covers blocks the filesystem keeps back and
# another writer freeing a little in between.
_FULL_BELOW = 8 << 20


def partial_name(path):
    """A hidden name beside path: FOLDER/.<name>.partial-<pid>-<random>."""
    d, n = os.path.split(os.fspath(path))
    return os.path.join(d, f".{n}.partial-{os.getpid()}-{secrets.token_hex(4)}")


def fsync_path(path):
    """Flushes a written file's data and size to its device."""
    fd = os.open(path, os.O_RDONLY)
    try:
        os.fsync(fd)
    finally:
        os.close(fd)


def fsync_folder(folder):
    """Flushes a folder's entries (a rename in it) to its device."""
    fd = os.open(folder or ".", os.O_RDONLY | os.O_DIRECTORY)
    try:
        os.fsync(fd)
    finally:
        os.close(fd)


def free_bytes(folder):
    """Bytes this process may still write on the folder's device."""
    st = os.statvfs(folder or ".")
    blocks = st.f_bfree if os.geteuid() == 0 else st.f_bavail
    return blocks * st.f_frsize


def no_space(exc, folder):
    """OSError(ENOSPC, ...) when exc is a write refused for lack of room on
    the folder's device (ENOSPC itself, or any error while the device is all
    but full); None otherwise."""
    folder = os.path.abspath(folder or ".")
    if isinstance(exc, OSError) and exc.errno in (errno.ENOSPC, errno.EDQUOT):
        return OSError(errno.ENOSPC, f"no space left on device ({folder})")
    if not isinstance(exc, (OSError, RuntimeError, ValueError)):
        return None
    try:
        full = free_bytes(folder) < _FULL_BELOW
    except OSError:
        return None
    return OSError(errno.ENOSPC, f"no space left on device ({folder})") if full else None


def _partial_folder(folder):
    """A new hidden folder in folder, FOLDER/.czcs.partial-<pid>-<random>."""
    while True:
        d = partial_name(os.path.join(folder, "czcs"))
        try:
            os.mkdir(d, 0o700)
            return d
        except FileExistsError:
            continue


def write_whole(path, write):
    """write(tmp) to a temporary of path's name in a hidden folder beside
    path, then flush it, rename it to path, flush the folder and remove the
    hidden one.  Removes the temporary and its folder on any failure;
    a failure for lack of room is raised as OSError(ENOSPC)."""
    path = os.fspath(path)
    folder, name = os.path.split(path)
    try:
        hidden = _partial_folder(folder or ".")
    except OSError as e:
        raise no_space(e, folder) or e
    tmp = os.path.join(hidden, name)
    try:
        write(tmp)
        fsync_path(tmp)
        os.replace(tmp, path)
    except BaseException as e:
        # Judge the device while the temporary still takes its room.
        full = no_space(e, folder) if isinstance(e, Exception) else None
        shutil.rmtree(hidden, ignore_errors=True)
        if full is not None:
            raise full from e
        raise
    fsync_folder(folder)
    shutil.rmtree(hidden, ignore_errors=True)
