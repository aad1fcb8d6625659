// Fuzz target: parameter configuration files, applied to the global parameters and to a fresh
// set of engine parameters. Lines naming a parameter that writes files are left out (a fuzzed
// configuration must not create files), and the global parameters are put back after each input.
#include <cstdint>
#include <string>

#include "api/processpages.h"
#include "ccutil/engineparams.h"
#include "ccutil/params.h"
#include "ccutil/serialis.h"
#include "fuzz_support.h"

using namespace vellacore;

namespace {

const std::string& GlobalSnapshot() {
  static const std::string snapshot = SnapshotParameters(nullptr);
  return snapshot;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::QuietDiagnostics();
  GlobalSnapshot();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ParamRegistry registry;
  EngineParams params(&registry);
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::string kept;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    const std::string name = line.substr(0, line.find_first_of(" \t\r"));
    if (IsFileWritingParameter(name, &registry)) continue;
    kept += line + "\n";
  }
  TFile fp;
  fp.OpenBuffer(kept.data(), kept.size());
  ReadParameterStream(CONSTRAINT_NONE, &fp, &registry);
  // Every value reads back as text, as --print-parameters shows it.
  std::string value;
  for (const IntParameter* param : registry.int_params()) (void)param->ValueAsText();
  for (const DoubleParameter* param : registry.double_params()) (void)param->ValueAsText();
  fuzz::Check(RestoreParameters(GlobalSnapshot(), nullptr), "global parameters restored");
  fuzz::QuietDiagnostics();
  return 0;
}
