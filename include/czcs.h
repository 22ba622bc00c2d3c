/* SPDX-License-Identifier: BSD-3-Clause */
/**
 * @file czcs.h
 * @brief The C boundary of libczcs.
 *
 * Five routines with the calling convention of the Fortran programs that
 * use them: lower-case name with one trailing underscore, every argument
 * passed by address, the caller owning all storage.  Arrays are stored
 * first index fastest; a Fortran index k is element k-1 here.
 *
 * Angles given and returned are in degrees; the trigonometry inside is in
 * radians, converted with the caller's radeg (degrees per radian).
 * Radiances of bands 1 to 4 are in mW cm^-2 sr^-1 um^-1, the unit of the
 * built-in calibration tables; band 5 is in the unit of the caller's slope
 * and offset.
 *
 * Nothing is reported: values outside a routine's domain give
 * not-a-number results, as each routine's notes say.  Results are defined
 * bit for bit; for a not-a-number result, which NaN (sign, payload) is not.
 *
 * Threads: gain_, czsuba_, subsat_ and satang_ keep no shared state and
 * may be called from several threads at once (satang_ keeps a table of
 * the last line's lines of sight per thread).  czcscal_ may not: its
 * calibration state is process-wide and is fixed by its first call.
 */
#ifndef CZCS_H
#define CZCS_H

#include <stdint.h>

#include "czcs/export.h"
#include "czcs/version.h"

/** The routines never throw.  C++11 and later are told so; C and C++98
 * compilers, which have no noexcept, see plain declarations. */
#if defined(__cplusplus) && (__cplusplus >= 201103L || (defined(_MSVC_LANG) && _MSVC_LANG >= 201103L))
#define CZCS_NOEXCEPT noexcept
#else
#define CZCS_NOEXCEPT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/**
 * gain_ -- identify the gain setting from a band-1 calibration slope.
 * @verbatim
 *
 * Given:
 *   slp1    band-1 slope to identify
 *   slptab  slope table, 4 bands x 4 gains, band fastest; only the
 *           band-1 slopes slptab[0], [4], [8], [12] are read, so 13
 *           elements suffice
 * Returned:
 *   igain   the gain 1..4 whose band-1 slope is nearest to slp1; written
 *           only when a gain wins, otherwise left as it was
 *
 * Notes:
 *   1. A gain wins when |slp1 - slope| (single precision) is strictly
 *      below 99999 and below every earlier gain's; ties go to the lower
 *      gain.  A not-a-number or infinite slp1 leaves igain unchanged.
 *   2. Keeps nothing between calls; safe from any thread.
 * @endverbatim
 */
CZCS_API void gain_(const float *slp1, const float *slptab, int32_t *igain) CZCS_NOEXCEPT;

/**
 * czcscal_ -- calibrated radiances of one pixel's five bands.
 * @verbatim
 *
 * Given:
 *   iorb    orbit number; read and written by the first call of the
 *           process only (clamped to 39000 and written back)
 *   slp     5 calibration slopes of the scan line; slp[0] and slp[4] read
 *   ofs     5 calibration offsets of the scan line; ofs[4] read
 *   icnt    5 raw counts of the pixel
 * Given and returned:
 *   igain   gain setting 1..4; rewritten whenever slp[0] differs from the
 *           band-1 slope of the last identification and a gain wins
 * Returned:
 *   rad     5 radiances, all written on every call: bands 1 to 4 in
 *           mW cm^-2 sr^-1 um^-1, band 5 in the unit of slp[4], ofs[4]
 *
 * Notes:
 *   1. iorb and igain are written: pass variables, never constants.
 *   2. The first call fixes the sensitivity-decay factors of the whole
 *      process from its orbit number.  An orbit of 0 or less lies in no
 *      decay interval: the factors, and so every radiance of bands 1 to
 *      4 of the process, are not-a-number, and iorb is not written.
 *   3. A gain outside 1..4 at calibration gives not-a-number radiances
 *      for bands 1 to 4; band 5 is always icnt[4]*slp[4] + ofs[4].
 *   4. All arithmetic is single precision, without fused multiply-add.
 *   5. Not thread-safe: the calibration state is shared by the whole
 *      process and written by the first call.  Threads that calibrate
 *      should use the C++ class czcs::Calibrator, one object per thread.
 * @endverbatim
 */
