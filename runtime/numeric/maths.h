// The world's and the machine's elementary functions, computed by the program itself so that
// every build gives the same bits: no C library's sin or atan decides a pixel or a register.
//
// Each is worked out in 128-bit fixed point from exact integer operations (argument reduction
// by the bits of 2/pi, polynomials whose terms are below 2^-128) and rounded once; the value
// before that rounding is within a few units of 2^-125 of the exact one, relative, so the
// result is the correctly rounded one except for arguments whose exact value lies closer than
// that to a rounding tie. The double functions agree with glibc's on x86-64 wherever glibc's is
// correctly rounded (tests/numeric/maths_test.cpp).
#pragma once

#include "runtime/numeric/extended.h"

namespace zelk {

// Radians; every finite argument is reduced exactly. sin(+-0) keeps the zero, an infinity
// gives the default NaN and a NaN is passed on quietened.
double Sin(double x);
double Cos(double x);
// In (-pi/2, pi/2); +-infinity gives +-pi/2 rounded.
double Atan(double x);
// The same for the extended format, rounded to 64 bits.
Extended SinExtended(Extended x);
Extended CosExtended(Extended x);

// The integer nearest scale * Sin(x) (ties to even; 0 for a NaN), as a machine instruction
// writes it, for |scale| <= 2^16: decided with a quick double evaluation (an error below 1e-15)
// where scale * sin(x) lies further than 1e-9 from every half-integer, which covers the rounding
// of the exact form many times over, and by Sin otherwise. Likewise with Cos.
int32_t RoundEvenScaledSin(double x, double scale);
int32_t RoundEvenScaledCos(double x, double scale);

}  // namespace zelk
