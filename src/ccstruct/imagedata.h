// imagedata.h: the line-training document (".lstmf"): line images with their transcriptions
// and character boxes, written by the engine's line-training mode and read by the trainer.
//
// Defines:
//   LineImagePage      one line: image (PNG bytes), transcription, boxes relative to the image
//   LineImageDocument  an ordered list of pages with the document name; load, append, shuffle,
//                      save
//
// Stream layout (TFile, writer's byte order): u32 page count, then per page a u8 present flag
// (0: an empty slot, nothing follows) and the page: text image file name, i32 page number,
// byte vector (u32 length) of the PNG image, text language, text transcription, u32 box count
// and per box i16 left, bottom, right, top, u32 text count and per box its text, u8 vertical.
//
// Notes:
//   (1) Boxes use the page convention (origin at the bottom left of the line image, y up).
//   (2) A document named NAME.png is read as one page: the image, with the first line of
//       NAME.gt.txt as transcription.
#ifndef VELLACORE_CCSTRUCT_IMAGEDATA_H
#define VELLACORE_CCSTRUCT_IMAGEDATA_H

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ccstruct/rect.h"

struct Pix;

namespace vellacore {

class TFile;

class LineImagePage {
 public:
  LineImagePage() = default;
  // Encodes pix as PNG (not taken); empty image bytes when pix is null or encoding fails.
  LineImagePage(bool vertical, Pix* pix);

  // A new decoded copy of the image (caller owns it), or null.
  Pix* GetPix() const;
  bool SetPix(Pix* pix);

  std::string image_file_name;
  int32_t page_number = 0;
  std::vector<char> image_bytes;
  std::string language;
  std::string transcription;
  std::vector<TBOX> boxes;
  std::vector<std::string> box_texts;
  bool vertical = false;

  // Adds one box with its text and appends the text to the transcription.
  void AddBox(const TBOX& box, const std::string& text);

  bool Serialize(TFile* stream) const;
  bool DeSerialize(TFile* stream);
};

class LineImageDocument {
 public:
  LineImageDocument() = default;
  LineImageDocument(const LineImageDocument&) = delete;
  LineImageDocument& operator=(const LineImageDocument&) = delete;

  const std::string& name() const { return name_; }
  void set_name(const std::string& name) { name_ = name; }
  size_t size() const { return pages_.size(); }
  const LineImagePage& page(size_t index) const { return *pages_[index]; }

  // Adds a page (taken); safe to call from several threads.
  void AddPage(std::unique_ptr<LineImagePage> page);

  // Reads the document named name (a .lstmf stream, or a .png with its .gt.txt); false with a
  // message, and no pages, on failure.
  bool LoadDocument(const std::string& name);
  // Reads the stream form from bytes; false (and no pages) unless every page reads.
  bool DeSerialize(const std::vector<char>& bytes);
  bool Serialize(std::vector<char>* bytes) const;
  // Writes the document to its name; false with a message.
  bool SaveDocument() const;

  // A fixed permutation of the pages that depends only on the document name and page count.
  void Shuffle();

 private:
  bool LoadPngPage(const std::string& name);

  std::string name_;
  std::vector<std::unique_ptr<LineImagePage>> pages_;
  std::mutex pages_mutex_;
};

}  // namespace vellacore

#endif  // VELLACORE_CCSTRUCT_IMAGEDATA_H