CZCS_API void czcscal_(int32_t *iorb, const float *slp, const float *ofs,
                       const int16_t *icnt, int32_t *igain, float *rad) CZCS_NOEXCEPT;

/**
 * czsuba_ -- line of sight of the radiometer for one scan angle.
 * @verbatim
 *
 * Given:
 *   radeg   degrees per radian
 *   radrat  orbit radius / Earth radius
 *   tilt    tilt of the scan plane, degrees (exactly 0: untilted scan)
 *   xnu     scan angle, degrees
 *   pitch, roll, yaw   attitude, degrees (read on the tilted path only)
 * Returned:
 *   rpsi    look azimuth from the track axis toward the scan axis, radians
 *   rths    nadir angle at the spacecraft, radians
 *   rth     earth-central angle to the viewed point, radians
 *
 * Notes:
 *   1. Pitch comes before roll here and in subsat_, after it in satang_.
 *   2. rth is not-a-number when the line of sight misses the Earth.
 *   3. Keeps nothing; safe from any thread.
 * @endverbatim
 */
CZCS_API void czsuba_(const double *radeg, const double *radrat,
                      const float *tilt, const double *xnu,
                      const float *pitch, const float *roll, const float *yaw,
                      double *rpsi, double *rths, double *rth) CZCS_NOEXCEPT;

/**
 * subsat_ -- latitude of the sub-satellite point of a scan line.
 * @verbatim
 *
 * Given:
 *   pi      accepted, never read
 *   radeg   degrees per radian
 *   xlat    latitude of the pixel whose scan angle is xnu, degrees
 *   xlon    accepted, never read
 *   xinclp  angle between orbit plane and polar axis, degrees
 *   radrat  orbit radius / Earth radius
 *   tilt    tilt of the scan plane, degrees; its sign chooses the root
 *   xnu     scan angle of the pixel, degrees
 *   pitch, roll, yaw   attitude, degrees
 * Returned:
 *   ylats   sub-satellite latitude, degrees
 *   xlons   never read and never written
 *
 * Notes:
 *   1. Keeps nothing; safe from any thread.
 * @endverbatim
 */
CZCS_API void subsat_(const double *pi, const double *radeg, const float *xlat,
                      const float *xlon, const double *xinclp,
                      const double *radrat, const float *tilt,
                      const double *xnu, const float *pitch, const float *roll,
                      const float *yaw, double *ylats, double *xlons) CZCS_NOEXCEPT;

/**
 * satang_ -- satellite zenith and azimuth of the 1968 pixels of a line.
 * @verbatim
 *
 * Given:
 *   pi      pi (wraps the look azimuth; near-nadir rule)
 *   radeg   degrees per radian
 *   tilt    tilt of the scan plane, degrees
 *   roll, pitch, yaw   attitude, degrees (note the order)
 *   xlon    1968 pixel longitudes, accepted, never read
 *   xlat    1968 pixel latitudes, degrees
 * Returned:
 *   senz    1968 satellite zenith angles, degrees, all written
 *   sena    1968 satellite azimuths from north, degrees 0..360, all written
 *
 * Notes:
 *   1. A near-nadir pixel whose look azimuth or pi is not a number gets
 *      the azimuth not-a-number.
 *   2. Reentrant: each thread keeps its own table of the last line's
 *      lines of sight, reused while radeg, tilt and attitude are bitwise
 *      unchanged (an untilted line's attitude is not read, nor the signs
 *      of zeros), and of each pixel's unrotated look vector, reused while
 *      radeg and tilt are (a change of attitude alone then costs the
 *      rotation and what follows).  Results are the same as recomputing.
 * @endverbatim
 */
CZCS_API void satang_(const double *pi, const double *radeg, const float *tilt,
                      const float *roll, const float *pitch, const float *yaw,
                      const float *xlon, const float *xlat, float *senz,
                      float *sena) CZCS_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* CZCS_H */
