# SPDX-License-Identifier: BSD-3-Clause
"""Gain identification and radiometric calibration (the Python face of
gain_ and czcscal_).

Radiances of bands 1 to 4 are in the unit of the built-in calibration
tables, mW cm^-2 sr^-1 um^-1; band 5 is in whatever unit the caller's
slope and offset give it.
"""

import numpy as np

from . import _checks as chk
from . import _czcs

__all__ = ["builtin_slope_table", "identify_gain", "Calibrator", "PIXELS_PER_LINE"]

PIXELS_PER_LINE = _czcs.pixels_per_line


def builtin_slope_table():
    """The built-in calibration slopes as a (4, 4) float32 array [band, gain].

    >>> builtin_slope_table()[0, 1] == np.float32(0.03598)   # band 1, gain 2
    True
    """
    return _czcs.builtin_slope_table().reshape(4, 4).T.copy()


def identify_gain(slp1, table=None):
    """Gain setting (1 to 4) whose band-1 slope is nearest to slp1, as gain_.

    slp1: a band-1 slope or an array of them (rounded to float32).
    table: None for the built-in slopes, or a (4, 4) array indexed
    [band, gain]; only its band-1 row is read.

    Returns int32 values of slp1's shape: a numpy int32 scalar for a
    scalar slp1, an array otherwise.  0 means that no gain wins (slp1 not a
    number, infinite, or 99999 or more from every slope), where gain_
    leaves the caller's gain as it was.  Ties go to the lower gain.

    Missing data: a masked slp1 gives 0 there, and the result is then a
    MaskedArray masked at the same places.

    >>> int(identify_gain(0.03))
    3
    """
    s, mask = chk.float32("slp1", slp1)
    if table is None:
        t = _czcs.builtin_slope_table()
    else:
        t, tmask = chk.float32("table", table)
        chk.shape("table", t, (4, 4))
        t = np.ascontiguousarray(t.T).reshape(16)  # band fastest, as the C table
    g = _czcs.identify_gain(s.reshape(-1), t).reshape(s.shape)
    if mask is not None:
        g[mask] = 0
        return np.ma.MaskedArray(g, mask=mask)
    return g[()] if g.ndim == 0 else g


def _scene_inputs(counts, slp, ofs):
    """The counts (lines, 1968, 5), slopes and offsets (lines, 5) of a scene,
    checked and converted, each with its mask."""
    n, nmask = chk.counts("counts", counts)
    if n.ndim != 3 or n.shape[1:] != (PIXELS_PER_LINE, 5):
        raise ValueError(f"counts: expected shape (lines, {PIXELS_PER_LINE}, 5), got {n.shape}")
    (s, smask), (o, omask) = chk.float32("slp", slp), chk.float32("ofs", ofs)
    chk.shape("slp", s, (n.shape[0], 5))
    chk.shape("ofs", o, (n.shape[0], 5))
    return (n, nmask), (s, smask), (o, omask)


def _no_gain(s, smask):
    """The lines whose band-1 slope is masked: they take no part in the gain rule."""
    return smask[:, 0] if smask is not None else np.zeros(s.shape[0], bool)


_HINT = (" In Python, leave gain=None and the Calibrator carries the gain from call to "
         "call, as a Fortran program's gain variable does.")


