# SPDX-License-Identifier: BSD-3-Clause
"""The header of a classic NetCDF file (the NetCDF-3 formats), read without
the netCDF library, and the size the file must have.

A classic file is a header followed by the variables' data at the offsets
the header gives; the netCDF library reads bytes past the end of a cut file
as zeros (the fill of a sparse file) and so a cut file reads without an
error, its missing part as zeros.  Its header alone says how long the whole
file is: every fixed-size variable ends at begin + its size, every record
variable at begin + (records - 1) * record size + its size in one record.

    >>> import czcs.netcdf_header as nh
    >>> h = nh.read_header(path)                       # doctest: +SKIP
    >>> h.dimensions, h.expected_size                  # doctest: +SKIP

check_whole(path) raises Truncated("truncated: N of M bytes") for a cut
classic file, and returns the header (None for a file that is not classic).
A NetCDF-4 file is an HDF5 file, whose superblock gives the end of its data:
check_whole names a cut one the same way (HDF5 would refuse it too, but
with a reason that does not say why).
"""

import os
import struct
from dataclasses import dataclass, field

__all__ = ["Header", "Truncated", "NotClassic", "read_header", "check_whole", "classic_version",
           "hdf5_expected_size"]

# Magic: b"CDF" then 1 (classic), 2 (64-bit offsets) or 5 (64-bit data).
_VERSIONS = (1, 2, 5)
_ABSENT, _DIMENSION, _VARIABLE, _ATTRIBUTE = 0, 10, 11, 12
_STREAMING = 0xFFFFFFFF
# nc_type -> bytes per value (byte, char, short, int, float, double, and
# the 64-bit data format's ubyte, ushort, uint, int64, uint64).
_TYPE_SIZES = {1: 1, 2: 1, 3: 2, 4: 4, 5: 4, 6: 8, 7: 1, 8: 2, 9: 4, 10: 8, 11: 8}


class Truncated(ValueError):
    """A classic file shorter than its header says, or a cut header."""


class NotClassic(ValueError):
    """Not a classic NetCDF file (no CDF magic)."""


@dataclass
class Variable:
    name: str
    dimensions: tuple
    nc_type: int
    begin: int
    shape: tuple
    is_record: bool


@dataclass
class Header:
    version: int                      # 1, 2 or 5
    records: int                      # number of records; -1 while streaming
    dimensions: dict                  # name -> length (the record dimension: records)
    record_dimension: str = None
    variables: dict = field(default_factory=dict)   # name -> Variable
    expected_size: int = 0            # bytes the whole file takes
    header_size: int = 0


def classic_version(path):
    """1, 2 or 5 for a classic NetCDF file, None for anything else."""
    with open(path, "rb") as f:
        magic = f.read(4)
    if len(magic) == 4 and magic[:3] == b"CDF" and magic[3] in _VERSIONS:
        return magic[3]
    return None


class _Reader:
    def __init__(self, data, version):
        self.data, self.pos, self.version = data, 0, version

    def take(self, n):
        if self.pos + n > len(self.data):
            raise EOFError
        b = self.data[self.pos:self.pos + n]
        self.pos += n
        return b

    def u32(self):
        return struct.unpack(">I", self.take(4))[0]

    def u64(self):
        return struct.unpack(">Q", self.take(8))[0]

    def count(self):
        """NON_NEG: 4 bytes, 8 in the 64-bit data format."""
        return self.u64() if self.version == 5 else self.u32()

    def offset(self):
        return self.u32() if self.version == 1 else self.u64()

    def name(self):
        n = self.count()
        s = self.take(n)
        self.take(-n % 4)
        return s.decode("utf-8", "replace")

    def list_header(self, tag):
        t, n = self.u32(), self.count()
        if t == _ABSENT and n == 0:
            return 0
        if t != tag:
            raise ValueError(f"not a classic NetCDF header: tag {t} at byte {self.pos}")
        return n

    def attributes(self):
        for _ in range(self.list_header(_ATTRIBUTE)):
            self.name()
            t = self.u32()
            if t not in _TYPE_SIZES:
                raise ValueError(f"not a classic NetCDF header: type {t}")
            nbytes = self.count() * _TYPE_SIZES[t]
            self.take(nbytes + (-nbytes % 4))


