#pragma once

/* The vision plugin's C interface. Purlo opens the plugin by absolute path
 * and calls its one entry point, which returns a table of functions. No
 * OpenCV type crosses this boundary.
 *
 * Extending: append new fields at the end and raise PURLO_VISION_API_VERSION;
 * never reorder or remove. A caller uses a field only when the plugin's
 * `struct_size` covers it. */

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PURLO_VISION_API_VERSION 3u
#define PURLO_VISION_ENTRY_POINT "purlo_vision_api"

/* A decoded 8-bit image: `rows` x `cols` pixels of `channels` samples, each
 * row `row_bytes` long. Detection's frames are BGR, 3 channels. */
typedef struct PurloVisionImage
{
    int32_t rows;
    int32_t cols;
    int32_t channels;
    size_t row_bytes;
    const unsigned char *data;
} PurloVisionImage;

/* Gives the plugin `bytes` of caller-owned memory for a decoded image (null:
 * none), so no memory crosses back to be freed. */
typedef void *(*PurloVisionAllocFn)(void *context, size_t bytes);

/* How a frame goes into the detector's square input: resized to
 * new_w x new_h, then padded to size x size. */
typedef struct PurloVisionLetterbox
{
    int32_t size;
    int32_t new_w;
    int32_t new_h;
    int32_t top;
    int32_t bottom;
    int32_t left;
    int32_t right;
} PurloVisionLetterbox;

typedef struct PurloVisionApi
{
    /* Version 1 */
    uint32_t api_version;                /* highest version whose fields the plugin fills */
    uint32_t struct_size;                /* sizeof(PurloVisionApi) as the plugin was built */
    const char *(*opencv_version)(void); /* e.g. "4.6.0"; static storage */

    /* Version 2: the detector's image work. */
    /* Reads a file as 8-bit BGR into memory from `alloc`: 1 when decoded, 0
     * when the file is missing or not a picture. */
    int (*read_image_bgr)(const char *path, PurloVisionAllocFn alloc, void *alloc_context,
                          PurloVisionImage *out);
    /* Bilinear resize (only when the size changes), constant border 114,
     * BGR to RGB, and /255 into `tensor` as 1 x 3 x size x size floats.
     * 0 on success; else -1 with a message in `error`. */
    int (*letterbox_to_tensor)(const PurloVisionImage *frame, const PurloVisionLetterbox *box,
                               float *tensor, char *error, size_t error_size);
    /* OpenCV's NMSBoxes over boxes (x, y, width, height): the kept indices,
     * best score first, in `kept` (room for `count`). 0 on success, else -1. */
    int (*nms_boxes)(const int32_t *boxes_xywh, const float *scores, int32_t count,
                     float score_threshold, float nms_threshold, int32_t *kept, int32_t *kept_count,
                     char *error, size_t error_size);

    /* Version 3: decoding from memory, so no path crosses in a narrow
     * encoding (on Windows the ANSI code page, which lacks most names). */
    /* As read_image_bgr, over the `size` bytes of an encoded picture. */
    int (*decode_image_bgr)(const unsigned char *bytes, size_t size, PurloVisionAllocFn alloc,
                            void *alloc_context, PurloVisionImage *out);
} PurloVisionApi;

typedef const PurloVisionApi *(*PurloVisionApiFn)(void);

/* True when `api` is a table of at least version 1 that holds the field
 * ending at `field_end` (offsetof + sizeof of the field). */
static inline int purlo_vision_api_has(const PurloVisionApi *api, size_t field_end)
{
    return api != NULL && api->api_version >= 1u && api->struct_size >= field_end;
}

#define PURLO_VISION_API_HAS(api, field)                                                           \
    purlo_vision_api_has((api), offsetof(PurloVisionApi, field) +                                  \
                                    sizeof(((const PurloVisionApi *)0)->field))

#ifdef __cplusplus
}
#endif
