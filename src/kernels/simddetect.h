// simddetect.h: processor feature detection and the process-wide choice of vector kernels.
//
// Defines:
//   CpuFeatures            the vector extensions the processor offers and the OS has enabled
//   DotProductFunction     signature of a float dot product
//   DotProduct             the active float dot product (always set)
//   SIMDDetect             detection (CPUID/XGETBV), default selection, the `dotproduct` setting
//
// Notes:
//   (1) The choice is made once at start-up (static initialisation) and whenever the `dotproduct`
//       setting is applied. Weight matrices are shaped for the integer kernel chosen at load time,
//       so the choice must not change while models are loaded.
//   (2) A setting that names a kernel the processor lacks is refused with a warning and the
//       detected kernels stay in place.
#ifndef VELLACORE_KERNELS_SIMDDETECT_H_
#define VELLACORE_KERNELS_SIMDDETECT_H_

#include <string>
#include <vector>

namespace vellacore {

struct IntSimdMatrix;

// Float dot product of n elements.
using DotProductFunction = float (*)(const float* u, const float* v, int n);

// The active float dot product.
extern DotProductFunction DotProduct;

// Vector extensions present and usable (for the AVX family: also enabled by the OS).
struct CpuFeatures {
  bool sse4_1 = false;
  bool avx = false;
  bool fma = false;
  bool avx2 = false;
  bool avx512f = false;
  bool avx512bw = false;
  bool avx512vnni = false;
};

class SIMDDetect {
 public:
  // The features found on this processor (or set by SetFeaturesForTesting).
  static const CpuFeatures& Features();
  static bool IsSSEAvailable() { return Features().sse4_1; }
  static bool IsAVXAvailable() { return Features().avx; }
  static bool IsFMAAvailable() { return Features().fma; }
  static bool IsAVX2Available() { return Features().avx2; }
  static bool IsAVX512FAvailable() { return Features().avx512f; }
  static bool IsAVX512BWAvailable() { return Features().avx512bw; }
  static bool IsAVX512VNNIAvailable() { return Features().avx512vnni; }

  // The version lines for the features found, most capable first ("Found AVX2", ...).
  static std::vector<std::string> FeatureLines();

  // Selects the default kernels for the detected features, then applies the DOTPRODUCT
  // environment variable when it is set. Runs once at start-up; callable again.
  // When DOTPRODUCT is set, the global `dotproduct` parameter takes the value it selected.
  static void SelectKernels();
  // Gives `dotproduct` the DOTPRODUCT choice if it still holds its default (for a start-up
  // selection that ran before the parameter was constructed).
  static void SetDotProductParameterFromEnvironment();

  // Applies a `dotproduct` value and returns the value to write back into the parameter.
  // Unknown values and kernels the processor lacks print a warning and change nothing.
  static std::string ApplyDotProductSetting(const std::string& value);

  // The value the last application (or DOTPRODUCT at start-up) wrote back; "auto" if none.
  static const std::string& DotProductSetting();

  // Name of the active float dot product ("generic", "avx", ...).
  static const char* DotProductName();

  // The active integer kernel, or nullptr for the plain loop.
  static const IntSimdMatrix* IntKernel();

  // Replaces the detected features and reselects the defaults (tests only).
  static void SetFeaturesForTesting(const CpuFeatures& features);
  // Restores the real features and the default selection (tests only).
  static void ResetForTesting();
};

// Float dot product variants (all sum u[i]*v[i]; accumulation order differs).
float DotProductGeneric(const float* u, const float* v, int n);
float DotProductNative(const float* u, const float* v, int n);
float DotProductStdInnerProduct(const float* u, const float* v, int n);
float DotProductSSE(const float* u, const float* v, int n);
float DotProductAVX(const float* u, const float* v, int n);
float DotProductFMA(const float* u, const float* v, int n);
float DotProductAVX512F(const float* u, const float* v, int n);

}  // namespace vellacore

#endif  // VELLACORE_KERNELS_SIMDDETECT_H_
