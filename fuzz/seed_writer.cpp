// Writes the seed corpus of every fuzz target into seeds/<target>/: small valid inputs built
// from code (a tiny network of the real model's layout, its character set, recoder and word
// graphs, a container holding them) and hand-written texts and images. Run it from the fuzz
// build after changing a stored form: seed_writer FUZZ_SOURCE_DIR.
#include <allheaders.h>
#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include <vellacore/baseapi.h>

#include "ccstruct/boxread.h"
#include "ccstruct/imagedata.h"
#include "ccutil/serialis.h"
#include "ccutil/unicharset.h"
#include "ccutil/velldatamanager.h"
#include "classify/intproto.h"
#include "classify/shapetable.h"
#include "dict/dawgwriter.h"
#include "lstm/lstmrecognizer.h"
#include "lstm/network.h"
#include "lstm/networkbuilder.h"
#include "lstm/unicharcompress.h"

using namespace vellacore;

namespace {

std::string root;

void Put(const std::string& target, const std::string& name, const std::string& bytes) {
  const std::string dir = root + "/seeds/" + target;
  mkdir((root + "/seeds").c_str(), 0755);
  mkdir(dir.c_str(), 0755);
  FILE* fp = fopen((dir + "/" + name).c_str(), "wb");
  if (fp == nullptr || fwrite(bytes.data(), 1, bytes.size(), fp) != bytes.size()) {
    fprintf(stderr, "cannot write %s/%s\n", dir.c_str(), name.c_str());
    exit(1);
  }
  fclose(fp);
}

void Put(const std::string& target, const std::string& name, const std::vector<char>& bytes) {
  Put(target, name, std::string(bytes.begin(), bytes.end()));
}

std::unique_ptr<UnicharSet> Charset() {
  auto set = std::make_unique<UnicharSet>();
  for (const char* text : {"a", "b", "c", "1", ".", "é"}) set->insert_unichar(text);
  return set;
}

// A recogniser of the real model's layout in miniature, int8 like the shipped model.
std::unique_ptr<LineRecogniser> Recogniser(const std::string& layout) {
  std::unique_ptr<UnicharSet> set = Charset();
  const int classes = set->size() + 1;
  const std::string description = "[" + layout + "O1c" + std::to_string(classes) + "]";
  std::string error;
  std::unique_ptr<Network> network = BuildNetwork(description, &error);
  if (network == nullptr) {
    fprintf(stderr, "%s: %s\n", description.c_str(), error.c_str());
    exit(1);
  }
  NetworkRandomizer randomizer(7);
  network->InitializeWeights(0.5f, &randomizer);
  network->ChangeTrainingState(TRAINING_OFF);
  network->QuantizeToInt8();
  auto recogniser = std::make_unique<LineRecogniser>();
  recogniser->SetNetwork(std::move(network), description);
  auto recoder = std::make_unique<UnicharCompress>();
  recoder->MakePassThrough(*set);
  recogniser->SetCharsets(std::move(set), std::move(recoder));
  recogniser->set_training_flags(INT8_MODEL | RECODED_OUTPUTS);
  recogniser->set_null_char(classes - 1);
  return recogniser;
}

template <class Writer>
std::vector<char> Stream(const Writer& write) {
  std::vector<char> bytes;
  TFile fp;
  fp.OpenWrite(&bytes);
  if (!write(&fp)) {
    fprintf(stderr, "a seed could not be written\n");
    exit(1);
  }
  return bytes;
}

std::string ImageBytes(Pix* pix, int format) {
  l_uint8* data = nullptr;
  size_t size = 0;
  if (pixWriteMem(&data, &size, pix, format) != 0) exit(1);
  std::string bytes(reinterpret_cast<char*>(data), size);
  lept_free(data);
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: seed_writer FUZZ_SOURCE_DIR\n");
    return 2;
  }
  root = argv[1];
  const std::string two_d = "1,36,0,1Ct3,3,4Mp3,3Ct3,3,4Mp2,1S6,1Lbx4";
  const std::string one_d = "1,1,0,12Lfx4";

  // Character set, recoder, network.
  std::unique_ptr<LineRecogniser> model = Recogniser(two_d);
  Put("unicharset_fuzzer", "small",
      Stream([&](TFile* fp) { return model->unicharset().save_to_stream(fp); }));
  Put("recoder_fuzzer", "passthrough",
      Stream([&](TFile* fp) { return model->recoder().Serialize(fp); }));
  std::vector<RecodedCharID> codes(4);
  for (int i = 0; i < 4; ++i) codes[i].Set(0, i);
  codes[3].Set(1, 2);  // two characters sharing a first code
  codes[2].Set(1, 1);
  UnicharCompress shared;
  shared.SetupDirect(codes);
  Put("recoder_fuzzer", "shared-prefix", Stream([&](TFile* fp) { return shared.Serialize(fp); }));
  Put("network_fuzzer", "two-d", Stream([&](TFile* fp) { return model->Serialize(nullptr, fp); }));
  Put("network_fuzzer", "one-d",
      Stream([&](TFile* fp) { return Recogniser(one_d)->Serialize(nullptr, fp); }));

