// Support for the renderer tests: renderers fed with pages built in memory, a scratch folder,
// file reading and running the document checkers (skipped when a checker is missing).
#pragma once

#include <gtest/gtest.h>
#include <leptonica/allheaders.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <utility>

#include "api/renderers.h"
#include "ccmain/iterator_fixture.h"
#include "ccmain/iteratoraccess.h"
#include "common/test_helpers.h"

namespace vellacore {
namespace render_support {

using testing_page::TestPage;

class ScratchDir : public TempDir {
 public:
  ScratchDir() : TempDir("vellacore_render") {}
  std::string Path(const std::string& name) const { return File(name); }
};

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes text to a file, failing the test when it cannot be opened.
inline void WriteText(const std::string& path, const std::string& text) {
  FILE* file = fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  fwrite(text.data(), 1, text.size(), file);
  fclose(file);
}

inline bool HaveTool(const char* tool) {
  const std::string command = std::string("command -v ") + tool + " > /dev/null 2>&1";
  return system(command.c_str()) == 0;
}

// Runs a command; returns its exit status and puts its standard output and error in *output.
inline int RunCommand(const std::string& command, std::string* output) {
  std::string full = command + " 2>&1";
  FILE* pipe = popen(full.c_str(), "r");
  if (pipe == nullptr) return -1;
  char buffer[4096];
  output->clear();
  size_t n;
  while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) output->append(buffer, n);
  const int status = pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline std::string SchemaDir() {
  const std::string beside = std::string(VELLACORE_TEST_SOURCE_DIR) + "/../shared/schemas";
  if (access((beside + "/alto-3-0.xsd").c_str(), R_OK) == 0) return beside;
  if (access("/work/shared/schemas/alto-3-0.xsd", R_OK) == 0) return "/work/shared/schemas";
  return "";
}

// A page source: the text of page `index` (new[]) or null for a failing page.
using PageSource = std::function<char*(int index)>;

template <class Renderer>
class Fed : public Renderer {
 public:
  template <class... Args>
  explicit Fed(PageSource source, Args&&... args)
      : Renderer(std::forward<Args>(args)...), source_(std::move(source)) {}

 protected:
  char* PageText(VellBaseAPI*) override { return source_(this->GetPageIndex()); }

 private:
  PageSource source_;
};

// The XML renderers also take the input name for their document head from the facade.
template <class Renderer>
class FedXml : public Fed<Renderer> {
 public:
  template <class... Args>
  FedXml(PageSource source, std::string input_name, Args&&... args)
      : Fed<Renderer>(std::move(source), std::forward<Args>(args)...),
        name_(std::move(input_name)) {}

 protected:
  std::string InputName(VellBaseAPI*) override { return name_; }

 private:
  std::string name_;
};

inline char* Copy(const std::string& text) { return CopyToNewArray(text); }

// Two short pages of text: "Hello <&> world" and a second block on page two.
inline void BuildPage(TestPage* page, int index) {
  page->AddBlock();
  if (index == 0) {
    page->AddLine({"Hello", "<&>", "world"}, 20, 0, -1.0f);
    page->AddLine({"second", "line"}, 60, 0, -2.0f);
  } else {
    page->AddLine({"Page", "two"}, 20, 0, -1.0f);
    page->AddBlock();
    page->AddLine({"é", "ß", "“q”", "5€"}, 100, 0, -3.0f);
  }
  page->Finish();
}

}  // namespace render_support
}  // namespace vellacore
