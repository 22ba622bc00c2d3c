# SPDX-License-Identifier: BSD-3-Clause
"""A scene started from a calibrator that is not fresh: a remembered slope,
a gain given by the caller, a slope change within the scene, with and
without a masked band-1 slope on the first lines.  The reference is the
documented rule itself: calibrate_scene gives the bits, gains and final
state of calibrate() called on each line in turn on an equal calibrator
(with the caller's gain going into the first line only), and settle_gains
with calibrate_lines give them too."""
import pickle

import numpy as np
import pytest

import czcs
import czcs.synthetic as syn

LINES = 6


def bits(a):
    return np.asarray(a).view(np.uint32)


def same_bits(a, b):
    a, b = np.asarray(a), np.asarray(b)
    np.testing.assert_array_equal(np.isnan(a), np.isnan(b))
    keep = ~np.isnan(a)
    np.testing.assert_array_equal(bits(a[keep]), bits(b[keep]))


def started(before):
    """A calibrator after one line of slope `before` (None: fresh)."""
    cal = czcs.Calibrator(21000)
    if before is not None:
        cal.calibrate(np.zeros(5, np.int16), [before, 0, 0, 0, 0.0148], [0, 0, 0, 0, 1.2])
    return cal


GAIN2, GAIN3, GAIN4 = 0.03598, 0.02968, 0.02113


# (slope remembered before the scene, the caller's gain, lines masked on
# their band-1 slope, the scene's band-1 slopes)
CASES = {
    "fresh": (None, None, [], [GAIN2] * 3 + [GAIN4] * 3),
    "remembered slope, gain carried": (GAIN2, None, [], [GAIN2] * 3 + [GAIN4] * 3),
    "remembered slope, caller's gain 3": (GAIN2, 3, [], [GAIN2] * 3 + [GAIN4] * 3),
    "caller's gain 3, masked first line": (GAIN2, 3, [0], [GAIN2] * 3 + [GAIN4] * 3),
    "caller's gain 3, masked first lines": (GAIN2, 3, [0, 1], [GAIN2] * 3 + [GAIN4] * 3),
    "caller's gain 1, masked first line, no change": (GAIN2, 1, [0], [GAIN2] * LINES),
    "caller's gain 3, masked line after the change": (GAIN2, 3, [3], [GAIN2] * 3 + [GAIN4] * 3),
    "remembered slope, masked first line, change back": (GAIN4, None, [0],
                                                         [GAIN4, GAIN4, GAIN2, GAIN2, GAIN4, 1e6]),
    "caller's gain 2, no winner first": (GAIN3, 2, [1], [1e6, GAIN3, GAIN3, GAIN4, GAIN4, GAIN4]),
}


def scene(slopes, masked):
    counts = syn.counts(LINES, seed=7)
    slp, ofs = syn.calibration_lines(LINES, [2] * LINES)
    slp[:, 0] = slopes
    if masked:
        slp = np.ma.MaskedArray(slp, mask=False)
        slp[masked, 0] = np.ma.masked
    return counts, slp, ofs


def line_by_line(cal, counts, slp, ofs, gain):
    rad, gains = [], []
    for l in range(LINES):
        r, g = cal.calibrate(counts[l], slp[l], ofs[l], gain=gain if l == 0 else None)
        rad.append(np.asarray(np.ma.getdata(r)))
        gains.append(g)
    return np.stack(rad), gains


