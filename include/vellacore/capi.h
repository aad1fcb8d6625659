/* vellacore C interface: the engine facade behind opaque handles, for C programs and for
 * bindings (the Python module uses it through ctypes).
 *
 * Defines:
 *   VcEngine            one engine (owns its languages and the current page); vc_engine_*
 *   VcIterator          a walk over the results of the current page; vc_iterator_*
 *   VcStatus            the result of every operation that can fail (VC_OK is 0)
 *   VcFormat            output formats of vc_get_text and vc_render_*
 *   VcLevel             iterator levels, block down to symbol
 *
 * Notes:
 *   (1) Ownership: every handle made by a *_new or *_get function is released by the matching
 *       *_delete; every char* and byte buffer the library returns is released with vc_free.
 *       Strings passed in are copied; the caller keeps them.
 *   (2) Threads: an engine serves one thread at a time; separate engines may run in parallel
 *       on separate threads. Parameters that live in the global registry (vc_engine_set_variable
 *       of a global name) are shared by every engine of the process.
 *   (3) Errors: no function aborts or throws; operations return a VcStatus, and
 *       vc_status_message gives its text. Diagnostics go to standard error (or to the file
 *       named by the global parameter debug_file).
 *   (4) Coordinates: pixels of the input image, x right, y down, origin top-left.
 */
#ifndef VELLACORE_CAPI_H
#define VELLACORE_CAPI_H

#include <stddef.h>

#include <vellacore/export.h>
#include <vellacore/vellconfig.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VcEngine VcEngine;
typedef struct VcIterator VcIterator;

typedef enum VcStatus {
  VC_OK = 0,
  VC_ERROR_ARGUMENT = -1,        /* a null handle or pointer, or a value out of range */
  VC_ERROR_INIT = -2,            /* the languages could not be loaded */
  VC_ERROR_NOT_INITIALISED = -3, /* the engine has no languages yet */
  VC_ERROR_IMAGE = -4,           /* the image could not be read or is unusable */
  VC_ERROR_NO_IMAGE = -5,        /* no image has been set */
  VC_ERROR_RECOGNITION = -6,     /* layout analysis or recognition failed */
  VC_ERROR_PARAMETER = -7,       /* no parameter of that name (and type) */
  VC_ERROR_OUTPUT = -8,          /* an output could not be written */
  VC_ERROR_INTERNAL = -9,        /* an unexpected failure inside the library */
  VC_ERROR_TIMEOUT = -10         /* recognition ran out of the time vc_engine_set_timeout allows */
} VcStatus;

typedef enum VcFormat {
  VC_FORMAT_TEXT = 0,
  VC_FORMAT_HOCR = 1,
  VC_FORMAT_TSV = 2,
  VC_FORMAT_ALTO = 3,
  VC_FORMAT_PAGE = 4,
  VC_FORMAT_PDF = 5,
  VC_FORMAT_BOX = 6,
  VC_FORMAT_LSTMBOX = 7,
  VC_FORMAT_WORDSTRBOX = 8,
  VC_FORMAT_UNLV = 9,
  VC_FORMAT_OVERLAY = 10, /* the page image with the layout drawn on it (PNG) */
  VC_FORMAT_VIEWER = 11   /* a self-contained HTML viewer of the page */
} VcFormat;

typedef enum VcLevel {
  VC_LEVEL_BLOCK = 0,
  VC_LEVEL_PARA = 1,
  VC_LEVEL_TEXTLINE = 2,
  VC_LEVEL_WORD = 3,
  VC_LEVEL_SYMBOL = 4
} VcLevel;

/* ---- Library ---- */

/* "major.minor.patch", the same as VELLACORE_VERSION_STR of the headers built against. */
VELLACORE_API const char* vc_version(void);
/* A fixed English text for a status; never null. */
VELLACORE_API const char* vc_status_message(int status);
/* Releases a string or buffer returned by the library; null is ignored. */
VELLACORE_API void vc_free(void* data);

/* ---- Engine ---- */

VELLACORE_API VcEngine* vc_engine_new(void);
/* Null is ignored. */
VELLACORE_API void vc_engine_delete(VcEngine* engine);

/* Loads the languages of `language` ("eng", "eng+deu"; null means "eng") from `datapath` (null:
 * the environment variable VELLDATA_PREFIX, then the data folder of the installation).
 * `oem` is the engine mode 0..3 (3: chosen from the data). `configs` names nconfigs
 * configuration files; `names` and `values` are nvars parameter assignments applied after
 * them. Arrays may be null when their count is 0. */
VELLACORE_API int vc_engine_init(VcEngine* engine, const char* datapath, const char* language,
                                 int oem, const char* const* configs, int nconfigs,
                                 const char* const* names, const char* const* values, int nvars);
/* The data folder in use (ends in '/'), or "" before vc_engine_init. Owned by the engine. */
VELLACORE_API const char* vc_engine_data_directory(const VcEngine* engine);
/* The languages loaded (primary first) or available in the data folder, one per line
 * (caller frees with vc_free); null on a bad argument. */
VELLACORE_API char* vc_engine_loaded_languages(const VcEngine* engine);
VELLACORE_API char* vc_engine_available_languages(const VcEngine* engine);

/* Parameters: the global registry first, then the engine's. */
VELLACORE_API int vc_engine_set_variable(VcEngine* engine, const char* name, const char* value);
VELLACORE_API int vc_engine_get_int_variable(const VcEngine* engine, const char* name, int* value);
VELLACORE_API int vc_engine_get_bool_variable(const VcEngine* engine, const char* name,
                                              int* value);