  // Word graphs.
  std::vector<char> words;
  std::vector<char> numbers;
  if (!SerializeWordGraph({"abc", "cab", "a.b", "é1"}, model->unicharset(), &words) ||
      !SerializeWordGraph({" ", " . ", "1 "}, model->unicharset(), &numbers)) {
    return 1;
  }
  Put("dawg_fuzzer", "words", words);
  Put("dawg_fuzzer", "numbers", numbers);

  // Containers: everything inline in `lstm`, and the character set and recoder as components.
  for (bool inline_charsets : {true, false}) {
    VelldataManager mgr;
    const std::string config = "lstm_choice_mode 0\n";
    mgr.OverwriteEntry(VELLDATA_CONFIG, config.data(), config.size());
    if (!inline_charsets) {
      mgr.OverwriteEntry(VELLDATA_LSTM_UNICHARSET,
                         Stream([&](TFile* fp) { return model->unicharset().save_to_stream(fp); }));
      mgr.OverwriteEntry(VELLDATA_LSTM_RECODER,
                         Stream([&](TFile* fp) { return model->recoder().Serialize(fp); }));
    }
    mgr.OverwriteEntry(VELLDATA_LSTM,
                       Stream([&](TFile* fp) { return model->Serialize(&mgr, fp); }));
    mgr.OverwriteEntry(VELLDATA_LSTM_WORD_DAWG, words);
    mgr.OverwriteEntry(VELLDATA_LSTM_NUMBER_DAWG, numbers);
    mgr.SetVersionText("seed");
    std::vector<char> bytes;
    mgr.WriteContainer(&bytes);
    Put("velldata_fuzzer", inline_charsets ? "inline" : "components", bytes);
  }

  // Texts.
  Put("userwords_fuzzer", "words", std::string("\x00", 1) + "abc\ncab\n\né1\nxyz\n");
  Put("userwords_fuzzer", "patterns", std::string("\x01", 1) + "\\d\\d.\\a\\a\n\\c\\*\n");
  Put("params_fuzzer", "config",
      "# a comment\ntextord_min_xheight 12\nlstm_choice_mode 2\ninvert_threshold 0.5\n"
      "page_separator \\f\nvelledit_create_hocr 1\n");
  Put("zonefile_fuzzer", "zones", "10 10 100 50 Text\n0 200 640 100 Image\n");
  Put("imagelist_fuzzer", "list", "a.png\nb.tif\r\na.png\n");
  Put("renderers_fuzzer", "page",
      "in<put>&\"name'.png\nHello <&> world\n\"quoted\" 'single' é ß “q” 5€\n"
      "\x01\x7f\xff\xc3 \xed\xa0\x80 אב abc\n");

  // Images: one page in each format the library reads, and a two-page TIFF.
  Pix* grey = pixCreate(60, 24, 8);
  pixSetAllArbitrary(grey, 255);
  for (int x = 6; x < 54; x += 7) {
    for (int y = 5; y < 19; ++y) pixSetPixel(grey, x, y, 0);
  }
  Pix* binary = pixConvertTo1(grey, 128);
  Pix* colour = pixConvertTo32(grey);
  Put("image_fuzzer", "page.png", ImageBytes(grey, IFF_PNG));
  Put("image_fuzzer", "page.jpg", ImageBytes(colour, IFF_JFIF_JPEG));
  Put("image_fuzzer", "page.tif", ImageBytes(binary, IFF_TIFF_G4));
  Put("image_fuzzer", "page.bmp", ImageBytes(binary, IFF_BMP));
  Put("image_fuzzer", "page.pnm", ImageBytes(grey, IFF_PNM));
  Put("image_fuzzer", "page.gif", ImageBytes(grey, IFF_GIF));
  Put("image_fuzzer", "page.webp", ImageBytes(colour, IFF_WEBP));
  Pixa* pages = pixaCreate(2);
  pixaAddPix(pages, binary, L_COPY);
  pixaAddPix(pages, binary, L_COPY);
  l_uint8* tiff = nullptr;
  size_t tiff_size = 0;
  if (pixaWriteMemMultipageTiff(&tiff, &tiff_size, pages) == 0) {
    Put("image_fuzzer", "two-pages.tif", std::string(reinterpret_cast<char*>(tiff), tiff_size));
    lept_free(tiff);
  }
  pixaDestroy(&pages);

  // The whole program: mode byte, width byte, pixels (a crop of the sample line).
  Pix* sample = pixRead((root + "/../testdata/sample.png").c_str());
  if (sample == nullptr) return 1;
  Pix* small = pixScaleToSize(sample, 240, 32);
  Pix* small8 = pixConvertTo8(small, false);
  for (int mode = 0; mode < 8; mode += 3) {
    std::string bytes;
    bytes.push_back(static_cast<char>(mode));
    bytes.push_back(static_cast<char>(240 - 8));
    for (int y = 0; y < 32; ++y) {
      for (int x = 0; x < 240; ++x) {
        l_uint32 value = 0;
        pixGetPixel(small8, x, y, &value);
        bytes.push_back(static_cast<char>(value));
      }
    }
    Put("vellacore_fuzzer", "sample-" + std::to_string(mode), bytes);
  }
  pixDestroy(&small8);