@pytest.mark.parametrize("case", list(CASES))
def test_a_scene_from_a_used_calibrator_is_its_lines_in_turn(case):
    before, gain, masked, slopes = CASES[case]
    counts, slp, ofs = scene(slopes, masked)
    ref_cal = started(before)
    ref, ref_gains = line_by_line(ref_cal, counts, slp, ofs, gain)
    # A line without a band-1 slope leaves the gain variable alone, so the
    # caller's gain reaches the first line that has one.
    if masked and masked[0] == 0 and gain is not None:
        first = next(l for l in range(LINES) if l not in masked)
        ref_cal = started(before)
        ref, ref_gains = line_by_line_from(ref_cal, counts, slp, ofs, gain, first)
    for threads in (1, 3):
        cal = started(before)
        rad, gains = cal.calibrate_scene(counts, slp, ofs, gain=gain, threads=threads)
        same_bits(np.ma.getdata(rad), ref)
        assert np.ma.getdata(gains).tolist() == [0 if l in masked else g
                                                 for l, g in enumerate(ref_gains)]
        assert pickle.dumps(cal) == pickle.dumps(ref_cal), (repr(cal), repr(ref_cal))
    # Settled, then the lines in two pieces from the state before settling.
    start = started(before)
    settler = pickle.loads(pickle.dumps(start))
    settled = settler.settle_gains(slp, gain=gain)
    assert settled.tolist() == np.ma.getdata(gains).tolist()
    assert pickle.dumps(settler) == pickle.dumps(ref_cal)
    pieces = [start.calibrate_lines(counts[a:b], slp[a:b], ofs[a:b], settled[a:b])
              for a, b in ((0, 2), (2, LINES))]
    same_bits(np.concatenate([np.ma.getdata(p) for p in pieces]), ref)


def line_by_line_from(cal, counts, slp, ofs, gain, first):
    """As line_by_line, the caller's gain going into line `first`."""
    rad, gains = [], []
    for l in range(LINES):
        r, g = cal.calibrate(counts[l], slp[l], ofs[l], gain=gain if l == first else None)
        rad.append(np.asarray(np.ma.getdata(r)))
        gains.append(g)
    return np.stack(rad), gains


def test_the_case_table_exercises_what_it_names():
    # The caller's gain differs from the remembered slope's gain and is used
    # (same slope: no identification), then the change to gain 4 identifies.
    counts, slp, ofs = scene(CASES["caller's gain 3, masked first line"][3], [0])
    _, gains = started(GAIN2).calibrate_scene(counts, slp, ofs, gain=3)
    assert gains.tolist() == [None, 3, 3, 4, 4, 4]


def test_a_calibrator_that_remembers_a_slope_of_no_gain_pickles():
    cal = started(None)
    cal.calibrate(np.zeros(5, np.int16), [GAIN2, 0, 0, 0, 1], [0] * 5)
    cal.calibrate(np.zeros(5, np.int16), [1e6, 0, 0, 0, 1], [0] * 5)   # no winner: gain 2 carried
    back = pickle.loads(pickle.dumps(cal))
    assert back.gain == cal.gain == 2 and bits(back.band1_slope) == bits(np.float32(1e6))
    counts = syn.counts(1, seed=2)[0]
    for slope in (1e6, GAIN4):
        a, ga = cal.calibrate(counts, [slope, 0.02, 0.02, 0.01, 0.0148], [0, 0, 0, 0, 1.2])
        b, gb = back.calibrate(counts, [slope, 0.02, 0.02, 0.01, 0.0148], [0, 0, 0, 0, 1.2])
        assert ga == gb
        same_bits(a, b)


def test_a_refused_gain_in_settling_names_its_line():
    slp = np.ma.MaskedArray(np.tile([GAIN2, 0, 0, 0, 1], (3, 1)), mask=False)
    slp[0, 0] = np.ma.masked
    slp[1, 0] = 1e6                       # no winner: the gain passed in, 9, is refused
    with pytest.raises(ValueError, match=r"line 0 \(from 0\): .*gain setting 9"):
        czcs.Calibrator(1).settle_gains(slp[1:], gain=9)
    with pytest.raises(ValueError, match=r"line 0 \(from 0\): .*gain setting 9"):
        czcs.Calibrator(1).calibrate_scene(np.zeros((2, czcs.PIXELS_PER_LINE, 5), np.int16),
                                           slp[1:], np.zeros((2, 5)), gain=9)
