! SPDX-License-Identifier: BSD-3-Clause
! A modern Fortran program using the explicit interfaces of czcs_interfaces.
program module_caller
  use, intrinsic :: iso_c_binding, only: c_int16_t, c_int32_t, c_float, c_double
  use czcs_interfaces
  implicit none
  integer(c_int32_t) :: iorb, igain
  integer(c_int16_t) :: icnt(5)
  real(c_float) :: slp(5), ofs(5), rad(5), slptab(4, 4), tilt, zero
  real(c_float) :: xlat(1968), xlon(1968), senz(1968), sena(1968)
  real(c_double) :: pi, radeg, radrat, xnu, rpsi, rths, rth
  integer :: nbad

  nbad = 0
  pi = 3.141592653589793_c_double
  radeg = 180.0_c_double / pi
  radrat = 1.149733458764503_c_double
  zero = 0.0_c_float

  slptab = 0.0_c_float
  slptab(1, :) = [0.04452_c_float, 0.03598_c_float, 0.02968_c_float, 0.02113_c_float]
  igain = -1
  call gain(0.5_c_float, slptab, igain)
  if (igain /= 1) call fail('gain')

  iorb = 7000
  igain = 0
  slp = [0.02968_c_float, 0.0_c_float, 0.0_c_float, 0.0_c_float, 0.5_c_float]
  ofs = [0.0_c_float, 0.0_c_float, 0.0_c_float, 0.0_c_float, -0.5_c_float]
  icnt = [200_c_int16_t, 150_c_int16_t, 120_c_int16_t, 80_c_int16_t, 50_c_int16_t]
  call czcscal(iorb, slp, ofs, icnt, igain, rad)
  if (igain /= 3) call fail('czcscal gain')
  if (rad(5) /= 24.5_c_float) call fail('czcscal band 5')
  if (abs(rad(1) - 7.18_c_float) > 0.005_c_float) call fail('czcscal band 1')

  tilt = 0.0_c_float
  xnu = -10.0_c_double
  call czsuba(radeg, radrat, tilt, xnu, zero, zero, zero, rpsi, rths, rth)
  if (rpsi /= 4.71238911151886_c_double) call fail('czsuba')

  xlat = 30.0_c_float
  xlon = 0.0_c_float
  tilt = 20.0_c_float
  call satang(pi, radeg, tilt, zero, zero, zero, xlon, xlat, senz, sena)
  if (abs(senz(984) - 23.2_c_float) > 0.05_c_float) call fail('satang senz')
  if (abs(sena(984) - 168.0_c_float) > 0.5_c_float) call fail('satang sena')

  if (nbad /= 0) stop 1
  print '(a)', 'Fortran module caller: all checks passed'

contains

  subroutine fail(what)
    character(*), intent(in) :: what
    print '(2a)', 'FAILED: ', what
    nbad = nbad + 1
  end subroutine fail
end program module_caller