  // Box files of the box target's page (the sample scaled to 300 x 40), as the box renderers
  // write them for it, and a hand-written one with a byte order mark, blanks and line ends.
  Pix* page = pixScaleToSize(sample, 300, 40);
  VellBaseAPI api;
  if (page == nullptr ||
      api.Initialize((root + "/../velldata").c_str(), "eng", OEM_LSTM_ONLY) != 0) {
    return 1;
  }
  api.SetSegmentationMode(PSM_BLOCK);
  api.SetImage(page);
  char* boxes = api.GetBoxText(0);
  char* word_strings = api.GetWordStrBoxText(0);
  if (boxes == nullptr || word_strings == nullptr) return 1;
  Put("boxfile_fuzzer", "characters", boxes);
  Put("boxfile_fuzzer", "word-strings", word_strings);
  delete[] boxes;
  delete[] word_strings;
  Put("boxfile_fuzzer", "mixed",
      "\xEF\xBB\xBF"
      "T 12 9 21 30 0\r\n  8 9 12 30 0\n\t 21 9 22 30 0\n"
      "WordStr 4 6 120 32 0 #The qu\xC3\xA9"
      "ck\r\nh 22 9 31 30 1\n\xC3\x28 1 2 3 4 0\ne 40 9 30 30 0\n");
  // Texts at the longest accepted length and one byte over, in both forms (lines beyond the
  // line-by-line reader's buffer too).
  const std::string longest(kBoxTextMaxBytes, 'x');
  Put("boxfile_fuzzer", "long-lines",
      longest + " 12 9 21 30 0\n" + longest + "y 12 9 21 30 0\nWordStr 4 6 120 32 0 #" + longest +
          "\nWordStr 4 6 120 32 0 #" + longest + "y\nT 12 9 21 30\n");
  pixDestroy(&page);
  pixDestroy(&small);
  pixDestroy(&sample);

  // Line-training documents: two lines with boxes, one of them vertical; and a line image
  // alone (read as a .png document).
  LineImageDocument document;
  document.set_name("seed.lstmf");
  for (int line = 0; line < 2; ++line) {
    auto page_line = std::make_unique<LineImagePage>(line == 1, line == 0 ? grey : binary);
    page_line->AddBox(TBOX(4, 4, 30, 20), "ab");
    page_line->AddBox(TBOX(30, 4, 56, 20), line == 0 ? " " : "\xC3\xA9");
    if (line == 1) page_line->language = "eng";
    document.AddPage(std::move(page_line));
  }
  std::vector<char> lstmf;
  if (!document.Serialize(&lstmf)) return 1;
  Put("lstmf_fuzzer", "two-lines", lstmf);
  Put("lstmf_fuzzer", "png-line", ImageBytes(grey, IFF_PNG));
  pixDestroy(&colour);
  pixDestroy(&binary);
  pixDestroy(&grey);

  // Legacy classifier components for the English character set, each after the byte that picks
  // its kind (0 inttemp, 1 pffmtable, 2 normproto, 3 shapetable): the real feature counts and
  // norm prototypes, and small templates (three classes: the reader and writer are exercised,
  // the load refuses the count) and a small shape table (the real ones are megabytes).
  VelldataManager english;
  if (!english.LoadFile(root + "/../velldata/eng.traineddata")) return 1;
  UnicharSet english_charset;
  TFile charset_stream;
  if (!english.GetComponent(VELLDATA_UNICHARSET, &charset_stream) ||
      !english_charset.load_from_stream(&charset_stream)) {
    return 1;
  }
  const auto picked = [](char kind, const std::vector<char>& bytes) {
    std::string seed(1, kind);
    seed.append(bytes.begin(), bytes.end());
    return seed;
  };
  IntTemplates templates;
  for (int id = 0; id < 3; ++id) templates.AddClass();
  FontInfoTable fonts;
  const std::vector<char> inttemp = Stream([&](TFile* fp) {
    return WriteIntTemplates(fp, templates, 3, fonts, FontSetTable());
  });
  Put("legacy_fuzzer", "inttemp-three-classes", picked(0, inttemp));
  for (const auto& [kind, type, name] :
       {std::tuple<char, VelldataType, const char*>{1, VELLDATA_PFFMTABLE, "pffmtable"},
        std::tuple<char, VelldataType, const char*>{2, VELLDATA_NORMPROTO, "normproto"}}) {
    TFile component;
    if (!english.GetComponent(type, &component)) return 1;
    std::vector<char> bytes(component.size());
    if (!bytes.empty() &&
        component.ReadItems(bytes.data(), 1, static_cast<int>(bytes.size())) !=
            static_cast<int>(bytes.size())) {
      return 1;
    }
    Put("legacy_fuzzer", name, picked(kind, bytes));
  }
  ShapeTable shapes;
  for (int id = 3; id < 12 && id < english_charset.size(); ++id) shapes.AddShape(id, id % 3);
  Put("legacy_fuzzer", "shapetable-small",
      picked(3, Stream([&](TFile* fp) { return shapes.Serialize(fp); })));
  return 0;
}
