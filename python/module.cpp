// SPDX-License-Identifier: BSD-3-Clause
// czcs._czcs -- the compiled core of the Python package: thin bindings
// over the C++ API on contiguous arrays whose dtypes and shapes the
// package (czcs/__init__.py) has already checked.  The work runs with the
// GIL released.  The library's exceptions reach Python through pybind11's
// own mapping: std::invalid_argument as ValueError, and the
// std::system_error of a thread the system refuses to start (with the
// system's reason in its message) as RuntimeError.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "czcs.hpp"

namespace py = pybind11;

namespace {

template <class T>
using carray = py::array_t<T, py::array::c_style>;

constexpr std::size_t npix = czcs::pixels_per_line;

// The lines of a scene for its calibration: slopes and offsets, (n, 5).
std::vector<czcs::LineParameters> calibration_lines(const carray<float>& slp,
                                                    const carray<float>& ofs) {
  std::vector<czcs::LineParameters> p(static_cast<std::size_t>(slp.size() / 5));
  for (std::size_t l = 0; l < p.size(); ++l) {
    std::copy_n(slp.data() + 5 * l, 5, p[l].slp.begin());
    std::copy_n(ofs.data() + 5 * l, 5, p[l].ofs.begin());
  }
  return p;
}

// The lines of a scene for its geometry: tilt and attitude, (n,) each.
std::vector<czcs::LineParameters> geometry_lines(const carray<float>& tilt,
                                                 const carray<float>& roll,
                                                 const carray<float>& pitch,
                                                 const carray<float>& yaw) {
  std::vector<czcs::LineParameters> p(static_cast<std::size_t>(tilt.size()));
  for (std::size_t l = 0; l < p.size(); ++l) {
    p[l].tilt = tilt.data()[l];
    p[l].att = {.roll = roll.data()[l], .pitch = pitch.data()[l], .yaw = yaw.data()[l]};
  }
  return p;
}

}  // namespace

