// czcs.hpp -- the C++ API of libczcs: calibration and viewing geometry.
// The C boundary (czcs.h) is a thin layer over these.
#ifndef CZCS_HPP
#define CZCS_HPP

#include "czcs/calibration.hpp"
#include "czcs/geometry.hpp"
#include "czcs/scene.hpp"

#endif
