# SPDX-License-Identifier: BSD-3-Clause
"""czcs.satpy: the level-1B product (``*_l1b.nc``) as a satpy reader.

The reader ``czcs_l1b`` offers the five bands (``"1"`` to ``"5"``, or by
wavelength: ``scn.load([0.443])``) as reflectance (the default, %),
radiance or counts (``calibration=...``), the viewing angles
``satellite_zenith_angle`` / ``satellite_azimuth_angle``, the
``solar_zenith_angle`` / ``solar_azimuth_angle`` and ``longitude`` /
``latitude``, each band on a pyresample swath so that ``scn.resample(area)``
works (``resampler="ewa"`` too, without arguments); the composite
``true_color_raw`` stacks bands 4, 3 and 1 (670, 550 and 443 nm) as red,
green and blue, radiances as they are, and ``true_color`` the same bands'
reflectances divided by the cosine of the solar zenith angle (satpy's
``sunz_corrected``; no Rayleigh correction, whose tables satpy would
download).

satpy finds the reader and the composite by itself as soon as ``czcs`` is
importable: the package declares the entry points ``satpy.readers`` and
``satpy.composites``, both naming this package, whose ``etc/`` holds
``readers/czcs_l1b.yaml`` and ``composites/czcs.yaml``.  Where entry points
are not seen (a copy of the package without its ``czcs-*.dist-info``),
point satpy at the same directory::

    import satpy, czcs.satpy
    satpy.config.set(config_path=[czcs.satpy.config_path()])

Importing this package does not import satpy; the file handler
(czcs.satpy.l1b) does, when satpy loads it.
"""

import os

__all__ = ["config_path"]


def config_path():
    """The directory holding readers/czcs_l1b.yaml and composites/czcs.yaml,
    for ``satpy.config.set(config_path=[...])``."""
    return os.path.join(os.path.dirname(os.path.abspath(__file__)), "etc")