class Calibrator:
    """Decay-corrected calibration of raw counts, as czcscal_ for one process.

    ``Calibrator(orbit)`` fixes the sensitivity-decay factors of bands 1 to
    4 from the orbit number, as the first call of czcscal_ does: orbit
    numbers below 1 raise ValueError, those above 39000 are clamped to 39000
    (see ``.orbit``).

    The gain rule.  The gain setting is identified from the band-1 slope
    (slp[0]) only when that slope differs from the one of the last
    identification; between such changes the gain variable carries it.  A
    Calibrator keeps that variable for you (``.gain``, 0 before the first
    call): with ``gain=None``, the default, each call starts from the gain
    the previous call left, so calls and scenes in sequence give exactly the
    bits of one sequence of czcscal_ calls with one gain variable.  An
    explicit ``gain=k`` is what a Fortran program does when it stores k in
    its variable before the call.

    Radiances: float32, bands 1 to 4 in mW cm^-2 sr^-1 um^-1 (the unit of the
    built-in tables), band 5 in the unit of the caller's slope and offset.
    NaN means "no value": a missing input (below), or an orbit or gain out of
    the tables' range (never silently).

    Missing data (numpy.ma.MaskedArray input, as NetCDF readers return):
    a masked count gives NaN for that band of that pixel; a masked slp[4] or
    ofs[4] gives NaN for band 5 of the line; a masked slp[0] gives NaN for
    bands 1 to 4 of the line, and the line then takes no part in the gain
    rule (the calibrator and its gain are left as they were; the line's gain
    is reported as 0).  The other slopes and offsets are never read, so
    their masks change nothing.  With masked input the radiances come back
    as a MaskedArray masked where they are NaN.

    A Calibrator pickles (with its remembered slope and gain), so it can be
    sent to another process and computes the same bits there.

    >>> cal = Calibrator(12000)
    >>> rad, gain = cal.calibrate([100, 100, 100, 100, 100], [0.03598, 0, 0, 0, 0.0148],
    ...                           [0, 0, 0, 0, 1.2])
    >>> int(gain), cal.gain
    (2, 2)
    """

    def __init__(self, orbit):
        if isinstance(orbit, bool) or not isinstance(orbit, (int, np.integer)):
            raise TypeError(f"orbit: expected an integer, got {orbit!r}")
        if not -2**31 <= orbit < 2**31:
            raise ValueError(f"orbit: {orbit} does not fit int32")
        # The library's std::invalid_argument arrives as ValueError, with
        # its message.
        self._c = _czcs.Calibrator(int(orbit))
        self._gain = 0

    @property
    def orbit(self):
        """The orbit number whose decay factors are used (after the clamp)."""
        return self._c.orbit

    @property
    def decay_factors(self):
        """The decay factors of bands 1 to 4, float32 (4,)."""
        return self._c.decay_factors

    @property
    def gain(self):
        """The gain variable, the gain the last call left (0 before any)."""
        return self._gain

    @property
    def band1_slope(self):
        """The band-1 slope of the last gain identification (NaN before any)."""
        return np.float32(self._c.band1_slope)

    # Pickling: the orbit, the remembered slope (its bits) and the gain.
    def __getstate__(self):
        bits = int(np.float32(self._c.band1_slope).view(np.uint32))
        return {"orbit": self.orbit, "band1_slope_bits": bits, "gain": self._gain}

    def __setstate__(self, state):
        slope = np.uint32(state["band1_slope_bits"]).view(np.float32)
        self._c = _czcs.Calibrator.restore(state["orbit"], float(slope))
        self._gain = state["gain"]

    def __repr__(self):
        return f"czcs.Calibrator(orbit={self.orbit}, gain={self._gain}, band1_slope={self.band1_slope!r})"

    def _gain_in(self, gain):
        return self._gain if gain is None else chk.gain(gain)

    def _scratch(self):
        """A calibrator with this one's decay factors, for lines whose gain is unknown."""
        return _czcs.Calibrator(self.orbit)

    def calibrate(self, counts, slp, ofs, gain=None, out=None):
        """Radiances of pixels of one scan line.

        counts: (..., 5) integer counts (any integer dtype whose values fit
        int16; float arrays are refused); slp, ofs: the line's 5 slopes and
        offsets; gain: None (the calibrator's gain variable) or the gain
        variable's value going in; out: optional float32 array of counts'
        shape.

        Returns (rad, gain): float32 radiances of counts' shape, and the
        gain used, which is also the gain variable coming out (a Python int).
        """
        n, nmask = chk.counts("counts", counts)
        if n.ndim == 0 or n.shape[-1] != 5:
            raise ValueError(f"counts: expected shape (..., 5), got {n.shape}")
        (s, smask), (o, omask) = chk.float32("slp", slp), chk.float32("ofs", ofs)
        chk.shape("slp", s, (5,))
        chk.shape("ofs", o, (5,))
        rad = chk.output("out", out, n.shape)
        g = self._gain_in(gain)
        if smask is not None and smask[0]:
            # No band-1 slope: no gain; the line leaves the bookkeeping alone.
            s = s.copy()
            s[0] = _czcs.builtin_slope_table()[0]
            self._scratch().calibrate_pixels(n.reshape(-1), s, o, 1, rad.reshape(-1))
            rad[..., :4] = np.nan
        else:
            try:
                g = self._c.calibrate_pixels(n.reshape(-1), s, o, g, rad.reshape(-1))
            except ValueError as e:
                raise ValueError(str(e) + _HINT) from None
            self._gain = g
        if nmask is not None:
            rad[nmask] = np.nan
        return self._finish(rad, nmask, smask, omask), g

    def calibrate_scene(self, counts, slp, ofs, gain=None, threads=1, out=None):
        """Radiances of a scene, line after line, as calibrate() on each line.

        counts: (lines, 1968, 5) integer counts; slp, ofs: (lines, 5), one
        row per line; gain: None (the calibrator's gain variable) or the gain
        variable's value before the first line; threads: the lines are split
        over this many threads (0, or more than the CPUs this process may run
        on: that many; negative: ValueError) with the same bits for any
        number, and RuntimeError with the system's reason when a thread
        cannot be started (then nothing is written and the gain variable is
        left as it was); out: optional float32 (lines, 1968, 5).

        Returns (rad, gains): float32 (lines, 1968, 5) radiances and int32
        (lines,) gains used for each line (0 for a line whose band-1 slope is
        masked).  The calibrator's gain variable is left as the last line
        left it.

        >>> import numpy as np
        >>> cal = Calibrator(12000)
        >>> counts = np.full((2, PIXELS_PER_LINE, 5), 100, np.int16)
        >>> slp = [[0.03598, 0, 0, 0, 0.0148], [0.02113, 0, 0, 0, 0.0148]]
        >>> rad, gains = cal.calibrate_scene(counts, slp, np.zeros((2, 5)))
        >>> gains.tolist()
        [2, 4]
        """
        (n, nmask), (s, smask), (o, omask) = _scene_inputs(counts, slp, ofs)
        rad = chk.output("out", out, n.shape)
        nthreads = chk.threads(threads)
        gains = self._calibrate_checked(n, nmask, s, _no_gain(s, smask), o,
                                        self._gain_in(gain), nthreads, rad)
        rad = self._finish(rad, nmask, smask, omask)
        if isinstance(rad, np.ma.MaskedArray):
            gains = np.ma.MaskedArray(gains, mask=_no_gain(s, smask))
        return rad, gains

    def _calibrate_checked(self, n, nmask, s, nogain, o, g, threads, rad):
        """calibrate_scene on checked inputs: int16 counts n (nmask: the
        missing ones, or None), float32 slopes s and offsets o with NaN where
        missing, nogain: the lines without a band-1 slope, g: the gain
        variable going in.  Writes rad (NaN where a count is missing) and
        returns the int32 gains."""
        if not nogain.any():
            gains = np.empty(n.shape[0], dtype=np.int32)
            self._gain = self._scene(self._c, n, s, o, g, rad, gains, threads)
        else:
            start = self._c.copy()
            gains = self._settle(s, nogain, g)
            self._lines(start, n, s, o, gains, rad)
        if nmask is not None:
            rad[nmask] = np.nan
        return gains

    def settle_gains(self, slp, gain=None):
        """The gain of each line of a scene, settled in line order.

        slp: (lines, 5) slopes; only the band-1 column is read.  Updates the calibrator (its remembered slope and
        gain) exactly as calibrate_scene would, and returns int32 (lines,)
        gains, 0 for a line whose band-1 slope is masked.  With
        calibrate_lines this splits a scene's calibration into a cheap
        sequential pass and lines that can be computed in any order and
        place: calibrate_lines(counts[a:b], slp[a:b], ofs[a:b], gains[a:b])
        on the calibrator as it was before settling gives the bits of
        calibrate_scene for lines a to b.
        """
        s, smask = chk.float32("slp", slp)
        if s.ndim != 2 or s.shape[1] != 5:
            raise ValueError(f"slp: expected shape (lines, 5), got {s.shape}")
        return self._settle(s, _no_gain(s, smask), self._gain_in(gain))

    def calibrate_lines(self, counts, slp, ofs, gains):
        """Radiances of lines whose gains are settled (see settle_gains).

        counts (lines, 1968, 5), slp and ofs (lines, 5), gains (lines,) as
        settle_gains returned them for these lines.  The calibrator is the
        state before settling and is not changed.  A gain of 0 (masked
        band-1 slope) gives NaN for bands 1 to 4.  Masks as calibrate_scene.
        """
        (n, nmask), (s, smask), (o, omask) = _scene_inputs(counts, slp, ofs)
        k = np.ascontiguousarray(gains, dtype=np.int32)
        chk.shape("gains", k, (n.shape[0],))
        return self._finish(self._lines_checked(n, nmask, s, o, k), nmask, smask, omask)

    def _lines_checked(self, n, nmask, s, o, gains):
        """calibrate_lines on checked inputs (as _calibrate_checked): the
        radiances, NaN where a count is missing."""
        rad = np.empty(n.shape, np.float32)
        self._lines(self._c, n, s, o, gains, rad)
        if nmask is not None:
            rad[nmask] = np.nan
        return rad

    def _settle(self, s, nogain, g):
        """settle_gains on the lines that have a band-1 slope; 0 for the others."""
        gains = np.zeros(s.shape[0], dtype=np.int32)
        known = ~nogain
        try:
            k, g = self._c.settle_gains(np.ascontiguousarray(s[known]).reshape(-1), g)
        except ValueError as e:
            raise ValueError(str(e) + _HINT) from None
        gains[known] = k
        self._gain = g
        return gains

    def _lines(self, start, n, s, o, gains, rad):
        """calibrate_lines from the C++ calibrator start; gain 0: bands 1-4 NaN."""
        nogain = gains == 0
        if not nogain.any():
            start.calibrate_lines(n.reshape(-1), s.reshape(-1), o.reshape(-1), gains,
                                  rad.reshape(-1))
            return
        known = ~nogain
        r = np.empty((known.sum(), PIXELS_PER_LINE, 5), np.float32)
        start.calibrate_lines(np.ascontiguousarray(n[known]).reshape(-1),
                              np.ascontiguousarray(s[known]).reshape(-1),
                              np.ascontiguousarray(o[known]).reshape(-1), gains[known],
                              r.reshape(-1))
        rad[known] = r
        # No gain: band 5 from a calibration at gain 1 on a scratch
        # calibrator, bands 1 to 4 not a number.
        s2 = np.ascontiguousarray(s[nogain])
        s2[:, 0] = _czcs.builtin_slope_table()[0]
        r = np.empty((nogain.sum(), PIXELS_PER_LINE, 5), np.float32)
        self._scratch().calibrate_lines(np.ascontiguousarray(n[nogain]).reshape(-1),
                                        s2.reshape(-1), np.ascontiguousarray(o[nogain]).reshape(-1),
                                        np.ones(len(s2), np.int32), r.reshape(-1))
        r[..., :4] = np.nan
        rad[nogain] = r

    @staticmethod
    def _scene(c, n, s, o, g, rad, gains, threads):
        try:
            return c.calibrate_scene(np.ascontiguousarray(n).reshape(-1),
                                     np.ascontiguousarray(s).reshape(-1),
                                     np.ascontiguousarray(o).reshape(-1), g, rad.reshape(-1),
                                     gains, threads)
        except ValueError as e:
            raise ValueError(str(e) + _HINT) from None

    @staticmethod
    def _finish(rad, nmask, smask, omask):
        """rad (NaN where a count is missing) as a MaskedArray if any input was masked."""
        if nmask is None and smask is None and omask is None:
            return rad
        return chk.masked_output(rad)
