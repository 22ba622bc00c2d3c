# SPDX-License-Identifier: BSD-3-Clause
# Type information of the compiled core.  The package's own functions
# check and convert their arguments; these take exactly the dtypes shown.
# The scene functions (calibrate_scene, scene_angles) raise RuntimeError
# when a thread cannot be started.
import numpy as np
import numpy.typing as npt

__version__: str
pixels_per_line: int
reference_pixel: int
default_pi: float
default_radeg: float
radius_ratio: float
orbit_plane_angle: float
reference_scan_angle: float

def identify_gain(slp1: npt.NDArray[np.float32], table: npt.NDArray[np.float32]) -> npt.NDArray[np.int32]: ...
def builtin_slope_table() -> npt.NDArray[np.float32]: ...

class Calibrator:
    def __init__(self, orbit: int) -> None: ...
    @staticmethod
    def restore(orbit: int, band1_slope: float) -> Calibrator: ...
    @property
    def orbit(self) -> int: ...
    @property
    def decay_factors(self) -> npt.NDArray[np.float32]: ...
    @property
    def band1_slope(self) -> float: ...
    def calibrate_pixels(self, counts: npt.NDArray[np.int16], slp: npt.NDArray[np.float32],
                         ofs: npt.NDArray[np.float32], igain: int,
                         rad: npt.NDArray[np.float32]) -> int: ...
    def calibrate_scene(self, counts: npt.NDArray[np.int16], slp: npt.NDArray[np.float32],
                        ofs: npt.NDArray[np.float32], igain: int, rad: npt.NDArray[np.float32],
                        gains: npt.NDArray[np.int32], threads: int) -> int: ...

def line_of_sight(xnu: npt.NDArray[np.float64], tilt: npt.NDArray[np.float32],
                  roll: npt.NDArray[np.float32], pitch: npt.NDArray[np.float32],
                  yaw: npt.NDArray[np.float32], radeg: npt.NDArray[np.float64],
                  radrat: npt.NDArray[np.float64], rpsi: npt.NDArray[np.float64],
                  rths: npt.NDArray[np.float64], rth: npt.NDArray[np.float64]) -> None: ...
def subsatellite_latitude(xlat: npt.NDArray[np.float32], xnu: npt.NDArray[np.float64],
                          tilt: npt.NDArray[np.float32], roll: npt.NDArray[np.float32],
                          pitch: npt.NDArray[np.float32], yaw: npt.NDArray[np.float32],
                          radeg: npt.NDArray[np.float64], xinclp: npt.NDArray[np.float64],
                          radrat: npt.NDArray[np.float64],
                          ylats: npt.NDArray[np.float64]) -> None: ...
def scene_angles(xlat: npt.NDArray[np.float32], tilt: npt.NDArray[np.float32],
                 roll: npt.NDArray[np.float32], pitch: npt.NDArray[np.float32],
                 yaw: npt.NDArray[np.float32], pi: float, radeg: float,
                 senz: npt.NDArray[np.float32], sena: npt.NDArray[np.float32],
                 threads: int) -> None: ...
