# SPDX-License-Identifier: BSD-3-Clause
"""Conversion and checking of the arguments of the czcs functions.

Every public function goes through these, so that the rules (which
dtypes are taken, how masked values enter, what is refused and how the
message reads) are written once.  A scene's variables (czcs.xarray) go
through scene_floats and scene_counts, the one place where what a reader
marks as missing (NaN, a mask, integer counts decoded to float because of a
fill value) becomes what the compiled core takes: float32 with NaN, and
int16 counts with a mask.
"""

import numbers

import numpy as np

from . import _buffers

__all__ = ["of_kinds", "float32", "float64", "counts", "shape", "output", "threads", "gain",
           "masked_output", "scene_floats", "scene_counts"]


def of_kinds(name, value, kinds, expected):
    """An ndarray whose dtype kind is one of kinds, or TypeError naming the argument.

    A numpy.ma.MaskedArray keeps its class (and its mask)."""
    if isinstance(value, (str, bytes)):
        raise TypeError(f"{name}: expected {expected}, got a string")
    a = value if isinstance(value, np.ma.MaskedArray) else np.asarray(value)
    if a.dtype.kind not in kinds:
        raise TypeError(f"{name}: expected {expected}, got dtype {a.dtype}")
    return a


def _with_nan(name, value, dtype):
    """(C-contiguous array of dtype, mask or None): masked elements become NaN."""
    a = of_kinds(name, value, "fiu", "real numbers (float or integer)")
    if isinstance(a, np.ma.MaskedArray):
        mask = np.ma.getmaskarray(a)
        data = np.array(a.data, dtype=dtype, order="C")
        data[mask] = np.nan
        return data, mask
    # numpy's cast rounds to nearest, as a C assignment does.
    return np.asarray(a, dtype=dtype, order="C"), None


def float32(name, value):
    """float32 values and their mask (None when the input is not masked)."""
    return _with_nan(name, value, np.float32)


def float64(name, value):
    """float64 values and their mask (None when the input is not masked)."""
    return _with_nan(name, value, np.float64)


def counts(name, value):
    """int16 counts and their mask; masked counts become 0 (never used)."""
    if isinstance(value, (np.ndarray, np.ma.MaskedArray)) and value.dtype.kind == "f":
        raise TypeError(
            f"{name}: expected integer counts that fit int16, got dtype {value.dtype}; counts are "
            f"raw instrument values, so convert explicitly once you know they are whole numbers, "
            f"e.g. {name}.astype(np.int16) (or np.rint({name}).astype(np.int16)); for missing "
            f"values pass a numpy.ma.MaskedArray of integers")
    a = of_kinds(name, value, "iu", "integer counts that fit int16")
    mask = None
    if isinstance(a, np.ma.MaskedArray):
        mask = np.ma.getmaskarray(a)
        a = np.where(mask, 0, a.data)
    if a.dtype != np.int16 and a.size:
        bad = np.flatnonzero((a < -32768) | (a > 32767))
        if bad.size:
            idx = np.unravel_index(bad[0], a.shape)
            raise ValueError(f"{name}: value {a[idx]} at index {tuple(int(i) for i in idx)} "
                             f"does not fit int16 (-32768 to 32767)")
    return np.asarray(a, dtype=np.int16, order="C"), mask


def shape(name, a, expected):
    if a.shape != expected:
        raise ValueError(f"{name}: expected shape {expected}, got {a.shape}")


def output(name, out, expected):
    """A float32 array to write into: a new one (see czcs._buffers), or the
    caller's, checked."""
    if out is None:
        return _buffers.empty(expected, np.float32)
    if not isinstance(out, np.ndarray) or isinstance(out, np.ma.MaskedArray):
        raise TypeError(f"{name}: expected a numpy array, got {type(out).__name__}")
    if out.dtype != np.float32:
        raise TypeError(f"{name}: expected dtype float32, got {out.dtype}")
    if out.shape != expected:
        raise ValueError(f"{name}: expected shape {expected}, got {out.shape}")
    if not out.flags.c_contiguous:
        raise ValueError(f"{name}: expected a C-contiguous array")
    if not out.flags.writeable:
        raise ValueError(f"{name}: the array is read-only")
    return out


def threads(value):
    if isinstance(value, bool) or not isinstance(value, numbers.Integral):
        raise TypeError(f"threads: expected a non-negative integer (0: all cores), got {value!r}")
    if value < 0:
        raise ValueError(f"threads: expected a non-negative integer (0: all cores), got {value}")
    return int(value)


def gain(value):
    if isinstance(value, bool) or not isinstance(value, numbers.Integral):
        raise TypeError(f"gain: expected an integer or None, got {value!r}")
    if not -2**31 <= value < 2**31:
        raise ValueError(f"gain: {value} does not fit int32")
    return int(value)


def masked_output(a):
    """a as a MaskedArray whose mask is where a is not a number."""
    return np.ma.MaskedArray(a, mask=np.isnan(a))


def scene_floats(name, value):
    """A scene variable's float32 values, NaN where missing (masked or NaN),
    and the mask of the missing values (None when none is)."""
    a, _ = float32(name, value)
    nan = np.isnan(a)
    return a, (nan if nan.any() else None)


def scene_counts(name, value):
    """A scene's int16 counts (0 where missing, never used) and the mask of
    the missing ones (None when none is).

    Integer counts, masked or not, as counts() takes them; float counts (a
    reader decodes integers with a fill value to float, the fill value to
    NaN) must be whole numbers within int16, NaN (or masked) missing."""
    if not (isinstance(value, (np.ndarray, np.ma.MaskedArray)) and value.dtype.kind == "f"):
        n, mask = counts(name, value)
        return n, (mask if mask is not None and mask.any() else None)
    a, _ = float64(name, value)
    nan = np.isnan(a)
    whole = np.where(nan, 0.0, a)
    if (whole != np.rint(whole)).any() or ((whole < -32768) | (whole > 32767)).any():
        raise ValueError(f"{name}: float values that are not whole numbers within int16")
    return np.ascontiguousarray(whole, dtype=np.int16), (nan if nan.any() else None)
