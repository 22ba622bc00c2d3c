// SPDX-License-Identifier: BSD-3-Clause
// An exact simulation of the instrument's viewing geometry, written from
// first principles and independent of the library's code: a spherical
// Earth of unit radius, a spacecraft on a circular orbit, a 45-degree
// scan mirror, and ray-sphere intersection.
//
// Frames.  Earth-centred, z along the polar axis.  The orbit plane makes
// 9.28 degrees with the polar axis: inclination 99.28 degrees, retrograde.
// The spacecraft frame: x along the direction of flight, y to starboard
// (right of the flight direction), z to nadir; x, y, z right-handed.
#ifndef CZCS_TESTS_ACCURACY_SIMULATION_HPP
#define CZCS_TESTS_ACCURACY_SIMULATION_HPP

#include <algorithm>
#include <array>
#include <cmath>

namespace czcs_sim {

using Vec = std::array<double, 3>;

inline constexpr double pi = 3.14159265358979323846;
inline constexpr double deg = pi / 180.0;
inline constexpr double orbit_radius = 1.149733458764503;  // Earth radii
inline constexpr double inclination = 99.28 * deg;

inline Vec add(Vec a, Vec b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
inline Vec sub(Vec a, Vec b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
inline Vec mul(double s, Vec a) { return {s * a[0], s * a[1], s * a[2]}; }
inline double dot(Vec a, Vec b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline Vec cross(Vec a, Vec b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
inline Vec unit(Vec a) { return mul(1.0 / std::sqrt(dot(a, a)), a); }

// Rotations of a vector (active, right-handed) about the x, y, z axes.
inline Vec rot_x(double a, Vec v) {
  return {v[0], v[1] * std::cos(a) - v[2] * std::sin(a), v[1] * std::sin(a) + v[2] * std::cos(a)};
}
inline Vec rot_y(double a, Vec v) {
  return {v[0] * std::cos(a) + v[2] * std::sin(a), v[1], -v[0] * std::sin(a) + v[2] * std::cos(a)};
}
inline Vec rot_z(double a, Vec v) {
  return {v[0] * std::cos(a) - v[1] * std::sin(a), v[0] * std::sin(a) + v[1] * std::cos(a), v[2]};
}

// The spacecraft at sub-satellite latitude lat (radians), northbound or
// southbound.  The orbit: r(u) = R (cos u e1 + sin u e2), e1 the ascending
// node, e2 = (0, cos i, sin i); sin(lat) = sin(u) sin(i).
struct Spacecraft {
  Vec position;
  Vec flight;     // x
  Vec starboard;  // y
  Vec nadir;      // z
};

inline Spacecraft spacecraft(double lat, bool northbound = true) {
  const double su = std::sin(lat) / std::sin(inclination);
  double u = std::asin(su);
  if (!northbound) u = pi - u;
  const Vec e1{1, 0, 0}, e2{0, std::cos(inclination), std::sin(inclination)};
  Spacecraft s;
  s.position = mul(orbit_radius, add(mul(std::cos(u), e1), mul(std::sin(u), e2)));
  s.flight = add(mul(-std::sin(u), e1), mul(std::cos(u), e2));
  s.nadir = mul(-1.0 / orbit_radius, s.position);
  s.starboard = cross(s.nadir, s.flight);
  return s;
}

// The line of sight in the spacecraft frame.  The scan mirror is set at
// 45 degrees to its rotation axis, which lies along x for an untilted
// scan; light from the scene reaches the detector along -x after the
// mirror, so the line of sight is the reflection of d = -x in the mirror
// of normal m.  Scan angle nu turns the mirror about the axis (positive:
// toward starboard); the axis itself is tilted by h = tilt/2 about y
// (positive: forward), which turns the centre of the scan by the full tilt.
inline Vec mirror_line_of_sight(double nu, double h) {
  const Vec m0 = {1.0 / std::sqrt(2.0), 0.0, 1.0 / std::sqrt(2.0)};
  const Vec m = rot_y(h, rot_x(-nu, m0));
  const Vec d = {-1, 0, 0};
  return sub(d, mul(2.0 * dot(d, m), m));
}

// Attitude applied exactly: pitch about y, roll about x, yaw about z,
// composed as R_y(pitch) R_x(roll) R_z(yaw), the composition whose first-
// and most second-order terms are those of the library's correction.
inline Vec attitude(Vec v, double roll, double pitch, double yaw) {
  return rot_y(pitch, rot_x(roll, rot_z(yaw, v)));
}

struct View {
  bool hit;
  double lat;      // latitude of the viewed point, radians
  double zenith;   // satellite zenith angle at the point, degrees
  double azimuth;  // direction from the point toward the spacecraft, degrees clockwise from north
};

// The view of one line of sight (spacecraft frame) from spacecraft s.
inline View view(const Spacecraft& s, Vec los_body) {
  const Vec l = unit(add(add(mul(los_body[0], s.flight), mul(los_body[1], s.starboard)),
                         mul(los_body[2], s.nadir)));
  const double b = dot(s.position, l);
  const double c = dot(s.position, s.position) - 1.0;
  const double disc = b * b - c;
  if (disc < 0) return {false, 0, 0, 0};
  const double t = -b - std::sqrt(disc);  // the nearer intersection
  const Vec g = add(s.position, mul(t, l));
  const Vec up = unit(g);
  const Vec to_sc = unit(sub(s.position, g));
  View v;
  v.hit = true;
  v.lat = std::asin(up[2]);
  v.zenith = std::acos(std::clamp(dot(up, to_sc), -1.0, 1.0)) / deg;
  const double lon = std::atan2(up[1], up[0]);
  const Vec east{-std::sin(lon), std::cos(lon), 0};
  const Vec north{-std::sin(v.lat) * std::cos(lon), -std::sin(v.lat) * std::sin(lon),
                  std::cos(v.lat)};
  double az = std::atan2(dot(to_sc, east), dot(to_sc, north)) / deg;
  if (az < 0) az += 360.0;
  v.azimuth = az;
  return v;
}

// Difference of two azimuths, degrees, in (-180, 180].
inline double azimuth_difference(double a, double b) {
  double d = std::fmod(a - b, 360.0);
  if (d > 180.0) d -= 360.0;
  if (d <= -180.0) d += 360.0;
  return d;
}

}  // namespace czcs_sim

#endif
