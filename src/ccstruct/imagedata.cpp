// imagedata.cpp: the line-training document (see imagedata.h).
#include "ccstruct/imagedata.h"

#include <allheaders.h>

#include <cstring>
#include <fstream>
#include <utility>

#include "ccutil/fileio.h"
#include "ccutil/serialis.h"
#include "ccutil/tprintf.h"

namespace vellacore {

namespace {

// The length test comes first because the size subtraction would wrap for a text shorter than the
// suffix. The match is case-sensitive, so "a.PNG" does not end with ".png".
bool EndsWith(const std::string& text, const char* suffix) {
  const size_t length = strlen(suffix);
  return text.size() >= length && text.compare(text.size() - length, length, suffix) == 0;
}

// FNV-1a over the bytes: fixed and the same on every platform.
uint64_t NameHash(const std::string& name) {
  uint64_t hash = 14695981039346656037ull;
  // Reading each char as unsigned keeps bytes above 127 from being sign-extended, which would
  // change the hash where char is signed.
  for (unsigned char c : name) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  return hash;
}

}  // namespace

LineImagePage::LineImagePage(bool vertical_text, Pix* pix) : vertical(vertical_text) {
  SetPix(pix);
}

bool LineImagePage::SetPix(Pix* pix) {
  // Cleared before any early return, so a failed call leaves the page without an image, not with
  // the previous one.
  image_bytes.clear();
  if (pix == nullptr) return false;
  l_uint8* data = nullptr;
  size_t size = 0;
  if (pixWriteMem(&data, &size, pix, IFF_PNG) != 0 || data == nullptr) {
    if (data != nullptr) lept_free(data);
    return false;
  }
  image_bytes.assign(reinterpret_cast<char*>(data), reinterpret_cast<char*>(data) + size);
  lept_free(data);
  return true;
}

Pix* LineImagePage::GetPix() const {
  if (image_bytes.empty()) return nullptr;
  return pixReadMem(reinterpret_cast<const l_uint8*>(image_bytes.data()), image_bytes.size());
}

// Entry i of boxes belongs to entry i of box_texts, so both grow together. Texts are joined
// without a separator: "a" then "b" gives "ab", and a space must arrive as a text of its own.
void LineImagePage::AddBox(const TBOX& box, const std::string& text) {
  boxes.push_back(box);
  box_texts.push_back(text);
  transcription += text;
}

bool LineImagePage::Serialize(TFile* stream) const {
  return stream->Serialize(image_file_name) && stream->Serialize(&page_number) &&
         stream->Serialize(image_bytes) && stream->Serialize(language) &&
         stream->Serialize(transcription) && stream->Serialize(boxes) &&
         stream->Serialize(box_texts) && stream->Serialize(&vertical);
}

// The order must mirror Serialize field by field. A failure part way leaves the earlier fields
// filled, so the caller has to discard the page.
bool LineImagePage::DeSerialize(TFile* stream) {
  return stream->DeSerialize(&image_file_name) && stream->DeSerialize(&page_number) &&
         stream->DeSerialize(&image_bytes) && stream->DeSerialize(&language) &&
         stream->DeSerialize(&transcription) && stream->DeSerialize(&boxes) &&
         stream->DeSerialize(&box_texts) && stream->DeSerialize(&vertical);
}

void LineImageDocument::AddPage(std::unique_ptr<LineImagePage> page) {
  // Only this append takes the mutex. Loading, saving and shuffling use pages_ without it and must
  // not overlap with a call here.
  std::lock_guard<std::mutex> lock(pages_mutex_);
  pages_.push_back(std::move(page));
}

bool LineImageDocument::Serialize(std::vector<char>* bytes) const {
  TFile stream;
  stream.OpenWrite(bytes);
  const uint32_t count = static_cast<uint32_t>(pages_.size());
  if (!stream.Serialize(&count)) return false;
  for (const auto& page : pages_) {
    // A null page still writes its flag, which keeps the number of slots equal to the count
    // written above.
    const bool present = page != nullptr;
    if (!stream.Serialize(&present)) return false;
    if (present && !page->Serialize(&stream)) return false;
  }
  return true;
}

bool LineImageDocument::DeSerialize(const std::vector<char>& bytes) {
  pages_.clear();
  TFile stream;
  if (!stream.OpenBuffer(bytes)) return false;
  // A count of zero is refused too, so a document without pages can be written but not read back.
  uint32_t count = 0;
  // Every page takes at least its flag byte, so a count beyond the data cannot be genuine.
  if (!stream.DeSerialize(&count) || count == 0 || count > stream.BytesLeft()) {
    tprintf("Deserialize header failed: %s\n", name_.c_str());
    return false;
  }
  // Pages collect in a local vector and reach pages_ only after the last one has been read.
  std::vector<std::unique_ptr<LineImagePage>> pages;
  for (uint32_t i = 0; i < count; ++i) {
    bool present = false;
    if (!stream.DeSerialize(&present)) {
      tprintf("Deserialize failed: %s read %d/%d lines\n", name_.c_str(), static_cast<int>(i),
              static_cast<int>(count));
      return false;
    }
    if (!present) continue;
    auto page = std::make_unique<LineImagePage>();
    if (!page->DeSerialize(&stream)) {
      tprintf("Deserialize failed: %s read %d/%d lines\n", name_.c_str(), static_cast<int>(i),
              static_cast<int>(count));
      return false;
    }
    // The number given is the slot index, counting empty slots: with slot 1 of three empty, the
    // unnamed pages get 0 and 2.
    if (page->image_file_name.empty()) {
      page->image_file_name = name_;
      page->page_number = static_cast<int32_t>(i);
    }
    pages.push_back(std::move(page));
  }
  pages_ = std::move(pages);
  if (count > 1) {
    tprintf("Loaded %zu/%d lines (%d-%zu) of document %s\n", pages_.size(), static_cast<int>(count),
            1, pages_.size(), name_.c_str());
  }
  return true;
}

bool LineImageDocument::LoadPngPage(const std::string& name) {
  Pix* pix = pixRead(name.c_str());
  if (pix == nullptr) {
    tprintf("Cannot read image %s\n", name.c_str());
    return false;
  }
  auto page = std::make_unique<LineImagePage>(false, pix);
  pixDestroy(&pix);
  // Swaps the last three characters, so "a.png" becomes "a.gt.txt". LoadDocument has already
  // checked the ending, so the name has at least four characters.
  const std::string truth_path = name.substr(0, name.size() - 3) + "gt.txt";
  std::ifstream truth(truth_path, std::ios::binary);
  std::string line;
  if (!truth || !std::getline(truth, line)) {
    tprintf("Cannot read the transcription %s\n", truth_path.c_str());
    return false;
  }
  while (!line.empty() && line.back() == '\r') line.pop_back();
  page->transcription = line;
  page->image_file_name = name;
  pages_.push_back(std::move(page));
  return true;
}

bool LineImageDocument::LoadDocument(const std::string& name) {
  name_ = name;
  // LoadPngPage only appends, so old pages must go first. The name is set before loading because
  // DeSerialize uses it for messages and unnamed pages.
  pages_.clear();
  if (EndsWith(name, ".png")) return LoadPngPage(name);
  std::vector<char> bytes;
  if (!ReadWholeFile(name, &bytes)) {
    tprintf("Cannot read document %s\n", name.c_str());
    return false;
  }
  return DeSerialize(bytes);
}

bool LineImageDocument::SaveDocument() const {
  std::vector<char> bytes;
  if (!Serialize(&bytes) || !WriteWholeFile(bytes, name_)) {
    tprintf("Serialize failed: %s\n", name_.c_str());
    return false;
  }
  return true;
}

void LineImageDocument::Shuffle() {
  const size_t count = pages_.size();
  if (count < 2) return;
  constexpr uint64_t kModulus = 2147483647;  // 2^31 - 1
  uint64_t state = NameHash(name_) % kModulus;
  // Zero would stay zero under the multiplication below, and every draw would pick page 0.
  if (state == 0) state = 1;
  auto next = [&state]() {
    // The state stays below 2^31 and the factor below 2^16, so the product fits in 64 bits.
    state = state * 48271 % kModulus;
    return state;
  };
  for (size_t i = 0; i < count; ++i) {
    // Each round takes two draws, x first. From state 1 with five pages they are 48271 and
    // 182605794, so pages 1 and 4 are swapped. A second Shuffle permutes the current order again.
    const size_t x = next() % count;
    const size_t y = next() % count;
    std::swap(pages_[x], pages_[y]);
  }
}

}  // namespace vellacore
