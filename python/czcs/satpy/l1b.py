# SPDX-License-Identifier: BSD-3-Clause
"""File handler of the reader czcs_l1b: one level-1B NetCDF file.

The file keeps scan lines along ``scan_line`` and the 1968 pixels of a line
along ``pixel``; satpy wants ``y`` and ``x``, so every dataset leaves here
as a 2-D (y, x) DataArray, lazily read in blocks of whole scan lines.
Which file variable a dataset comes from (``file_key``) and, for the
radiances, which band (``band``) is written in etc/readers/czcs_l1b.yaml.
"""

import datetime as _dt

import numpy as np
from satpy.readers.file_handlers import BaseFileHandler, open_dataset

__all__ = ["CZCSL1BFileHandler", "MissingVariableError", "CHUNK_LINES"]

# Scan lines a Dask block, unless the reader is given chunk_lines: a
# quarter of a typical scene of ~970 lines, 2 MB of float32 a quantity.
CHUNK_LINES = 256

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


class CZCSL1BFileHandler(BaseFileHandler):
    """One ``*_l1b.nc`` file: radiances of bands 1 to 5, viewing angles,
    longitude and latitude."""

    def __init__(self, filename, filename_info, filetype_info, chunk_lines=CHUNK_LINES):
        # chunk_lines: Scene(..., reader_kwargs={"chunk_lines": n}) reaches here.
        super().__init__(filename, filename_info, filetype_info)
        self.nc = open_dataset(filename, chunks={"scan_line": int(chunk_lines)})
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
        attrs = {k: v for k, v in var.attrs.items() if k not in ("coordinates", "bounds")}
        attrs.update(info)
        attrs.update(self._common_attributes())
        data.attrs = attrs
        data.name = info["name"]
        return data

    def _common_attributes(self):
        attrs = {
            "platform_name": self.nc.attrs.get("platform", PLATFORM_NAME),
            "sensor": SENSOR,
            "start_time": self.start_time,
            "end_time": self.end_time,
        }
        if "orbit" in self.nc.attrs:
            attrs["orbit"] = int(self.nc.attrs["orbit"])
        return attrs