PYBIND11_MODULE(_czcs, m) {
  m.doc() = "Compiled core of the czcs package";
  m.attr("__version__") = CZCS_VERSION_STRING;
  m.attr("pixels_per_line") = czcs::pixels_per_line;
  m.attr("reference_pixel") = czcs::reference_pixel;
  m.attr("default_pi") = czcs::default_pi;
  m.attr("default_radeg") = czcs::default_radeg;
  m.attr("radius_ratio") = czcs::radius_ratio;
  m.attr("orbit_plane_angle") = czcs::orbit_plane_angle;
  m.attr("reference_scan_angle") = czcs::reference_scan_angle;

  // Gains for many slopes; 0 where no gain wins.
  m.def("identify_gain", [](const carray<float>& slp1, const carray<float>& table) {
    carray<std::int32_t> out(slp1.size());
    const float* s = slp1.data();
    std::int32_t* o = out.mutable_data();
    const std::array<float, 4> band1{table.data()[0], table.data()[4], table.data()[8],
                                     table.data()[12]};
    {
      py::gil_scoped_release nogil;
      for (py::ssize_t i = 0; i < slp1.size(); ++i)
        o[i] = czcs::identify_gain(s[i], band1).value_or(0);
    }
    return out;
  });
  m.def("builtin_slope_table", [] {
    carray<float> t(16);
    const auto& b = czcs::builtin_slope_table();
    std::copy(b.begin(), b.end(), t.mutable_data());
    return t;
  });

  py::class_<czcs::Calibrator>(m, "Calibrator")
      .def(py::init<std::int32_t>())
      // A calibrator with a given remembered band-1 slope (for pickling):
      // one calibration of a line of that slope remembers it, whichever
      // gain wins; a not-a-number slope is what a new calibrator holds.
      .def_static("restore",
                  [](std::int32_t orbit, float band1_slope) {
                    czcs::Calibrator c(orbit);
                    if (!std::isnan(band1_slope)) {
                      const std::array<float, 5> slp{band1_slope, 0, 0, 0, 0}, ofs{};
                      const std::array<std::int16_t, 5> counts{};
                      std::array<float, 5> rad;
                      std::int32_t scratch_gain = 1;
                      c.calibrate(slp, ofs, counts, scratch_gain, rad);
                    }
                    return c;
                  })
      .def("copy", [](const czcs::Calibrator& c) { return c; })
      // The gain of each line of a scene, in line order, as calibrating
      // the lines would settle it (one calibration of a zero pixel a line:
      // the gain depends only on the band-1 slope, the remembered slope and
      // the gain variable).  Updates the calibrator as the lines would.
      .def("settle_gains",
           [](czcs::Calibrator& c, const carray<float>& slp, std::int32_t igain) {
             const auto lines = calibration_lines(slp, slp);
             carray<std::int32_t> gains(static_cast<py::ssize_t>(lines.size()));
             const std::array<std::int16_t, 5> zero{};
             std::array<float, 5> scratch;
             for (std::size_t l = 0; l < lines.size(); ++l) {
               try {
                 c.calibrate(lines[l].slp, lines[l].ofs, zero, igain, scratch);
               } catch (const std::invalid_argument& e) {
                 throw std::invalid_argument("czcs: line " + std::to_string(l) +
                                             " (from 0): " + e.what());
               }
               gains.mutable_data()[l] = igain;
             }
             return py::make_tuple(gains, igain);
           })
      // Lines of a scene with their settled gains, starting from this
      // calibrator's state (which is not changed): the bits of
      // calibrate_scene for those lines, however the scene is cut.
      .def("calibrate_lines",
           [](const czcs::Calibrator& start, const carray<std::int16_t>& counts,
              const carray<float>& slp, const carray<float>& ofs,
              const carray<std::int32_t>& gains, carray<float>& rad) {
             const auto lines = calibration_lines(slp, ofs);
             const std::int16_t* n = counts.data();
             float* r = rad.mutable_data();
             const std::int32_t* g = gains.data();
             py::gil_scoped_release nogil;
             czcs::Calibrator c = start;
             for (std::size_t l = 0; l < lines.size(); ++l) {
               std::int32_t k = g[l];
               c.calibrate_pixels(lines[l].slp, lines[l].ofs,
                                  std::span<const std::int16_t>(n + l * npix * 5, npix * 5), k,
                                  std::span<float>(r + l * npix * 5, npix * 5));
             }
           })
      .def_property_readonly("orbit", &czcs::Calibrator::orbit)
      .def_property_readonly("decay_factors",
                             [](const czcs::Calibrator& c) {
                               carray<float> g(4);
                               std::copy(c.decay_factors().begin(), c.decay_factors().end(),
                                         g.mutable_data());
                               return g;
                             })
      .def_property_readonly("band1_slope", &czcs::Calibrator::band1_slope)
      .def("calibrate_pixels",
           [](czcs::Calibrator& c, const carray<std::int16_t>& counts, const carray<float>& slp,
              const carray<float>& ofs, std::int32_t igain, carray<float>& rad) {
             const std::span<const float, 5> s(slp.data(), 5), o(ofs.data(), 5);
             std::span<const std::int16_t> n(counts.data(),
                                             static_cast<std::size_t>(counts.size()));
             std::span<float> r(rad.mutable_data(), static_cast<std::size_t>(rad.size()));
             {
               py::gil_scoped_release nogil;
               c.calibrate_pixels(s, o, n, igain, r);
             }
             return igain;
           })
      .def("calibrate_scene", [](czcs::Calibrator& c, const carray<std::int16_t>& counts,
                                 const carray<float>& slp, const carray<float>& ofs,
                                 std::int32_t igain, carray<float>& rad,
                                 carray<std::int32_t>& gains, unsigned threads) {
        const auto n = static_cast<std::size_t>(gains.size());
        const auto lines = calibration_lines(slp, ofs);
        {
          py::gil_scoped_release nogil;
          czcs::calibrate_scene(
              c, igain, lines,
              std::span<const std::int16_t>(counts.data(), static_cast<std::size_t>(counts.size())),
              std::span<float>(rad.mutable_data(), static_cast<std::size_t>(rad.size())),
              std::span<std::int32_t>(gains.mutable_data(), n), threads);
        }
        return igain;
      });

  m.def("line_of_sight",
        [](const carray<double>& xnu, const carray<float>& tilt, const carray<float>& roll,
           const carray<float>& pitch, const carray<float>& yaw, const carray<double>& radeg,
           const carray<double>& radrat, carray<double>& rpsi, carray<double>& rths,
           carray<double>& rth) {
          py::gil_scoped_release nogil;
          for (py::ssize_t i = 0; i < xnu.size(); ++i) {
            const czcs::LineOfSight l = czcs::line_of_sight(
                radeg.data()[i], radrat.data()[i], tilt.data()[i], xnu.data()[i],
                {.roll = roll.data()[i], .pitch = pitch.data()[i], .yaw = yaw.data()[i]});
            rpsi.mutable_data()[i] = l.rpsi;
            rths.mutable_data()[i] = l.rths;
            rth.mutable_data()[i] = l.rth;
          }
        });

  m.def("subsatellite_latitude", [](const carray<float>& xlat, const carray<double>& xnu,
                                    const carray<float>& tilt, const carray<float>& roll,
                                    const carray<float>& pitch, const carray<float>& yaw,
                                    const carray<double>& radeg, const carray<double>& xinclp,
                                    const carray<double>& radrat, carray<double>& ylats) {
    py::gil_scoped_release nogil;
    for (py::ssize_t i = 0; i < xlat.size(); ++i) {
      ylats.mutable_data()[i] = czcs::subsatellite_latitude(
          radeg.data()[i], xlat.data()[i], xinclp.data()[i], radrat.data()[i], tilt.data()[i],
          xnu.data()[i], {.roll = roll.data()[i], .pitch = pitch.data()[i], .yaw = yaw.data()[i]});
    }
  });

  m.def("scene_angles",
        [](const carray<float>& xlat, const carray<float>& tilt, const carray<float>& roll,
           const carray<float>& pitch, const carray<float>& yaw, double pi, double radeg,
           carray<float>& senz, carray<float>& sena, unsigned threads) {
          const auto n = static_cast<std::size_t>(tilt.size());
          const auto lines = geometry_lines(tilt, roll, pitch, yaw);
          py::gil_scoped_release nogil;
          czcs::scene_angles(lines, std::span<const float>(xlat.data(), n * npix),
                             std::span<float>(senz.mutable_data(), n * npix),
                             std::span<float>(sena.mutable_data(), n * npix), threads, pi, radeg);
        });
}