VELLACORE_API int vc_engine_get_double_variable(const VcEngine* engine, const char* name,
                                                double* value);
/* Any parameter's value as text (caller frees with vc_free), or null when there is none. */
VELLACORE_API char* vc_engine_get_variable_text(const VcEngine* engine, const char* name);

/* Page segmentation mode 0..13 (3: fully automatic). */
VELLACORE_API int vc_engine_set_page_seg_mode(VcEngine* engine, int psm);
VELLACORE_API int vc_engine_get_page_seg_mode(const VcEngine* engine);

/* ---- Page image (each replaces the previous page and its results) ---- */

/* The first page of an image file. */
VELLACORE_API int vc_engine_set_image_file(VcEngine* engine, const char* path);
/* An encoded image (PNG, PNM, TIFF, ...) held in memory. */
VELLACORE_API int vc_engine_set_image_memory(VcEngine* engine, const unsigned char* data,
                                             size_t size);
/* Raw pixels, rows bytes_per_line apart: bytes_per_pixel 1 (grey), 3 (RGB) or 4 (RGBA), or 0
 * for 1 bit per pixel (set bit = white). The pixels are copied. */
VELLACORE_API int vc_engine_set_image_raw(VcEngine* engine, const unsigned char* data, int width,
                                          int height, int bytes_per_pixel, int bytes_per_line);
VELLACORE_API int vc_engine_set_source_resolution(VcEngine* engine, int ppi);
/* Restricts recognition to a rectangle of the image. */
VELLACORE_API int vc_engine_set_rectangle(VcEngine* engine, int left, int top, int width,
                                          int height);
/* Forgets the page image and its results. */
VELLACORE_API int vc_engine_clear(VcEngine* engine);

/* ---- Recognition and results ---- */

/* Limits every later recognition of a page (explicit, on demand, or in vc_engine_render_document)
 * to `milliseconds`; 0 removes the limit. A page that runs out gets VC_ERROR_TIMEOUT and no
 * results. */
VELLACORE_API int vc_engine_set_timeout(VcEngine* engine, int milliseconds);
/* Recognises the current page (the getters below do it on demand). */
VELLACORE_API int vc_engine_recognize(VcEngine* engine);
/* The text of the current page in one format (caller frees with vc_free): for VC_FORMAT_TEXT,
 * TSV (without its header line), the box formats and UNLV the page text, for HOCR, ALTO and
 * PAGE the page's element only (a complete element, without the document around it). page_number counts from 0. VC_FORMAT_PDF, OVERLAY and VIEWER
 * are whole documents only: use vc_engine_render_page. On failure *text is null. */
VELLACORE_API int vc_engine_get_text(VcEngine* engine, VcFormat format, int page_number,
                                     char** text);
/* The current page as a complete one-page document of the format (a PDF, a PNG overlay, an
 * HTML viewer, or an hOCR, ALTO or PAGE XML file with its head), in *data (caller frees with
 * vc_free) of *size bytes. */
VELLACORE_API int vc_engine_render_page(VcEngine* engine, VcFormat format, const char* title,
                                        unsigned char** data, size_t* size);
/* Recognises every page of an image, a multi-page image or a list of images and writes one
 * document per format to output_base + "." + the format's extension ("-" or "stdout": standard
 * output). */
VELLACORE_API int vc_engine_render_document(VcEngine* engine, const char* input,
                                            const char* output_base, const VcFormat* formats,
                                            int nformats);

/* ---- Iterating over the results of the current page ---- */

/* In *iterator an iterator at the first paragraph of the recognised page (recognising it first),
 * or null when the page holds nothing to iterate (status VC_OK) or on failure. Valid until the
 * page changes; release with vc_iterator_delete. */
VELLACORE_API int vc_engine_get_iterator(VcEngine* engine, VcIterator** iterator);
VELLACORE_API void vc_iterator_delete(VcIterator* iterator);
/* 1 when the iterator moved to the next unit at `level`, 0 at the end of the page. */
VELLACORE_API int vc_iterator_next(VcIterator* iterator, VcLevel level);
/* 1 when there is no unit at `level` at the current position. */
VELLACORE_API int vc_iterator_is_empty(const VcIterator* iterator, VcLevel level);
VELLACORE_API int vc_iterator_is_at_start_of(const VcIterator* iterator, VcLevel level);
VELLACORE_API int vc_iterator_is_at_last_element(const VcIterator* iterator, VcLevel level,
                                                 VcLevel element);
/* Text of the unit in reading order (caller frees with vc_free), or null. */
VELLACORE_API char* vc_iterator_get_text(const VcIterator* iterator, VcLevel level);
/* 0..100; 0 for an empty unit. */
VELLACORE_API float vc_iterator_get_confidence(const VcIterator* iterator, VcLevel level);
VELLACORE_API int vc_iterator_bounding_box(const VcIterator* iterator, VcLevel level, int* left,
                                           int* top, int* right, int* bottom);
VELLACORE_API int vc_iterator_baseline(const VcIterator* iterator, VcLevel level, int* x1, int* y1,
                                       int* x2, int* y2);
/* The block kind of the current block (the BlockKind values of vellacore/publictypes.h). */
VELLACORE_API int vc_iterator_block_kind(const VcIterator* iterator);
/* Language code of the engine that recognised the current word (owned by the engine), or null. */
VELLACORE_API const char* vc_iterator_word_language(const VcIterator* iterator);
/* 1 when the current word was found in a dictionary. */
VELLACORE_API int vc_iterator_is_dictionary_word(const VcIterator* iterator);

#ifdef __cplusplus
}
#endif

#endif /* VELLACORE_CAPI_H */
