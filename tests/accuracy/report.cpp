// SPDX-License-Identifier: BSD-3-Clause
// czcs_accuracy_report -- the accuracy of the viewing geometry against the
// exact simulation: the table of docs/accuracy.md, the limits of the model, and
// with --figure FILE the data of the model-against-truth figure.
#include <cstdio>
#include <cstring>

#include "measure.hpp"

using czcs_accuracy::Case;
using czcs_accuracy::Errors;
using czcs_accuracy::measure;

namespace {

// The maxima are the last elements of sorted lists, so e must come from measure(), which calls
// finish(); after measure_line() alone they would be the last values added. A class of pixels with
// no entries prints as zero, which means nothing was counted, not a perfect fit.
void row(const char* what, const Errors& e) {
  std::printf("| %-28s | %9.2e | %9.2e | %9.2e | %9.2e | %9.2e | %9.2e | %9.2e | %9.2e | %9.2e |\n",
              what, e.zenith.max(), e.zenith.median(), e.zenith.p95(), e.azimuth.max(),
              e.azimuth.median(), e.azimuth.p95(), e.azimuth_ns.max(), e.azimuth_near.max(),
              e.subsatellite.max());
}

// The dashes match the padded cells: 30 for the 28-character label with a space on each side, then
// 11 for each of the nine 9-character columns. A column added here needs its value in row() and a
// higher loop bound.
void header() {
  std::printf("| %-28s | %9s | %9s | %9s | %9s | %9s | %9s | %9s | %9s | %9s |\n", "case",
              "zen max", "zen med", "zen p95", "az max", "az med", "az p95", "N/S max", "near max",
              "subsat");
  std::printf("|------------------------------|");
  for (int i = 0; i < 9; ++i) std::printf("-----------|");
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--figure") == 0) {
    // Zenith and azimuth along a scan line at 30 N, model against truth.
    std::FILE* f = std::fopen(argv[2], "w");
    if (!f) return 1;
    std::fprintf(f, "tilt,pixel,senz_model,senz_true,sena_model,sena_true\n");
    for (float tilt : {-20.0f, 0.0f, 20.0f}) {
      Errors e;
      std::array<czcs_sim::View, czcs_accuracy::npix> v;
      std::array<float, czcs_accuracy::npix> senz, sena;
      // The errors in e are dropped unsorted; the three arrays carry the result.
      czcs_accuracy::measure_line(Case{tilt, {}, true}, 30.0, e, &v, &senz, &sena);
      for (std::size_t i = 0; i < v.size(); ++i)
        // Floats with 9 significant digits, doubles with 17: the CSV holds
        // the very values, so the figure plots what the table measures.
        std::fprintf(f, "%g,%zu,%.9g,%.17g,%.9g,%.17g\n", static_cast<double>(tilt), i + 1,
                     static_cast<double>(senz[i]), v[i].zenith, static_cast<double>(sena[i]),
                     v[i].azimuth);
    }
    // Buffered output may reach the disk at the close, so a full disk can show up here and must
    // turn into exit status 1.
    return std::fclose(f) == 0 ? 0 : 1;
  }

  std::printf(
      "Northbound lines, sub-satellite latitudes -75 to 75 every 2.5 degrees, no attitude;\n"
      "absolute errors in degrees.  Azimuth: az over the pixels seen more than 2 degrees from due\n"
      "north or south and more than 1 degree from zenith; N/S over those within 2 degrees of due\n"
      "north or south; near over those within 1 degree of zenith (the untilted nadir pixel "
      "apart).\n"
      "subsat: subsat_ on the true latitude of the reference pixel, largest error.\n\n");
  header();
  for (float tilt : {-20.0f, -10.0f, 0.0f, 10.0f, 20.0f}) {
    char what[64];
    std::snprintf(what, sizeof what, "tilt %+.0f", static_cast<double>(tilt));
    row(what, measure(Case{tilt, {}, true}));
  }
  // The row for tilt 0 has no column for the nadir pixel, so the same case is measured again to
  // get it.
  const Errors nadir = measure(Case{0.0f, {}, true});
  std::printf(
      "\nUntilted nadir pixel (azimuth undefined): largest azimuth difference %.1f degrees\n",
      nadir.nadir_azimuth.max());

  std::printf("\nWhere the model stops holding\n\n");
  header();
  for (float tilt : {-20.0f, 0.0f, 20.0f}) {
    char what[64];
    std::snprintf(what, sizeof what, "southbound, tilt %+.0f", static_cast<double>(tilt));
    row(what, measure(Case{tilt, {}, false}, -75, 75, 5));
  }
  // With lo equal to hi, measure() takes one line. The latitudes stay below 180 - 99.28 = 80.72
  // degrees, the highest this orbit reaches; beyond it spacecraft() would take the arcsine of a
  // number above 1 and get NaN.
  for (double lat : {78.0, 79.5, 80.5}) {
    char what[64];
    std::snprintf(what, sizeof what, "sub-satellite %.1f, tilt 0", lat);
    row(what, measure(Case{0.0f, {}, true}, lat, lat, 1));
    std::snprintf(what, sizeof what, "sub-satellite %.1f, tilt 20", lat);
    row(what, measure(Case{20.0f, {}, true}, lat, lat, 1));
  }
  for (float tilt : {0.0f, 0.5f, 10.0f, -20.0f}) {
    // Each angle is set alone, and both satang_ and the simulation receive it, so a row shows what
    // the library's correction leaves over, not the effect of the attitude itself.
    const czcs::Attitude atts[3] = {{.roll = 0.5f, .pitch = 0, .yaw = 0},
                                    {.roll = 0, .pitch = 0.5f, .yaw = 0},
                                    {.roll = 0, .pitch = 0, .yaw = 0.5f}};
    const char* names[3] = {"roll", "pitch", "yaw"};
    for (int k = 0; k < 3; ++k) {
      char what[64];
      std::snprintf(what, sizeof what, "%s 0.5, tilt %+.1f", names[k], static_cast<double>(tilt));
      row(what, measure(Case{tilt, atts[k], true}, -60, 60, 10));
    }
  }
  return 0;
}