def _parse(data):
    if data[:3] != b"CDF" or len(data) < 4 or data[3] not in _VERSIONS:
        raise NotClassic("not a classic NetCDF file")
    r = _Reader(data, data[3])
    r.take(4)
    records = r.count()
    if records == (_STREAMING if r.version != 5 else 0xFFFFFFFFFFFFFFFF):
        records = -1
    dims, names, record_dim = {}, [], None
    for _ in range(r.list_header(_DIMENSION)):
        name, length = r.name(), r.count()
        if length == 0:
            record_dim = name
            length = max(records, 0)
        dims[name] = length
        names.append(name)
    r.attributes()
    variables = {}
    for _ in range(r.list_header(_VARIABLE)):
        name = r.name()
        ids = [r.count() if r.version == 5 else r.u32() for _ in range(r.count())]
        if any(i >= len(names) for i in ids):
            raise ValueError(f"not a classic NetCDF header: {name} has an unknown dimension")
        r.attributes()
        t = r.u32()
        if t not in _TYPE_SIZES:
            raise ValueError(f"not a classic NetCDF header: {name} of type {t}")
        r.count()                     # vsize, recomputed below (it saturates past 4 GiB)
        begin = r.offset()
        vd = tuple(names[i] for i in ids)
        is_record = bool(vd) and vd[0] == record_dim
        variables[name] = Variable(name, vd, t, begin, tuple(dims[d] for d in vd), is_record)
    h = Header(r.version, records, dims, record_dim, variables, header_size=r.pos)
    h.expected_size = _expected_size(h)
    return h


def _bytes(v, skip_record):
    n = _TYPE_SIZES[v.nc_type]
    for s in (v.shape[1:] if skip_record else v.shape):
        n *= s
    return n


def _expected_size(h):
    end = h.header_size
    recs = [v for v in h.variables.values() if v.is_record]
    # One record holds every record variable, each padded to 4 bytes, except
    # when there is only one (then it is not padded).
    one = [_bytes(v, True) for v in recs]
    recsize = one[0] if len(one) == 1 else sum(b + (-b % 4) for b in one)
    for v in h.variables.values():
        if not v.is_record:
            end = max(end, v.begin + _bytes(v, False))
        elif h.records > 0:
            end = max(end, v.begin + (h.records - 1) * recsize + _bytes(v, True))
    return end


def read_header(path):
    """The Header of a classic NetCDF file.  NotClassic when it is not one,
    Truncated when the file ends inside its header, ValueError when the
    header does not parse."""
    size = os.path.getsize(path)
    with open(path, "rb") as f:
        chunk = 1 << 16
        data = f.read(chunk)
        while True:
            try:
                return _parse(data)
            except EOFError:
                if len(data) >= size:
                    raise Truncated(f"truncated: {size} bytes, the file ends inside its "
                                    "header") from None
                more = f.read(len(data))      # headers with many attributes: read on
                if not more:
                    raise Truncated(f"truncated: {size} bytes, the file ends inside its "
                                    "header") from None
                data += more


_HDF5_MAGIC = b"\x89HDF\r\n\x1a\n"


def hdf5_expected_size(path):
    """The bytes an HDF5 file (NetCDF-4) must have, from the end-of-file
    address in its superblock; None when there is no superblock to read.

    The superblock sits at byte 0, 512, 1024, 2048, ... (after a user
    block); the end-of-file address it holds counts the user block too."""
    size = os.path.getsize(path)
    with open(path, "rb") as f:
        at = 0
        while at + 48 <= size:
            f.seek(at)
            head = f.read(96)
            if head[:8] == _HDF5_MAGIC:
                break
            at = 512 if at == 0 else 2 * at
        else:
            return None
    version = head[8]
    # After the base and the free-space (v0, v1) or extension (v2, v3) addresses.
    if version in (0, 1):
        width = head[13]
        eof_at = 24 + (4 if version == 1 else 0) + 2 * width
    elif version in (2, 3):
        width = head[9]
        eof_at = 12 + 2 * width
    else:
        return None
    if width not in (2, 4, 8) or eof_at + width > len(head):
        return None
    eof = int.from_bytes(head[eof_at:eof_at + width], "little")
    if eof == (1 << (8 * width)) - 1:          # undefined address
        return None
    return eof


def check_whole(path):
    """The Header of a whole classic file; None for a file that is not
    classic.  Truncated("truncated: N of M bytes") when it is shorter than
    its header says, and the same for an HDF5 file (NetCDF-4) shorter than
    its superblock says (whose other checks are HDF5's own)."""
    if classic_version(path) is None:
        expected = hdf5_expected_size(path)
        size = os.path.getsize(path)
        if expected is not None and size < expected:
            raise Truncated(f"truncated: {size} of {expected} bytes")
        return None
    h = read_header(path)
    size = os.path.getsize(path)
    if size < h.expected_size:
        raise Truncated(f"truncated: {size} of {h.expected_size} bytes")
    return h
