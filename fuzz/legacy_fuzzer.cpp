// Fuzz target: the legacy classifier's components. The first byte picks one of inttemp,
// pffmtable, normproto and shapetable; the other bytes replace that component of the English
// data, and the classifier loads the whole set, cross-table checks included. Templates and
// shape tables that read must also come back the same through their writers.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "ccutil/engineparams.h"
#include "ccutil/params.h"
#include "ccutil/serialis.h"
#include "ccutil/unicharset.h"
#include "ccutil/velldatamanager.h"
#include "classify/classify.h"
#include "classify/intproto.h"
#include "classify/shapetable.h"
#include "fuzz_support.h"

using namespace vellacore;

namespace {

// The order gives the first input byte its meaning, taken modulo 4: 0 picks inttemp, and 6 picks
// normproto because 6 % 4 is 2. Reordering changes what stored seeds select, and a further entry
// needs the modulus raised with it.
const VelldataType kComponents[] = {VELLDATA_INTTEMP, VELLDATA_PFFMTABLE, VELLDATA_NORMPROTO,
                                    VELLDATA_SHAPETABLE};

// The English container's bytes, read once.
const std::vector<char>& EnglishContainer() {
  // A static initialiser runs once, so the file is touched on the first call and later inputs
  // share these bytes. Data that cannot load or has no legacy model aborts, since no input could
  // then be tested.
  static const std::vector<char> bytes = [] {
    VelldataManager manager;
    if (!manager.LoadFile(VELLACORE_FUZZ_DATA_DIR "/eng.traineddata") ||
        !manager.HasLegacyModel()) {
      abort();
    }
    std::vector<char> data;
    manager.WriteContainer(&data);
    return data;
  }();
  return bytes;
}

// Compares the first writing with the second, not with the input, so input bytes may differ from
// the form the writer produces. Both writes get the same charset_size, which keeps them
// comparable.
void CheckTemplatesRoundTrip(const char* data, size_t size, int charset_size) {
  TFile input;
  input.OpenBuffer(data, size);
  IntTemplates templates;
  FontInfoTable fonts;
  FontSetTable font_sets;
  // Refused bytes are an ordinary outcome; the checks below bind only what the reader accepted.
  if (!ReadIntTemplates(&input, &templates, &fonts, &font_sets)) return;
  std::vector<char> written;
  TFile output;
  output.OpenWrite(&written);
  fuzz::Check(WriteIntTemplates(&output, templates, charset_size, fonts, font_sets),
              "templates that read can be written");
  TFile again;
  again.OpenBuffer(written);
  IntTemplates reread;
  FontInfoTable reread_fonts;
  FontSetTable reread_sets;
  fuzz::Check(ReadIntTemplates(&again, &reread, &reread_fonts, &reread_sets),
              "written templates read back");
  std::vector<char> rewritten;
  TFile output2;
  output2.OpenWrite(&rewritten);
  WriteIntTemplates(&output2, reread, charset_size, reread_fonts, reread_sets);
  fuzz::Check(rewritten == written, "templates write the same twice");
}

void CheckShapesRoundTrip(const char* data, size_t size) {
  TFile input;
  input.OpenBuffer(data, size);
  ShapeTable shapes;
  if (!shapes.DeSerialize(&input)) return;
  std::vector<char> written;
  TFile output;
  output.OpenWrite(&written);
  fuzz::Check(shapes.Serialize(&output), "a shape table that reads can be written");
  TFile again;
  again.OpenBuffer(written);
  ShapeTable reread;
  fuzz::Check(reread.DeSerialize(&again), "a written shape table reads back");
  // Compares the number of shapes only, not their contents.
  fuzz::Check(reread.NumShapes() == shapes.NumShapes(), "the shapes survive a round trip");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::QuietDiagnostics();
  // Fills the static now, so unusable data stops the run before the first input.
  EnglishContainer();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const VelldataType type = kComponents[data[0] % 4];
  // Points into the input just past the selector byte. A one-byte input gives length 0, so an
  // empty component is tried too.
  const char* component = reinterpret_cast<const char*>(data + 1);
  const size_t length = size - 1;

  const std::vector<char>& english = EnglishContainer();
  VelldataManager manager;
  // A fresh manager for each input keeps one replacement from reaching the next.
  if (!manager.LoadBuffer("eng", english.data(), english.size())) abort();
  manager.OverwriteEntry(type, component, length);

  UnicharSet charset;
  TFile charset_stream;
  // The character set is not among the replaceable components, so a failure here is not the
  // input's doing and aborts.
  if (!manager.GetComponent(VELLDATA_UNICHARSET, &charset_stream) ||
      !charset.load_from_stream(&charset_stream)) {
    abort();
  }
  // These run on the raw component before the classifier loads, so reader and writer are exercised
  // even when the load refuses the set.
  if (type == VELLDATA_INTTEMP) CheckTemplatesRoundTrip(component, length, charset.size());
  if (type == VELLDATA_SHAPETABLE) CheckShapesRoundTrip(component, length);

  ParamRegistry registry;
  EngineParams params(&registry);
  Classify classify(&charset, &params);
  // The result is ignored because refusal is acceptable.
  classify.Load(&manager);
  return 0;
}
