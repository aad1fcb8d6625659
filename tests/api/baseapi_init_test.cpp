// Facade initialisation: language strings and sub-languages, engine-mode resolution, parameter
// order, data-directory resolution, language listing and refused or damaged data. Containers
// are built here in a private temporary folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <vellacore/baseapi.h>

#include "api/apiaccess.h"
#include "ccmain/vellacoreclass.h"
#include "ccutil/serialis.h"
#include "ccutil/unicharset.h"
#include "ccutil/velldatamanager.h"
#include "classify/classify.h"
#include "classify/legacy_test_data.h"
#include "common/test_helpers.h"
#include "dict/dawgwriter.h"
#include "dict/dict.h"
#include "lstm/fullyconnected.h"
#include "lstm/input.h"
#include "lstm/lstm.h"
#include "lstm/lstmrecognizer.h"
#include "lstm/series.h"
#include "lstm/unicharcompress.h"

namespace vellacore {
namespace {

namespace fs = std::filesystem;

// The three special entries every character set starts with, then a, A and b.
const char kUnicharset[] =
    "6\nNULL 0 Common 0\nJoined 7 Common 1\n|Broken|0|1 f Common 2\n"
    "a 3 Latin 4\nA 5 Latin 3\nb 3 Latin 5\n";

// An empty part is found in every text, so table cases with an empty message pass this check
// whatever was printed.
bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Googletest builds a new fixture object for each test, so every test has its own folder and sees
// no containers written by another.
class InitTest : public testing::Test {
 protected:
  void SetUp() override {
    // Stops here if no folder could be made. With an empty root, data_ would become "/velldata/"
    // at the top of the file system.
    ASSERT_FALSE(temp_.path().empty());
    root_ = temp_.path();
    // The trailing slash matters: the tests append file names directly and compare DataDirectory()
    // with this exact text.
    data_ = root_ + "/velldata/";
    fs::create_directories(data_ + "configs");
    // A value inherited from the user's environment could otherwise influence where data is looked
    // for.
    unsetenv("VELLDATA_PREFIX");
  }

  // A container with the given components at path.
  static void WriteContainer(const std::string& path,
                             const std::map<VelldataType, std::string>& components) {
    // Names such as script/Latin need their subfolder created first.
    fs::create_directories(fs::path(path).parent_path());
    VelldataManager mgr;
    for (const auto& [type, text] : components) mgr.OverwriteEntry(type, text.data(), text.size());
    // A fatal assertion leaves only this helper; the calling test carries on after reporting the
    // failure.
    ASSERT_TRUE(mgr.SaveContainer(path));
  }
  // A legacy-model language (character set and templates) with an optional config component.
  void Legacy(const std::string& lang, const std::string& config = "") {
    std::map<VelldataType, std::string> components = LegacyTestComponents(kUnicharset);
    // Without a config text the container has no config component at all, instead of an empty one.
    if (!config.empty()) components[VELLDATA_CONFIG] = config;
    WriteContainer(data_ + lang + ".traineddata", components);
  }
  void WriteFile(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    // The stream is a temporary, so the file is flushed and closed when this statement ends and
    // can be read straight away. Binary mode keeps the line ends as written.
    std::ofstream(path, std::ios::binary) << text;
  }
  static std::vector<std::string> Loaded(const VellBaseAPI& api) {
    std::vector<std::string> langs;
    api.GetLoadedLanguagesAsVector(&langs);
    return langs;
  }
  // Initialize with stderr captured into *messages.
  int Init(VellBaseAPI* api, const char* language, EngineMode mode, std::string* messages,
           const std::vector<const char*>& configs = {}, const std::vector<std::string>& names = {},
           const std::vector<std::string>& values = {}) {
    // The capture starts just before Initialize and ends before the result is returned, so
    // *messages holds the output of this call alone and replaces any earlier text. Entries of
    // names and values belong together by position. The result is 0 on success and -1 on failure.
    testing::internal::CaptureStderr();
    const int result = api->Initialize(data_.c_str(), language, mode, configs.data(),
                                       static_cast<int>(configs.size()), &names, &values, false);
    *messages = testing::internal::GetCapturedStderr();
    return result;
  }
  // Reads the parameter back from the engine, which after a load holds the mode actually chosen
  // and not the one requested. Starting at -1 makes a value that was never written stand out.
  int ResolvedMode(const VellBaseAPI& api) {
    int mode = -1;
    EXPECT_TRUE(api.GetIntParameter("velledit_ocr_engine_mode", &mode));
    return mode;
  }

