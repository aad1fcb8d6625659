// simddetect.cpp: CPUID/XGETBV feature detection and the kernel choice.
//
// Notes:
//   (1) AVX-family features count only when the OS saves the extended register state (CPUID
//       OSXSAVE and XCR0 bits 1 and 2; for AVX-512 also bits 5-7), because otherwise using them
//       faults.
//   (2) The selection runs at static initialisation, so it is in place before any model is
//       loaded; DOTPRODUCT is applied there too.
#include "kernels/simddetect.h"

#include <cstdint>
#include <cstdlib>

#include "ccutil/globalparams.h"
#include "ccutil/tprintf.h"
#include "kernels/int16product.h"
#include "kernels/intsimdmatrix.h"
#include "kernels/matrixops.h"
#include "kernels/tableactivation.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#define VELLACORE_X86 1
#endif

namespace vellacore {

DotProductFunction DotProduct = DotProductGeneric;

namespace {

struct KernelState {
  CpuFeatures detected;
  CpuFeatures features;
  const char* dot_product_name = "generic";
  const IntSimdMatrix* int_kernel = nullptr;
  std::string setting = "auto";
  std::string environment_setting;  // what DOTPRODUCT selected at start-up ("" when unset)
  bool parameter_checked = false;   // SetDotProductParameterFromEnvironment has run
};

KernelState& State() {
  static KernelState state;
  return state;
}

CpuFeatures DetectFeatures() {
  CpuFeatures f;
#ifdef VELLACORE_X86
  unsigned eax, ebx, ecx, edx;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return f;
  f.sse4_1 = (ecx & (1u << 19)) != 0;
  const bool os_saves_state = (ecx & (1u << 27)) != 0;
  // AVX-512 registers (opmask, upper halves of zmm0-15, zmm16-31: XCR0 bits 5-7) must be
  // enabled too, or the first AVX-512 instruction faults.
  bool os_saves_avx512 = false;
  if (os_saves_state) {
    uint32_t xcr0_low, xcr0_high;
    __asm__ volatile("xgetbv" : "=a"(xcr0_low), "=d"(xcr0_high) : "c"(0));
    if ((xcr0_low & 6u) == 6u) {
      f.fma = (ecx & (1u << 12)) != 0;
      f.avx = (ecx & (1u << 28)) != 0;
      os_saves_avx512 = (xcr0_low & 0xe0u) == 0xe0u;
    }
  }
  if (f.avx) {
    unsigned max_leaf = __get_cpuid_max(0, nullptr);
    if (max_leaf >= 7) {
      __cpuid_count(7, 0, eax, ebx, ecx, edx);
      f.avx2 = (ebx & (1u << 5)) != 0;
      f.avx512f = os_saves_avx512 && (ebx & (1u << 16)) != 0;
      f.avx512bw = os_saves_avx512 && (ebx & (1u << 30)) != 0;
      f.avx512vnni = os_saves_avx512 && (ecx & (1u << 11)) != 0;
    }
  }
#endif
  return f;
}

void SetDotProduct(DotProductFunction function, const char* name) {
  DotProduct = function;
  State().dot_product_name = name;
}

// A kernel whose code was not built (non-x86) counts as absent.
const IntSimdMatrix* Usable(const IntSimdMatrix& kernel) {
  return kernel.matrixDotVectorFunction != nullptr ? &kernel : nullptr;
}

void SelectDefaults() {
  KernelState& s = State();
  const CpuFeatures& f = s.features;
  SelectMatrixOps(f.avx2 && f.fma);
  SelectInt16Product(f.avx2, f.avx512f && f.avx512bw, f.avx512vnni);
  SelectTableActivation(f.avx2);
  SetDotProduct(DotProductGeneric, "generic");
  s.int_kernel = nullptr;
  if (f.avx512f) {
    SetDotProduct(DotProductAVX512F, "avx512");
    s.int_kernel = Usable(kIntSimdMatrixAVX2);
  } else if (f.avx2) {
    SetDotProduct(DotProductAVX, "avx");
    s.int_kernel = Usable(kIntSimdMatrixAVX2);
  } else if (f.avx) {
    SetDotProduct(DotProductAVX, "avx");
    s.int_kernel = Usable(kIntSimdMatrixSSE);
  } else if (f.sse4_1) {
    SetDotProduct(DotProductSSE, "sse");
    s.int_kernel = Usable(kIntSimdMatrixSSE);
  }
}

struct StartupSelection {
  StartupSelection() {
    State().detected = DetectFeatures();
    State().features = State().detected;
    SIMDDetect::SelectKernels();
  }
};
const StartupSelection startup_selection;

}  // namespace

const CpuFeatures& SIMDDetect::Features() { return State().features; }

std::vector<std::string> SIMDDetect::FeatureLines() {
  const CpuFeatures& f = Features();
  std::vector<std::string> lines;
  if (f.avx512bw) lines.emplace_back("Found AVX512BW");
  if (f.avx512f) lines.emplace_back("Found AVX512F");
  if (f.avx512vnni) lines.emplace_back("Found AVX512VNNI");
  if (f.avx2) lines.emplace_back("Found AVX2");
  if (f.avx) lines.emplace_back("Found AVX");
  if (f.fma) lines.emplace_back("Found FMA");
  if (f.sse4_1) lines.emplace_back("Found SSE4.1");
  return lines;
}

void SIMDDetect::SelectKernels() {
  SelectDefaults();
  State().setting = "auto";
  State().environment_setting.clear();
  const char* env = std::getenv("DOTPRODUCT");
  if (env == nullptr) return;
  State().setting = ApplyDotProductSetting(env);
  State().environment_setting = State().setting;
  // The parameter shows the environment's choice, and a later application of the parameter
  // (the command-line driver's, after configuration files) keeps it. At static initialisation
  // the parameter may not exist yet; SetDotProductParameterFromEnvironment catches up.
  if (GlobalParamsReady()) {
    dotproduct.set_value(State().setting);
    State().parameter_checked = true;
  }
}

void SIMDDetect::SetDotProductParameterFromEnvironment() {
  KernelState& s = State();
  if (s.parameter_checked || !GlobalParamsReady()) return;
  s.parameter_checked = true;
  if (s.environment_setting.empty()) return;
  if (dotproduct.value() == dotproduct.default_value()) dotproduct.set_value(s.environment_setting);
}

std::string SIMDDetect::ApplyDotProductSetting(const std::string& value) {
  KernelState& s = State();
  const CpuFeatures& f = s.features;
  // Which feature a named choice needs; the portable ones need none.
  bool supported = true;
  if (value == "avx2") {
    supported = f.avx2 && Usable(kIntSimdMatrixAVX2) != nullptr;
  } else if (value == "avx") {
    supported = f.avx && Usable(kIntSimdMatrixSSE) != nullptr;
  } else if (value == "fma") {
    supported = f.fma && f.avx;
  } else if (value == "sse") {
    supported = f.sse4_1 && Usable(kIntSimdMatrixSSE) != nullptr;
  } else if (value != "auto" && value != "generic" && value != "native" &&
             value != "std::inner_product") {
    tprintf("Warning, ignoring unsupported config variable value: dotproduct=%s\n", value.c_str());
    tprintf(
        "Supported values for dotproduct: auto generic native avx2 avx fma sse "
        "std::inner_product.\n");
    s.setting = "auto";
    return s.setting;
  }
  if (!supported) {
    tprintf("Warning, this processor does not support dotproduct=%s; using the detected kernels\n",
            value.c_str());
    SelectDefaults();
    s.setting = "auto";
    return s.setting;
  }
  if (value == "generic") {
    SetDotProduct(DotProductGeneric, "generic");
    s.int_kernel = nullptr;
  } else if (value == "native") {
    SetDotProduct(DotProductNative, "native");
  } else if (value == "avx2") {
    SetDotProduct(DotProductAVX, "avx");
    s.int_kernel = &kIntSimdMatrixAVX2;
  } else if (value == "avx") {
    SetDotProduct(DotProductAVX, "avx");
    s.int_kernel = &kIntSimdMatrixSSE;
  } else if (value == "fma") {
    SetDotProduct(DotProductFMA, "fma");
  } else if (value == "sse") {
    SetDotProduct(DotProductSSE, "sse");
    s.int_kernel = &kIntSimdMatrixSSE;
  } else if (value == "std::inner_product") {
    SetDotProduct(DotProductStdInnerProduct, "std::inner_product");
  }
  // The block kernels follow the integer kernel: none or "sse" -> the portable loops (the
  // layers then multiply position by position), "avx2" named -> the AVX2 variants.
  if (value == "generic" || value == "sse" || value == "avx") {
    SelectInt16Product(false, false);
    SelectTableActivation(false);
  } else if (value == "avx2") {
    SelectInt16Product(true, false);
    SelectTableActivation(true);
  }
  // "auto" keeps the current choice; writing back "auto" keeps a second application from
  // silently switching to the generic kernels.
  s.setting = value;
  return s.setting;
}

const std::string& SIMDDetect::DotProductSetting() { return State().setting; }

const char* SIMDDetect::DotProductName() { return State().dot_product_name; }

const IntSimdMatrix* SIMDDetect::IntKernel() {
  // Models ask for the kernel when they load, after static initialisation: the first such
  // query also brings `dotproduct` in line with DOTPRODUCT.
  if (!State().parameter_checked) SetDotProductParameterFromEnvironment();
  return State().int_kernel;
}

void SIMDDetect::SetFeaturesForTesting(const CpuFeatures& features) {
  State().features = features;
  SelectDefaults();
  State().setting = "auto";
}

void SIMDDetect::ResetForTesting() {
  State().features = State().detected;
  SelectDefaults();
  State().setting = "auto";
}

}  // namespace vellacore
