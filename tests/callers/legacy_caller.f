! SPDX-License-Identifier: BSD-3-Clause
C     LEGACY -- calls libczcs the way an old processing program does:
C     default external names (lower case plus an underscore), every
C     argument by reference, no ISO_C_BINDING.
      PROGRAM LEGACY
      IMPLICIT NONE
      INTEGER*4 IORB, IGAIN, I, NBAD
      INTEGER*2 ICNT(5)
      REAL*4 SLP(5), OFS(5), RAD(5), SLPTAB(4,4), SLP1
      REAL*4 TILT, ROLL, PITCH, YAW, ZERO
      REAL*4 XLAT(1968), XLON(1968), SENZ(1968), SENA(1968)
      REAL*4 XLT, XLN
      REAL*8 PI, RADEG, RADRAT, XINCLP, XNU, RPSI, RTHS, RTH
      REAL*8 YLATS, XLONS
      DATA SLPTAB /0.04452, 0.03103, 0.02467, 0.01136,
     &             0.03598, 0.02493, 0.02015, 0.00897,
     &             0.02968, 0.02032, 0.01643, 0.00741,
     &             0.02113, 0.01486, 0.01181, 0.00535/
      NBAD = 0
      PI = 3.141592653589793D0
      RADEG = 180.0D0 / PI
      RADRAT = 1.149733458764503D0
      XINCLP = 9.279999732971191D0
      ZERO = 0.0

C     Gain identification.
      SLP1 = 0.03
      IGAIN = -1
      CALL GAIN(SLP1, SLPTAB, IGAIN)
      IF (IGAIN .NE. 3) CALL FAIL(NBAD, 'gain')

C     Calibration of one pixel, orbit 1, gain 1, counts 100.
      IORB = 1
      IGAIN = 0
      DO 10 I = 1, 5
        SLP(I) = 0.0
        OFS(I) = 0.0
        ICNT(I) = 100
   10 CONTINUE
      SLP(1) = 0.04452
      SLP(5) = 0.5
      OFS(5) = 1.0
      CALL CZCSCAL(IORB, SLP, OFS, ICNT, IGAIN, RAD)
      IF (IGAIN .NE. 1) CALL FAIL(NBAD, 'czcscal')
      IF (RAD(5) .NE. 51.0) CALL FAIL(NBAD, 'czcscal 5')
      IF (ABS(RAD(1) - 4.57) .GT. 0.005)
     &  CALL FAIL(NBAD, 'czcscal band 1')

C     Line of sight, untilted: the look azimuth is float(pi/2) widened.
      TILT = 0.0
      XNU = 10.0D0
      CALL CZSUBA(RADEG, RADRAT, TILT, XNU, ZERO, ZERO, ZERO,
     &            RPSI, RTHS, RTH)
      IF (RPSI .NE. 1.5707963705062866D0)
     &  CALL FAIL(NBAD, 'czsuba rpsi')
      IF (RTHS .NE. XNU / RADEG) CALL FAIL(NBAD, 'rths')

C     Sub-satellite latitude of a nadir view.
      XLT = 37.5
      XLN = 0.0
      XNU = 0.0D0
      XLONS = -1.0D0
      CALL SUBSAT(PI, RADEG, XLT, XLN, XINCLP, RADRAT, TILT, XNU,
     &            ZERO, ZERO, ZERO, YLATS, XLONS)
      IF (ABS(YLATS - 37.5D0) .GT. 1.0D-12)
     &  CALL FAIL(NBAD, 'subsat')
      IF (XLONS .NE. -1.0D0) CALL FAIL(NBAD, 'xlons')

C     Zenith and azimuth of an untilted line at latitude 30.
      DO 20 I = 1, 1968
        XLAT(I) = 30.0
        XLON(I) = -120.0
   20 CONTINUE
      ROLL = 0.0
      PITCH = 0.0
      YAW = 0.0
      CALL SATANG(PI, RADEG, TILT, ROLL, PITCH, YAW, XLON, XLAT,
     &            SENZ, SENA)
      IF (SENZ(984) .NE. 0.0) CALL FAIL(NBAD, 'senz 984')
      IF (SENA(984) .NE. 180.0) CALL FAIL(NBAD, 'sena 984')
      IF (SENA(983) .NE. 0.0) CALL FAIL(NBAD, 'sena 983')
      IF (SENA(985) .NE. 360.0) CALL FAIL(NBAD, 'sena 985')
      IF (ABS(SENZ(1) - 46.8) .GT. 0.05) CALL FAIL(NBAD, 'senz 1')

      IF (NBAD .NE. 0) STOP 1
      WRITE (*, '(A)') 'Fortran 77 caller: all checks passed'
      END

      SUBROUTINE FAIL(NBAD, WHAT)
      INTEGER*4 NBAD
      CHARACTER*(*) WHAT
      WRITE (*, '(2A)') 'FAILED: ', WHAT
      NBAD = NBAD + 1
      END