  TempDir temp_{"vellinit"};
  std::string root_;
  std::string data_;
};

TEST_F(InitTest, LanguageStringsChoosePrimaryAndSubLanguages) {
  Legacy("eng");
  Legacy("deu");
  // The sub-language comes from the config component inside the container, so asking for fra alone
  // brings in deu.
  Legacy("fra", "velledit_load_sublangs deu\n");
  // The name is given without its folder; the matching case expects script/Greek, so it is looked
  // up beside script/Latin.
  Legacy("script/Latin", "velledit_load_sublangs Greek\n");
  Legacy("script/Greek");
  struct Case {
    const char* language;
    std::vector<std::string> loaded;
    const char* message;  // expected in the output, or empty
  };
  // The first language that loads becomes the primary one, so xxx+eng gives eng. A leading ~ keeps
  // out a sub-language that the config asks for. An empty string means eng. Empty parts between
  // plus signs are skipped and a repeated name loads once, so +eng++deu+eng+ gives eng and deu.
  const std::vector<Case> cases = {
      {"eng+deu", {"eng", "deu"}, ""},
      {"fra", {"fra", "deu"}, ""},
      {"fra+~deu", {"fra"}, ""},
      {"xxx+eng", {"eng"}, "Failed loading language 'xxx'\n"},
      {"script/Latin", {"script/Latin", "script/Greek"}, ""},
      {"", {"eng"}, ""},
      {"+eng++deu+eng+", {"eng", "deu"}, ""},
      {"eng+xxx+deu", {"eng", "deu"}, "Failed loading language 'xxx'\n"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.language);
    VellBaseAPI api;
    std::string messages;
    // One language that loads is enough for success, even when another in the string failed and
    // was reported.
    ASSERT_EQ(Init(&api, test.language, OEM_DEFAULT, &messages), 0) << messages;
    EXPECT_EQ(Loaded(api), test.loaded);
    EXPECT_TRUE(Contains(messages, test.message)) << messages;
  }
}

TEST_F(InitTest, NothingLoadedFailsButKeepsTheDataDirectory) {
  VellBaseAPI api;
  std::string messages;
  // Both names are tried and reported before the call gives up, so the messages name the first
  // file as well as the second language.
  EXPECT_EQ(Init(&api, "xxx+yyy", OEM_DEFAULT, &messages), -1);
  EXPECT_TRUE(Contains(messages, "Error opening data file " + data_ + "xxx.traineddata\n"));
  EXPECT_TRUE(Contains(messages, "Failed loading language 'yyy'\n"));
  EXPECT_TRUE(Contains(messages, "Vellacore couldn't load any languages!\n"));
  EXPECT_STREQ(api.DataDirectory(), data_.c_str());
}

// A corrupt file is reported with the part that is wrong, not with the hint for a missing one.
TEST_F(InitTest, CorruptLanguageDataNamesItsBadComponent) {
  // Builds the container by hand: a 4-byte count, 24 offsets of 8 bytes, then the data. Unused
  // slots hold -1. The header takes 4 + 24 x 8 = 196 bytes, which is where the lstm component
  // starts.
  std::vector<int64_t> offsets(24, -1);
  offsets[VELLDATA_LSTM] = 196;
  // This offset lies far past the end of the 200-byte file. Measured up to it, lstm would be
  // 1000000 - 196 = 999804 bytes long while only 4 are there, so lstm is the component the message
  // has to name.
  offsets[VELLDATA_LSTM_PUNC_DAWG] = 1000000;
  std::string bytes(4, '\0');
  // Only the lowest byte of the count is set, and the offsets are copied in the machine's own byte
  // order, so the file suits a little-endian host.
  bytes[0] = 24;
  bytes.append(reinterpret_cast<const char*>(offsets.data()), offsets.size() * sizeof(int64_t));
  bytes += "lstm";
  std::ofstream(data_ + "bad.traineddata", std::ios::binary) << bytes;
  VellBaseAPI api;
  std::string messages;
  EXPECT_EQ(Init(&api, "bad", OEM_DEFAULT, &messages), -1);
  EXPECT_TRUE(Contains(
      messages, "Error, language data " + data_ + "bad.traineddata is corrupt: its lstm component"))
      << messages;
  EXPECT_FALSE(Contains(messages, "VELLDATA_PREFIX")) << messages;
}

TEST_F(InitTest, LanguageNamesCannotLeaveTheDataDirectory) {
  // The config asks for the outside language twice, once by a relative and once by an absolute
  // path, so names from language data go through the same check as names from the caller.
  Legacy("eng", "velledit_load_sublangs ../evil+" + root_ + "/evil\n");
  // A complete, loadable container really exists at that place. The failures below therefore come
  // from the names and not from a missing file.
  WriteContainer(root_ + "/evil.traineddata", LegacyTestComponents(kUnicharset));
  // The first name climbs one level out of the data directory. The second enters script and climbs
  // two, ending at the same file. The third is an absolute path.
  for (const std::string& language :
       std::vector<std::string>{"../evil", "script/../../evil", root_ + "/evil"}) {
    SCOPED_TRACE(language);
    VellBaseAPI api;
    std::string messages;
    EXPECT_EQ(Init(&api, language.c_str(), OEM_DEFAULT, &messages), -1);
    EXPECT_TRUE(Contains(messages, "outside the data directory")) << messages;
  }
  VellBaseAPI api;
  std::string messages;
  // A refused sub-language is reported but does not fail the primary language, which loads alone.
  ASSERT_EQ(Init(&api, "eng", OEM_DEFAULT, &messages), 0);
  EXPECT_EQ(Loaded(api), std::vector<std::string>({"eng"}));
  EXPECT_TRUE(Contains(messages, "Refusing language '../evil'")) << messages;
}

TEST_F(InitTest, EngineModeComesFromTheContainerUnlessRequested) {
  Legacy("leg");
  WriteFile(data_ + "configs/neural", "velledit_ocr_engine_mode 1\n");
  // This container holds nothing but a config, so an explicit request for the legacy engine has no
  // components to work with and must fail.
  WriteContainer(data_ + "cfg.traineddata", {{VELLDATA_CONFIG, "velledit_pageseg_mode 4\n"}});
  struct Case {
    const char* language;
    vellacore::EngineMode requested;
    std::vector<const char*> configs;
    int result;
    int mode;             // resolved velledit_ocr_engine_mode when the load succeeds
    const char* message;  // expected in the output, or empty
  };
  // The leg container has legacy components only. The default mode resolves to them, and a request
  // for LSTM falls back to them with a message and still returns 0.
  const std::vector<Case> cases = {
      {"leg", OEM_DEFAULT, {}, 0, OEM_LEGACY_ONLY, ""},
      {"leg", OEM_LEGACY_ONLY, {}, 0, OEM_LEGACY_ONLY, ""},
      {"leg",
       OEM_LSTM_ONLY,
       {},
       0,
       OEM_LEGACY_ONLY,
       "Error: LSTM requested, but not present!! Loading vellacore.\n"},
      // A configuration file asking for the neural engine loses against an explicit mode 0
      // but applies with the default mode (and then falls back, as the data has no model).
      {"leg", OEM_LEGACY_ONLY, {"neural"}, 0, OEM_LEGACY_ONLY, ""},
      {"leg", OEM_DEFAULT, {"neural"}, 0, OEM_LEGACY_ONLY, "LSTM requested, but not present"},
      {"cfg",
       OEM_LEGACY_ONLY,
       {},
       -1,
       0,
       "Error: Vellacore (legacy) engine requested, but components are not present in "},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(testing::Message() << test.language << " mode " << test.requested);
    VellBaseAPI api;
    std::string messages;
    ASSERT_EQ(Init(&api, test.language, test.requested, &messages, test.configs), test.result)
        << messages;
    // The mode means something only after a successful load; the 0 in the failing case is a
    // filler.
    if (test.result == 0) {
      EXPECT_EQ(ResolvedMode(api), test.mode);
    }
    // Searching for an empty message would prove nothing, so the quiet cases instead check that no
    // fallback was announced.
    if (*test.message == '\0') {
      EXPECT_FALSE(Contains(messages, "LSTM requested")) << messages;
    } else {
      EXPECT_TRUE(Contains(messages, test.message)) << messages;
    }
  }
}

// The `lstm` component of a small neural model over the letters x, y and z (character set and
// recoder inline).
std::string NeuralComponent() {
  LineRecogniser recogniser;
  auto unicharset = std::make_unique<UnicharSet>();
  for (const char* text : {"x", "y", "z"}) unicharset->insert_unichar(text);
  // One class more than the character set has entries. Three special entries and three letters
  // make 6, so there are 7 classes, and the last id, 6, becomes the null character below.
  const int classes = unicharset->size() + 1;
  // A fixed seed gives the same weights on every run.
  NetworkRandomizer randomizer(7);
  auto series = std::make_unique<Series>("top");
  // Sizes must agree from layer to layer: the input has depth 4, the LSTM takes 4 and gives 3, and
  // the output layer takes 3 and gives one value per class.
  series->AppendLayer(std::make_unique<Input>("in", TensorShape(1, 1, 0, 4)));
  series->AppendLayer(std::make_unique<LSTM>("lstm", 4, 3, 3, false, NT_LSTM));
  series->AppendLayer(std::make_unique<FullyConnected>("out", 3, classes, NT_SOFTMAX));
  // Comes after the last AppendLayer so that the weights of the whole series are set.
  series->InitializeWeights(0.5f, &randomizer);
  recogniser.SetNetwork(std::move(series), "[1,1,0,4Lfx3O1c]");
  auto recoder = std::make_unique<UnicharCompress>();
  // The recoder reads the character set, so it is built before both are moved into the recogniser.
  // After the move the local pointer is null and could not be dereferenced.
  recoder->MakePassThrough(*unicharset);
  recogniser.SetCharsets(std::move(unicharset), std::move(recoder));
  recogniser.set_null_char(classes - 1);
  std::vector<char> bytes;
  TFile fp;
  // The writer fills this local vector, which must outlive it; the bytes are copied out once
  // Serialize is done.
  fp.OpenWrite(&bytes);
  EXPECT_TRUE(recogniser.Serialize(nullptr, &fp));
  return std::string(bytes.begin(), bytes.end());
}

TEST_F(InitTest, NeuralModelsLoadAndDecideTheEngineMode) {
  const std::string neural = NeuralComponent();
  // Only the neural family, plus a damaged legacy character set that must never be read.
  WriteContainer(data_ + "nn.traineddata",
                 {{VELLDATA_LSTM, neural}, {VELLDATA_UNICHARSET, "garbage"}});
  // This container has both families with different letters: a, A, b for the legacy set and x, y,
  // z for the neural one. The letter at id 3 therefore tells which character set the engine took.
  std::map<VelldataType, std::string> both = LegacyTestComponents(kUnicharset);
  both[VELLDATA_LSTM] = neural;
  WriteContainer(data_ + "both.traineddata", both);
  struct Case {
    const char* language;
    vellacore::EngineMode requested;
    int result;
    int mode;
    const char* first_letter;  // id 3 of the engine's character set
  };
  // With both families the default mode keeps both engines and the legacy set, so id 3 is a.
  // LSTM-only mode takes the neural set, so it is x. The nn container loads as long as its damaged
  // legacy set is not needed.
  const std::vector<Case> cases = {
      {"nn", OEM_DEFAULT, 0, OEM_LSTM_ONLY, "x"},
      {"nn", OEM_LSTM_ONLY, 0, OEM_LSTM_ONLY, "x"},
      {"nn", OEM_LEGACY_ONLY, -1, 0, ""},  // the legacy set is damaged
      {"both", OEM_DEFAULT, 0, OEM_LEGACY_LSTM, "a"},
      {"both", OEM_LSTM_ONLY, 0, OEM_LSTM_ONLY, "x"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(testing::Message() << test.language << " mode " << test.requested);
    VellBaseAPI api;
    std::string messages;
    ASSERT_EQ(Init(&api, test.language, test.requested, &messages), test.result) << messages;
    // A failed load has no recogniser or character set to look at.
    if (test.result != 0) continue;
    EXPECT_EQ(ResolvedMode(api), test.mode);
    ASSERT_NE(ApiAccess::Engine(api)->lstm_recogniser(), nullptr);
    EXPECT_STREQ(ApiAccess::Engine(api)->unicharset().text_of(3), test.first_letter);
    EXPECT_FALSE(Contains(messages, "failed")) << messages;
  }
}

// A stored word graph of the words over a character set holding the given letters.
std::string WordGraph(const std::vector<std::string>& letters,
                      const std::vector<std::string>& words) {
  UnicharSet unicharset;
  // Letters must be inserted in the order the model uses so that the ids agree. Here x, y and z
  // get 3, 4 and 5, as they do in NeuralComponent.
  for (const std::string& letter : letters) unicharset.insert_unichar(letter);
  std::vector<char> bytes;
  EXPECT_TRUE(SerializeWordGraph(words, unicharset, &bytes));
  return std::string(bytes.begin(), bytes.end());
}

TEST_F(InitTest, DictionariesLoadForEachEngineAndTheRightOneServes) {
  const std::string neural = NeuralComponent();
  const std::string neural_words = WordGraph({"x", "y", "z"}, {"xy", "zz"});
  const std::string legacy_words = WordGraph({"a", "A", "b"}, {"ab", "Aa"});
  WriteContainer(data_ + "nd.traineddata",
                 {{VELLDATA_LSTM, neural}, {VELLDATA_LSTM_WORD_DAWG, neural_words}});
  std::map<VelldataType, std::string> bn = LegacyTestComponents(kUnicharset);
  bn[VELLDATA_LSTM] = neural;
  bn[VELLDATA_LSTM_WORD_DAWG] = neural_words;
  // The copy is taken before the legacy words are added, so bn keeps neural words only while bd
  // has both kinds.
  std::map<VelldataType, std::string> bd = bn;
  bd[VELLDATA_WORD_DAWG] = legacy_words;
  WriteContainer(data_ + "bd.traineddata", bd);
  WriteContainer(data_ + "bn.traineddata", bn);
  struct Case {
    const char* language;
    bool use_matrix;
    bool neural_dict;    // the recogniser has a dictionary
    bool serves_neural;  // GetDictionary is the recogniser's
    bool serves_legacy;  // GetDictionary is a legacy one with word graphs
  };
  // The recogniser's own dictionary serves only where there is no legacy one, as in nd. In bd and
  // bn both exist and the legacy one is returned. In nd without the matrix neither exists, so
  // nothing is served.
  const std::vector<Case> cases = {
      {"nd", true, true, true, false},
      {"nd", false, false, false, false},  // without the matrix the recogniser skips them
      {"bd", true, true, false, true},
      // The legacy dictionary always holds the (empty) document dictionary, so it serves.
      {"bn", true, true, false, true},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(testing::Message() << test.language << " matrix " << test.use_matrix);
    VellBaseAPI api;
    std::string messages;
    // The matrix switch is passed as an initialisation variable because the dictionaries are
    // loaded inside Initialize; setting it on the finished engine would come after that decision.
    ASSERT_EQ(Init(&api, test.language, OEM_DEFAULT, &messages, {}, {"lstm_use_matrix"},
                   {test.use_matrix ? "1" : "0"}),
              0)
        << messages;
    Vellacore* engine = ApiAccess::Engine(api);
    ASSERT_NE(engine->lstm_recogniser(), nullptr);
    Dict* neural_dict = engine->lstm_recogniser()->dict();
    EXPECT_EQ(neural_dict != nullptr, test.neural_dict);
    Dict* served = engine->GetDictionary();
    // Two null pointers would compare equal, so the null check is needed to keep "no dictionary at
    // all" from counting as the recogniser's.
    EXPECT_EQ(served != nullptr && served == neural_dict, test.serves_neural);
    EXPECT_EQ(served != nullptr && served != neural_dict && served->NumDawgs() > 0,
              test.serves_legacy);
  }
}

TEST_F(InitTest, ANeuralContainerGoesToTheLineRecogniser) {
  // The lstm component here is not a model: the neural path must read and refuse it, and the
  // legacy character set (present) must not rescue the language in LSTM-only mode.
  WriteContainer(data_ + "nn.traineddata", {{VELLDATA_LSTM, std::string("\x05\x00\x00\x00junk", 8)},
                                            {VELLDATA_UNICHARSET, kUnicharset}});
  VellBaseAPI api;
  std::string messages;
  // The same pair of components, a model and a character set without templates, resolved to
  // LSTM-only under the default mode in the earlier test, so a model that cannot be read leaves
  // nothing to fall back on.
  EXPECT_EQ(Init(&api, "nn", OEM_DEFAULT, &messages), -1);
  EXPECT_TRUE(Contains(messages, "Failed loading language 'nn'\n")) << messages;
}

TEST_F(InitTest, DamagedLegacyComponentsFailTheLanguageNamingTheComponent) {
  const std::map<VelldataType, std::string> good = LegacyTestComponents(kUnicharset);
  // A reference into good, which stays unchanged, so the cases can cut their damaged bytes from
  // it.
  const std::string& inttemp = good.at(VELLDATA_INTTEMP);
  struct Case {
    const char* what;
    VelldataType type;
    std::string bytes;  // empty: the component is left out
    const char* message;
  };
  // Each case spoils or removes one component of an otherwise complete set, and the output must
  // contain that component's name. The letter q, for example, is not in kUnicharset, so a
  // pffmtable entry for it cannot be matched to a character.
  const std::vector<Case> cases = {
      {"inttemp cut short", VELLDATA_INTTEMP, inttemp.substr(0, inttemp.size() / 2), "inttemp"},
      {"inttemp of another version", VELLDATA_INTTEMP,
       std::string("\x06\0\0\0\xf9\xff\xff\xff") + inttemp.substr(8), "inttemp"},
      {"inttemp missing", VELLDATA_INTTEMP, "", "inttemp"},
      {"pffmtable naming an unknown character", VELLDATA_PFFMTABLE, "q 12\n", "pffmtable"},
      {"pffmtable missing", VELLDATA_PFFMTABLE, "", "pffmtable"},
      {"normproto parameter line unreadable", VELLDATA_NORMPROTO, "4\nlinear essential x y\n",
       "normproto"},
      {"normproto missing", VELLDATA_NORMPROTO, "", "normproto"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    // Starts from a fresh copy in every round so that damage from one case does not reach the
    // next. The container file itself is overwritten under the same name.
    std::map<VelldataType, std::string> components = good;
    if (test.bytes.empty()) {
      components.erase(test.type);
    } else {
      components[test.type] = test.bytes;
    }
    WriteContainer(data_ + "bad.traineddata", components);
    VellBaseAPI api;
    std::string messages;
    // The legacy engine is requested explicitly, so the damaged component is needed and the load
    // cannot succeed without it.
    EXPECT_EQ(Init(&api, "bad", OEM_LEGACY_ONLY, &messages), -1);
    EXPECT_TRUE(Contains(messages, test.message)) << messages;
  }
  // A damaged shape table is reported and the classifier works without it.
  std::map<VelldataType, std::string> components = good;
  components[VELLDATA_SHAPETABLE] = std::string("\xff\xff\xff\x7f", 4);
  WriteContainer(data_ + "shapes.traineddata", components);
  VellBaseAPI api;
  std::string messages;
  // Unlike the components above, the shape table is optional: the load returns 0, the problem is
  // only reported and the classifier is left with a null table.
  EXPECT_EQ(Init(&api, "shapes", OEM_LEGACY_ONLY, &messages), 0) << messages;
  EXPECT_TRUE(Contains(messages, "Error loading shape table!\n")) << messages;
  ASSERT_NE(ApiAccess::Engine(api)->classifier(), nullptr);
  EXPECT_EQ(ApiAccess::Engine(api)->classifier()->shape_table(), nullptr);
}

TEST_F(InitTest, DamagedCharacterSetsFailTheLanguageWithAMessage) {
  // The second entry announces 7 characters but lists three. The last one keeps 20 characters: 2
  // for the count line, 16 for the NULL line and then just "Jo" of the Joined line.
  const std::vector<std::string> damaged = {
      "",                                                                 // empty component
      "7\nNULL 0 Common 0\nJoined 7 Common 1\n|Broken|0|1 f Common 2\n",  // entries missing
      "many\n",                                                           // no count
      std::string(kUnicharset).substr(0, 20),  // cut in the middle of a line
  };
  for (const std::string& unicharset : damaged) {
    SCOPED_TRACE(unicharset);
    std::map<VelldataType, std::string> components = {{VELLDATA_INTTEMP, "t"}};
    // The empty entry leaves the character set out of the container instead of storing a component
    // of no bytes.
    if (!unicharset.empty()) components[VELLDATA_UNICHARSET] = unicharset;
    WriteContainer(data_ + "bad.traineddata", components);
    VellBaseAPI api;
    std::string messages;
    EXPECT_EQ(Init(&api, "bad", OEM_LEGACY_ONLY, &messages), -1);
    EXPECT_TRUE(Contains(messages, "Vellacore (legacy) engine requested")) << messages;
  }
}

TEST_F(InitTest, ParametersApplyInOrderAndLanguageDataCannotWriteFiles) {
  const std::string params_file = root_ + "/params.txt";
  const std::string log_file = root_ + "/log.txt";
  // The config component sets two harmless parameters and two that name output files. The first
  // two must take effect and the others must not.
  Legacy("eng",
         "velledit_char_whitelist a\nvelledit_char_blacklist q\n"
         "velledit_write_params_to_file " +
             params_file +
             "\n"
             "debug_file " +
             log_file + "\n");
  WriteFile(data_ + "configs/mine", "velledit_char_whitelist b\n");
  {
    VellBaseAPI api;
    std::string messages;
    ASSERT_EQ(Init(&api, "eng", OEM_DEFAULT, &messages), 0);
    EXPECT_STREQ(api.GetStringParameter("velledit_char_whitelist"), "a");
    EXPECT_STREQ(api.GetStringParameter("velledit_char_blacklist"), "q");
    // The refused parameters keep their empty defaults, neither file appears on disk, and both
    // names turn up in the messages so that the refusal can be noticed.
    EXPECT_STREQ(api.GetStringParameter("velledit_write_params_to_file"), "");
    EXPECT_STREQ(api.GetStringParameter("debug_file"), "");
    EXPECT_FALSE(fs::exists(params_file));
    EXPECT_FALSE(fs::exists(log_file));
    EXPECT_TRUE(Contains(messages, "velledit_write_params_to_file")) << messages;
    EXPECT_TRUE(Contains(messages, "debug_file")) << messages;
  }
  {
    VellBaseAPI api;
    std::string messages;
    // The named file is found in the configs folder and is applied after the language's own
    // config, so b replaces a.
    ASSERT_EQ(Init(&api, "eng", OEM_DEFAULT, &messages, {"mine"}), 0);
    EXPECT_STREQ(api.GetStringParameter("velledit_char_whitelist"), "b");
  }
  {
    // Variables come last; an unknown name is reported and ignored. The caller's own settings
    // may write files.
    VellBaseAPI api;
    std::string messages;
    // The whitelist is now set three times: a by the language data, b by the config file and c by
    // the variables, and the last one wins. The unknown name in the middle must not stop the
    // parameter after it from being applied.
    ASSERT_EQ(
        Init(&api, "eng", OEM_DEFAULT, &messages, {"mine"},
             {"velledit_char_whitelist", "no_such_parameter", "velledit_write_params_to_file"},
             {"c", "1", params_file}),
        0);
    EXPECT_STREQ(api.GetStringParameter("velledit_char_whitelist"), "c");
    EXPECT_TRUE(Contains(messages, "Warning: The parameter 'no_such_parameter' was not found.\n"));
    // The file is read while the facade is still alive, so Initialize itself must have written it.
    // Finding c in it shows that it was written after the variables were applied.
    std::ifstream table(params_file);
    std::string content((std::istreambuf_iterator<char>(table)), {});
    EXPECT_TRUE(Contains(content, "velledit_char_whitelist\tc\t")) << content;
  }
}

TEST_F(InitTest, SameArgumentsKeepTheEngineOtherArgumentsReplaceIt) {
  Legacy("eng");
  Legacy("deu");
  VellBaseAPI api;
  std::string messages;
  ASSERT_EQ(Init(&api, "eng", OEM_DEFAULT, &messages), 0);
  // A value set after initialisation marks this engine: it survives when the engine is kept and is
  // gone when the engine is replaced.
  ASSERT_TRUE(api.SetParameterValue("velledit_char_blacklist", "xyz"));
  Vellacore* first = ApiAccess::Engine(api);
  ASSERT_EQ(Init(&api, "eng", OEM_DEFAULT, &messages), 0);
  EXPECT_EQ(ApiAccess::Engine(api), first);
  EXPECT_STREQ(api.GetStringParameter("velledit_char_blacklist"), "xyz");
  ASSERT_EQ(Init(&api, "deu", OEM_DEFAULT, &messages), 0);
  // Replacement is shown by the lost marker and not by comparing pointers, since a new engine may
  // be given the address of the old one. The pointer in first must not be used from here on.
  EXPECT_STREQ(api.GetStringParameter("velledit_char_blacklist"), "");
  EXPECT_EQ(Loaded(api), std::vector<std::string>({"deu"}));
  EXPECT_STREQ(api.GetInitLanguagesAsString(), "deu");
}

TEST_F(InitTest, ReusedEngineStillTakesTheNewConfigsAndVariables) {
  Legacy("eng");
  Legacy("deu");
  WriteFile(data_ + "configs/black", "velledit_char_blacklist from_config\n");
  VellBaseAPI api;
  std::string messages;
  // Two languages give an engine with one sub-language, so the test can check that later settings
  // reach both.
  ASSERT_EQ(Init(&api, "eng+deu", OEM_DEFAULT, &messages), 0);
  Vellacore* first = ApiAccess::Engine(api);
  ASSERT_EQ(first->num_sub_langs(), 1);
  // The directory, languages and mode are the same as before, so the engine stays, but the config
  // file and variables of this call still have to be applied.
  ASSERT_EQ(Init(&api, "eng+deu", OEM_DEFAULT, &messages, {"black"},
                 {"velledit_char_whitelist", "no_such_parameter"}, {"abc", "1"}),
            0);
  EXPECT_EQ(ApiAccess::Engine(api), first);
  // Each language's engine has parameters of its own, so both are checked: eng as the primary and
  // deu as its sub-language.
  for (Vellacore* engine : {first, first->get_sub_lang(0)}) {
    SCOPED_TRACE(engine->lang());
    EXPECT_EQ(engine->engine_params().velledit_char_blacklist.value(), "from_config");
    EXPECT_EQ(engine->engine_params().velledit_char_whitelist.value(), "abc");
  }
  EXPECT_TRUE(Contains(messages, "Warning: The parameter 'no_such_parameter' was not found.\n"));
}

TEST_F(InitTest, DataDirectoryFromPrefixVariableAndInMemoryData) {
  Legacy("eng");
  {
    // The final slash is cut off, so the facade has to add it for DataDirectory() to equal data_.
    // The last argument lets setenv replace an existing value.
    setenv("VELLDATA_PREFIX", data_.substr(0, data_.size() - 1).c_str(), 1);
    VellBaseAPI api;
    testing::internal::CaptureStderr();
    // With a null directory the environment variable decides where the data is.
    const int result = api.Initialize(nullptr, "eng");
    const std::string messages = testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, 0) << messages;
    EXPECT_STREQ(api.DataDirectory(), data_.c_str());  // a separator is appended
    // Cleared so that the in-memory block below does not see it. The checks above are non-fatal,
    // so this line is reached even when they fail.
    unsetenv("VELLDATA_PREFIX");
  }
  {
    std::ifstream file(data_ + "eng.traineddata", std::ios::binary);
    // Reads the whole container into memory; the next call gets a pointer and a length in place of
    // a directory.
    std::string bytes((std::istreambuf_iterator<char>(file)), {});
    VellBaseAPI api;
    EXPECT_EQ(api.Initialize(bytes.data(), static_cast<int>(bytes.size()), "eng", OEM_LEGACY_ONLY,
                             nullptr, 0, nullptr, nullptr, false, nullptr),
              0);
    EXPECT_EQ(Loaded(api), std::vector<std::string>({"eng"}));
    // With data from memory there is no real folder, and the directory is simply the language name
    // with a slash added.
    EXPECT_STREQ(api.DataDirectory(), "eng/");
  }
}

TEST_F(InitTest, ListAvailableLanguagesWalksFoldersSafely) {
  Legacy("eng");
  // This is a complete container, so its absence from the list shows that the leading dot in the
  // name is what leaves it out.
  Legacy(".hidden");
  Legacy("script/Latin");
  // Here the expected ending is not at the end of the name, and in the next file nothing comes
  // before it. Neither gives a language.
  WriteFile(data_ + "x.traineddata.bak", "x");
  WriteFile(data_ + ".traineddata", "x");
  // A walk that followed this link without remembering visited folders would go round through
  // loop/loop/ and so on.
  fs::create_directory_symlink(data_, data_ + "loop");  // a folder containing itself
  VellBaseAPI api;
  // The old entry shows that the list is emptied first, even when there is no engine and so
  // nothing to list.
  std::vector<std::string> langs = {"stale"};
  api.ListAvailableLanguages(&langs);
  EXPECT_TRUE(langs.empty());  // no engine yet
  std::string messages;
  ASSERT_EQ(Init(&api, "eng", OEM_DEFAULT, &messages), 0);
  api.ListAvailableLanguages(&langs);
  // The loop folder is visited at most once, so its languages appear at most once.
  std::vector<std::string> expected = {"eng", "script/Latin"};
  std::vector<std::string> without_loop;
  for (const std::string& lang : langs) {
    // Searching backwards from position 0 can match only at the start, so this tests for the
    // prefix. Entries reached through the link are allowed but not required, and are set aside
    // before the comparison.
    if (lang.rfind("loop/", 0) != 0) without_loop.push_back(lang);
  }
  // The comparison also fixes the order, with eng before script/Latin.
  EXPECT_EQ(without_loop, expected);
  // Two languages found directly and at most the same two through the link make 4.
  EXPECT_LE(langs.size(), 4u);
}

}  // namespace
}  // namespace vellacore
