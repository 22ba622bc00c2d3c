# SPDX-License-Identifier: BSD-3-Clause
"""File handler of the reader czcs_l1b: one level-1B NetCDF file.

The file keeps scan lines along ``scan_line`` and the 1968 pixels of a line
along ``pixel``; satpy wants ``y`` and ``x``, so every dataset leaves here
as a 2-D (y, x) DataArray, lazily read in blocks of whole scan lines.
Which file variable a dataset comes from (``file_key``) and, for the
bands, which band (``band``) is written in etc/readers/czcs_l1b.yaml.

The bands come in satpy's three calibrations of visible channels:
``counts`` (units 1), ``radiance`` (the file's, mW cm-2 sr-1 um-1) and
``reflectance`` (units %, 100 pi L d^2 / F0: see reflectance_factor),
not divided by the cosine of the solar zenith angle; satpy's
``sunz_corrected`` modifier does that, with the file's
``solar_zenith_angle``.  Every dataset leaves with an empty encoding (the
file's, naming its own coordinates, would follow it into satpy's writers)
and with ``rows_per_scan`` for the EWA resampler.
"""

import datetime as _dt

import numpy as np
from satpy.readers.file_handlers import BaseFileHandler, open_dataset

__all__ = ["CZCSL1BFileHandler", "MissingVariableError", "CHUNK_LINES", "ROWS_PER_SCAN",
           "reflectance_factor"]

# Scan lines a Dask block, unless the reader is given chunk_lines: a
# quarter of a typical scene of ~970 lines, 2 MB of float32 a quantity.
CHUNK_LINES = 256

# Rows a "scan" for pyresample's EWA, 0: the whole swath is one.  EWA takes
# each ellipse's extent along the track from a scan's first and last rows
# and across it from its middle row.  The instrument sees one line a mirror
# turn, and its lines, evenly spaced, do not overlap, so the whole swath
# serves as well as any group; a group of n rows would need every swath's
# (and every concatenation of files') number of lines to be a multiple of n,
# and one row gives no along-track extent at all.
ROWS_PER_SCAN = 0

PLATFORM_NAME = "Nimbus-7"
SENSOR = "czcs"


class MissingVariableError(LookupError):
    """The file lacks a variable the requested dataset needs.

    Not a KeyError or ValueError on purpose: satpy's loader logs those and
    drops the dataset, and a band without its swath would then vanish from
    a resampled scene without a word."""


def _naive_utc(value):
    """A datetime without time zone, in UTC (satpy compares times that way)."""
    if value.tzinfo is not None:
        value = value.astimezone(_dt.timezone.utc).replace(tzinfo=None)
    return value


def _iso_time(text):
    return _naive_utc(_dt.datetime.fromisoformat(str(text).strip().replace("Z", "+00:00")))


def _datetime64(value):
    return np.datetime64(value, "us").astype(_dt.datetime)


def reflectance_factor(solar_irradiance, when):
    """(factor, d): the float32 factor 100 pi d^2 / F0 that takes a
    radiance in mW cm-2 sr-1 um-1 to a reflectance in %, and d, the
    Sun-Earth distance in AU at datetime when (pyorbital.astronomy, as
    satpy's own readers take it).  solar_irradiance: F0 in mW cm-2 um-1."""
    from pyorbital.astronomy import sun_earth_distance_correction

    d = float(sun_earth_distance_correction(when))
    return np.float32(100.0 * np.pi * d * d / float(solar_irradiance)), d


