// dotproduct.h: the float dot products (declared with the kernel choice in simddetect.h).
//
// Include this where only the dot product is needed; `DotProduct` is the active variant.
#ifndef VELLACORE_KERNELS_DOTPRODUCT_H_
#define VELLACORE_KERNELS_DOTPRODUCT_H_

#include "kernels/simddetect.h"

#endif  // VELLACORE_KERNELS_DOTPRODUCT_H_
