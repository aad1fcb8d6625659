// Internal access to the facade's engine and per-page state, for the renderers, the document
// loop, the command line and the C interface.
//
// The public header keeps these accessors protected so that programs using the library see only
// the documented operations; code inside the library reaches them through ApiAccess.
#pragma once

#include <vellacore/baseapi.h>

namespace vellacore {

class ApiAccess {
 public:
  // The primary engine, or null.
  static Vellacore* Engine(const VellBaseAPI& api) { return api.engine(); }
  // The page results of the current page, or null.
  static PAGE_RES* PageResults(const VellBaseAPI& api) { return api.page_results(); }
  static BLOCK_LIST* BlockList(const VellBaseAPI& api) { return api.block_list(); }
  static bool RecognitionDone(const VellBaseAPI& api) { return api.recognition_done(); }
  // Rectangle and image size recorded at thresholding.
  static int RectLeft(const VellBaseAPI& api) { return api.rect_left(); }
  static int RectTop(const VellBaseAPI& api) { return api.rect_top(); }
  static int RectWidth(const VellBaseAPI& api) { return api.rect_width(); }
  static int RectHeight(const VellBaseAPI& api) { return api.rect_height(); }
  static int ImageWidth(const VellBaseAPI& api) { return api.image_width(); }
  static int ImageHeight(const VellBaseAPI& api) { return api.image_height(); }
  // Reads and decodes the image file `filename` on another thread while the caller goes on
  // (with Initialize, typically); the next ProcessDocument of the same name takes the decoded
  // page when the file still holds the same bytes, and decodes it itself otherwise. Nothing is
  // printed by the prefetch: every check and message stays with ProcessDocument.
  // threads: the thread count the page will be read with.
  static void PrefetchPage(VellBaseAPI* api, const char* filename, int threads) {
    api->PrefetchPage(filename, threads);
  }
};

}  // namespace vellacore
