! SPDX-License-Identifier: BSD-3-Clause
! czcs_interfaces.f90 -- explicit interfaces to the five routines of libczcs.
!
! Compile this file with the program (gfortran -c czcs_interfaces.f90)
! and USE czcs_interfaces: every call is then checked at compile time for
! the kind, rank and intent of its arguments.  The routines themselves are
! the C routines of czcs.h, which follow gfortran's own conventions
! (lower-case name with a trailing underscore, every argument by address),
! so programs without this module may call them directly too.
!
! iorb and igain of czcscal are written: pass variables, never constants.
module czcs_interfaces
  use, intrinsic :: iso_c_binding, only: c_int16_t, c_int32_t, c_float, c_double
  implicit none
  private
  public :: gain, czcscal, czsuba, subsat, satang

  interface
    subroutine gain(slp1, slptab, igain) bind(c, name='gain_')
      import :: c_float, c_int32_t
      real(c_float), intent(in) :: slp1
      real(c_float), intent(in) :: slptab(4, 4)
      integer(c_int32_t), intent(inout) :: igain
    end subroutine gain

    subroutine czcscal(iorb, slp, ofs, icnt, igain, rad) bind(c, name='czcscal_')
      import :: c_float, c_int16_t, c_int32_t
      integer(c_int32_t), intent(inout) :: iorb
      real(c_float), intent(in) :: slp(5), ofs(5)
      integer(c_int16_t), intent(in) :: icnt(5)
      integer(c_int32_t), intent(inout) :: igain
      real(c_float), intent(out) :: rad(5)
    end subroutine czcscal

    subroutine czsuba(radeg, radrat, tilt, xnu, pitch, roll, yaw, rpsi, rths, rth) &
        bind(c, name='czsuba_')
      import :: c_float, c_double
      real(c_double), intent(in) :: radeg, radrat, xnu
      real(c_float), intent(in) :: tilt, pitch, roll, yaw
      real(c_double), intent(out) :: rpsi, rths, rth
    end subroutine czsuba

    subroutine subsat(pi, radeg, xlat, xlon, xinclp, radrat, tilt, xnu, pitch, roll, yaw, &
        ylats, xlons) bind(c, name='subsat_')
      import :: c_float, c_double
      real(c_double), intent(in) :: pi, radeg, xinclp, radrat, xnu
      real(c_float), intent(in) :: xlat, xlon, tilt, pitch, roll, yaw
      real(c_double), intent(out) :: ylats
      real(c_double), intent(inout) :: xlons  ! never read, never written
    end subroutine subsat

    subroutine satang(pi, radeg, tilt, roll, pitch, yaw, xlon, xlat, senz, sena) &
        bind(c, name='satang_')
      import :: c_float, c_double
      real(c_double), intent(in) :: pi, radeg
      real(c_float), intent(in) :: tilt, roll, pitch, yaw
      real(c_float), intent(in) :: xlon(1968), xlat(1968)
      real(c_float), intent(out) :: senz(1968), sena(1968)
    end subroutine satang
  end interface
end module czcs_interfaces
