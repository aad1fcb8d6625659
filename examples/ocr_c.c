/* Prints the text of the image named on the command line, through the C interface.
 *
 *   cc ocr_c.c $(pkg-config --cflags --libs vellacore) -o ocr_c
 *   ./ocr_c page.png [lang]
 */
#include <stdio.h>

#include <vellacore/capi.h>

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s IMAGE [LANG]\n", argv[0]);
    return 2;
  }
  VcEngine* engine = vc_engine_new();
  if (engine == NULL) return 1;
  int status = vc_engine_init(engine, NULL, argc > 2 ? argv[2] : "eng", 3, NULL, 0, NULL, NULL, 0);
  if (status == VC_OK) status = vc_engine_set_image_file(engine, argv[1]);
  char* text = NULL;
  if (status == VC_OK) status = vc_engine_get_text(engine, VC_FORMAT_TEXT, 0, &text);
  if (status == VC_OK) fputs(text, stdout);
  else fprintf(stderr, "%s: %s\n", argv[1], vc_status_message(status));
  vc_free(text);
  vc_engine_delete(engine);
  return status == VC_OK ? 0 : 1;
}
