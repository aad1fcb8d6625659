// Fuzz target: the `lstm` component as stored with its character set and recoder inline
// (network graph and weights, header, recoder), then, when it loads, one small line recognised.
#include <allheaders.h>

#include <cstdint>

#include "ccutil/serialis.h"
#include "fuzz_support.h"
#include "lstm/lstmrecognizer.h"
#include "lstm/networkio.h"

using namespace vellacore;

namespace {

Pix* SmallLine() {
  static Pix* line = fuzz::StripedLine(48, 20, 5);
  return line;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::QuietDiagnostics();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TFile fp;
  fp.OpenBuffer(reinterpret_cast<const char*>(data), size);
  LineRecogniser recogniser;
  if (!recogniser.DeSerialize(nullptr, &fp)) return 0;
  float scale = 0.0f;
  NetworkIO inputs, outputs;
  if (recogniser.RunNetworkOnImage(SmallLine(), 0.0f, false, false, false, &scale, &inputs,
                                   &outputs)) {
    fuzz::Check(outputs.NumFeatures() == recogniser.network()->NumOutputs(),
                "outputs match the network's output count");
  }
  return 0;
}