class CZCSL1BFileHandler(BaseFileHandler):
    """One ``*_l1b.nc`` file: radiances of bands 1 to 5, viewing angles,
    longitude and latitude."""

    def __init__(self, filename, filename_info, filetype_info, chunk_lines=CHUNK_LINES):
        # chunk_lines: Scene(..., reader_kwargs={"chunk_lines": n}) reaches here.
        super().__init__(filename, filename_info, filetype_info)
        # Read under the HDF5 lock alone.  xarray's default is a combination
        # of the netCDF-C and HDF5 locks taken in an order that varies from
        # one process to the next (a set's), and satpy's CF writer, writing
        # while it reads, takes the same two (and its file's) in its own
        # order: a reader holding one while it waits for the other
        # deadlocks with it.  One lock held alone can wait for nothing.
        from xarray.backends.locks import HDF5_LOCK

        self.nc = open_dataset(filename, chunks={"scan_line": int(chunk_lines)}, lock=HDF5_LOCK)
        self._times = None

    def _variable(self, name):
        if name in self.nc.variables:
            return self.nc[name]
        raise MissingVariableError(f"{self.filename}: no variable '{name}' in this file")

    def _time_range(self):
        """(start, end): the global attributes time_coverage_start/_end, else
        the first and last scan line's time (the file names carry none)."""
        if self._times is None:
            attrs = self.nc.attrs
            if "time_coverage_start" in attrs and "time_coverage_end" in attrs:
                self._times = (_iso_time(attrs["time_coverage_start"]),
                               _iso_time(attrs["time_coverage_end"]))
            elif "time" in self.nc.variables:
                ends = self.nc["time"].isel(scan_line=[0, -1]).values
                self._times = _datetime64(ends[0]), _datetime64(ends[1])
            else:
                raise MissingVariableError(
                    f"{self.filename}: no time_coverage_start/time_coverage_end attributes and "
                    "no variable 'time': the file's time is unknown")
        return self._times

    @property
    def start_time(self):
        return self._time_range()[0]

    @property
    def end_time(self):
        return self._time_range()[1]

    @property
    def sensor_names(self):
        return {SENSOR}

    def available_datasets(self, configured_datasets=None):
        """Configured datasets, available when their variable is in the file."""
        for is_avail, info in configured_datasets or []:
            if is_avail is not None:
                yield is_avail, info
                continue
            if self.file_type_matches(info["file_type"]):
                yield info.get("file_key", info["name"]) in self.nc.variables, info
            else:
                yield None, info

    def get_dataset(self, key, info):
        var = self._variable(info.get("file_key", key["name"]))
        if "band" in info:
            var = var.sel(band=info["band"])
        data = var.reset_coords(drop=True).rename({"scan_line": "y", "pixel": "x"})
        if info.get("calibration") == "counts":
            # The product marks a missing count with its flag value; satpy's
            # datasets mark missing values with NaN (float32 holds any int16).
            missing = np.asarray(var.attrs.get("flag_values", []), np.int64)
            data = data.astype(np.float32).where(~data.isin(missing))
        attrs = {k: v for k, v in var.attrs.items() if k not in ("coordinates", "bounds")}
        if info.get("calibration") == "counts":
            attrs = {k: v for k, v in attrs.items() if not k.startswith("flag_")}
        if info.get("calibration") == "reflectance":
            factor, d = reflectance_factor(info["solar_irradiance"], self.start_time)
            data = data * factor
            attrs = {"long_name": "top-of-atmosphere reflectance, not divided by the cosine "
                                  "of the solar zenith angle",
                     "sun_earth_distance_correction_applied": True,
                     "sun_earth_distance_correction_factor": d}
        # The YAML's own keys stay here: satpy's CF reader would take a
        # file_key written into a file for the name of the variable to read.
        attrs.update({k: v for k, v in info.items() if k not in ("file_key", "band", "file_type")})
        attrs.update(self._common_attributes())
        data.attrs = attrs
        data.encoding = {}
        data.name = info["name"]
        return data

    def _common_attributes(self):
        attrs = {
            "platform_name": self.nc.attrs.get("platform", PLATFORM_NAME),
            "sensor": SENSOR,
            "start_time": self.start_time,
            "end_time": self.end_time,
            "rows_per_scan": ROWS_PER_SCAN,
        }
        if "orbit" in self.nc.attrs:
            attrs["orbit"] = int(self.nc.attrs["orbit"])
        return attrs
