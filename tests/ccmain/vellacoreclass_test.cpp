// Engine page state: image references and what Clear resets.
#include <allheaders.h>
#include <gtest/gtest.h>

#include "ccmain/vellacoreclass.h"

namespace vellacore {
namespace {

TEST(VellacoreTest, PageImagesHoldExactlyOneReferenceEach) {
  Pix* page = pixCreate(10, 10, 8);
  {
    Vellacore engine;
    engine.set_pix_original(page);
    EXPECT_EQ(pixGetRefcount(page), 2);
    engine.set_pix_original(engine.pix_original());  // the same image again
    EXPECT_EQ(pixGetRefcount(page), 2);
    engine.set_pix_binary(pixClone(page));
    EXPECT_EQ(pixGetRefcount(page), 3);
    engine.set_deskew(FPOINT(0.0f, 1.0f));
    engine.Clear();
    EXPECT_EQ(engine.pix_binary(), nullptr);
    EXPECT_EQ(pixGetRefcount(page), 2);
    EXPECT_EQ(engine.deskew().x(), 1.0f);
    EXPECT_EQ(engine.deskew().y(), 0.0f);
    EXPECT_EQ(engine.pix_original(), page);  // the source survives a page reset
  }
  EXPECT_EQ(pixGetRefcount(page), 1);
  pixDestroy(&page);
}

TEST(VellacoreTest, LoadingWithoutAContainerIsRefused) {
  Vellacore engine;
  EXPECT_FALSE(
      engine.LoadLanguageData("eng", OEM_DEFAULT, nullptr, 0, nullptr, nullptr, false, nullptr));
}

}  // namespace
}  // namespace vellacore
