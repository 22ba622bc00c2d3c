# SPDX-License-Identifier: BSD-3-Clause
"""czcs: calibration and viewing geometry of CZCS scan lines, with numpy.

The work is done by the compiled library (the same code as its C routines
gain_, czcscal_, czsuba_, subsat_ and satang_), with the GIL released, so
the results are bit for bit those of the C routines.

What is here
------------
::

    identify_gain(slp1)              gain setting 1..4 from a band-1 slope
    Calibrator(orbit)                counts to radiances; carries the gain
      .calibrate(counts, slp, ofs)          one line (or any pixels of one)
      .calibrate_scene(counts, slp, ofs)    a scene, (lines, 1968, 5)
    line_of_sight(xnu, tilt, ...)    look azimuth, nadir and earth-central angle
    subsatellite_latitude(xlat, ...) latitude of the point below the spacecraft
    scan_angles(xlat, tilt, ...)     zenith and azimuth of every pixel of lines
    czcs.xarray.process(ds)          a whole scene as an xarray Dataset (lazy with Dask)
    python3 -m czcs.archive          many scene files on a cluster, NetCDF in and out
    python3 -m czcs.synthetic        synthetic scene files (swaths) to try it on
    python3 -m czcs.swath_map        processed scenes resampled to a lat/lon map
    czcs.satpy                       the satpy reader czcs_l1b (found by satpy on its own)

Each function's docstring gives its units, what NaN means in its outputs,
its missing-data rule and a short example; help(czcs.Calibrator) explains
the gain rule.

Units and conventions
---------------------
Radiances: bands 1 to 4 in mW cm^-2 sr^-1 um^-1 (the built-in tables'
unit), band 5 in the unit of the caller's slope and offset.  Angles in
degrees, the line-of-sight triple in radians.  Azimuths are clockwise from
north, for a northbound pass (the routines assume one).

Input conventions
-----------------
* float32 arrays are used as they are.  float64 (and integer) latitudes,
  angles, slopes and offsets are rounded to float32 exactly as a C
  assignment ``float x = value;`` rounds them (to nearest).  Scan angles,
  ``radeg``, ``pi``, ``radrat`` and ``xinclp`` are double precision, as in
  the C routines.
* Counts must be integers that fit int16; a ValueError names the first
  value that does not.  Float counts are refused (TypeError) with the
  conversion to use.
* numpy.ma.MaskedArray input is honoured: masked values never enter the
  arithmetic, they give NaN (and masked output) for what they touch.
* Strings, objects, complex and boolean arrays are refused (TypeError), as
  are wrong shapes (ValueError); ``out=`` arrays must be float32,
  C-contiguous and writeable.  Nothing is silently truncated.
* Scalar input gives numpy scalars (identify_gain, line_of_sight,
  subsatellite_latitude); line-wise functions always return arrays.

Array layout
------------
counts (..., 5) are the C routine's ``icnt(5)`` of each pixel, band last;
a scene is (lines, 1968, 5), pixel by pixel as ``icnt(5, 1968)`` per line.
Latitudes of a scene are (lines, 1968), one ``xlat(1968)`` per line; the
zenith and azimuth come back in the same shape.
"""

from . import _czcs
from .calibration import Calibrator, builtin_slope_table, identify_gain
from .geometry import (DEFAULT_PI, DEFAULT_RADEG, ORBIT_PLANE_ANGLE, PIXELS_PER_LINE,
                       RADIUS_RATIO, REFERENCE_SCAN_ANGLE, line_of_sight, scan_angles,
                       subsatellite_latitude)

#: The library's version, "MAJOR.MINOR.PATCH" (czcs::version of the C++ API).
__version__ = _czcs.__version__

__all__ = [
    "Calibrator", "identify_gain", "line_of_sight", "subsatellite_latitude", "scan_angles",
    "builtin_slope_table", "PIXELS_PER_LINE", "DEFAULT_PI", "DEFAULT_RADEG", "RADIUS_RATIO",
    "ORBIT_PLANE_ANGLE", "REFERENCE_SCAN_ANGLE", "__version__",
]
