/*
 * Turns encoded pictures into the detector's input tensor and thins out overlapping boxes. The two
 * decoders share copy_out, which moves OpenCV's pixels into memory from the caller's allocator, so
 * the filled PurloVisionImage outlives the cv::Mat it came from. letterbox_to_tensor takes such an
 * image to normalised colour planes, and nms_boxes works on plain box and score arrays. Calls
 * share no state but one constant lookup table. Each of the four functions catches every
 * exception, as callers reach them through a C table: the decoders then return 0, the other two -1
 * with a text.
 */
#include "vision/detector_image_ops.h"

#include <algorithm>
#include <array>
#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cstring>
#include <exception>
#include <string>
#include <vector>

namespace purlo::vision {

namespace {

// Cuts the text to the buffer; a null or zero-sized buffer means the caller gets the return code
// alone.
void put_error(char *error, size_t error_size, const char *text)
{
    if (!error || error_size == 0)
        return;
    std::strncpy(error, text, error_size - 1);
    // strncpy leaves out the terminator when the text fills its limit. With error_size 8, seven
    // characters are copied and index 7 ends the string.
    error[error_size - 1] = '\0';
}

// A decoded 8-bit picture copied into the caller's memory: 1, else 0.
int copy_out(const cv::Mat &img, PurloVisionAllocFn alloc, void *alloc_context,
             PurloVisionImage *out)
{
    // The size computed below counts one byte per sample, so deeper pictures are refused here.
    if (img.empty() || img.depth() != CV_8U)
        return 0;
    // The copy is packed: a cv::Mat row may carry padding, so rows are copied one by one. A 640 x
    // 480 BGR picture gives 1920 bytes a row and asks the allocator for 921600.
    const size_t row_bytes = size_t(img.cols) * size_t(img.channels());
    unsigned char *dst =
        static_cast<unsigned char *>(alloc(alloc_context, row_bytes * size_t(img.rows)));
    if (!dst)
        return 0;
    for (int r = 0; r < img.rows; ++r)
        std::memcpy(dst + size_t(r) * row_bytes, img.ptr(r), row_bytes);
    // Filled in after the copy, so a failed call leaves `out` as it was.
    out->rows = img.rows;
    out->cols = img.cols;
    out->channels = img.channels();
    out->row_bytes = row_bytes;
    out->data = dst;
    return 1;
}

} // namespace

int read_image_bgr(const char *path, PurloVisionAllocFn alloc, void *alloc_context,
                   PurloVisionImage *out)
{
    if (!path || !alloc || !out)
        return 0;
    try {
        return copy_out(cv::imread(path, cv::IMREAD_COLOR), alloc, alloc_context, out);
    } catch (...) {
        // An unreadable sample is no image, as the reader's own empty result.
        return 0;
    }
}

int decode_image_bgr(const unsigned char *bytes, size_t size, PurloVisionAllocFn alloc,
                     void *alloc_context, PurloVisionImage *out)
{
    if (!bytes || size == 0 || !alloc || !out)
        return 0;
    try {
        // A one-row header over the caller's bytes, without a copy; the cast is there because the
        // constructor takes a non-const pointer. Columns are an int, hence the cap at INT32_MAX.
        const cv::Mat encoded(1, int(std::min<size_t>(size, size_t(INT32_MAX))), CV_8U,
                              const_cast<unsigned char *>(bytes));
        return copy_out(cv::imdecode(encoded, cv::IMREAD_COLOR), alloc, alloc_context, out);
    } catch (...) {
        return 0;
    }
}

int letterbox_to_tensor(const PurloVisionImage *frame, const PurloVisionLetterbox *box,
                        float *tensor, char *error, size_t error_size)
{
    try {
        if (!frame || !box || !tensor || !frame->data || frame->rows <= 0 || frame->cols <= 0 ||
            frame->channels <= 0 || frame->channels > 4) {
            put_error(error, error_size, "invalid frame for the detector input");
            return -1;
        }
        // Wraps the caller's pixels in place; passing row_bytes as the step lets rows with padding
        // be read correctly.
        const cv::Mat src(frame->rows, frame->cols, CV_8UC(frame->channels),
                          const_cast<unsigned char *>(frame->data), frame->row_bytes);
        // `sized` first shares the frame's pixels. The resize runs when the size differs, so
        // OpenCV allocates a new buffer for it and the frame itself is not written.
        cv::Mat sized = src;
        if (box->new_w != frame->cols || box->new_h != frame->rows)
            cv::resize(src, sized, cv::Size(box->new_w, box->new_h), 0.0, 0.0, cv::INTER_LINEAR);
        const int side = box->size;
        if (frame->channels != 3 && frame->channels != 4) {
            // What the colour conversion would refuse.
            put_error(error, error_size, "letterbox does not fill the detector input");
            return -1;
        }
        // Padding and picture must add up to the side exactly, or the loops below would write
        // outside the tensor's rows. A 1280 x 720 frame resized to 640 x 360 for side 640 needs
        // top and bottom to sum to 280, such as 140 + 360 + 140.
        if (box->top < 0 || box->bottom < 0 || box->left < 0 || box->right < 0 ||
            box->top + sized.rows + box->bottom != side ||
            box->left + sized.cols + box->right != side) {
            put_error(error, error_size, "letterbox does not fill the detector input");
            return -1;
        }
        // One pass into the 1 x 3 x S x S planes (RGB, row-major): the grey
        // border and the scaled picture, each byte through a table of the
        // same float values as byte / 255.
        static const std::array<float, 256> scale = [] {
            std::array<float, 256> t{};
            for (int i = 0; i < 256; ++i)
                t[size_t(i)] = float(i) / 255.0f;
            return t;
        }();
        const float border = scale[114];
        const size_t plane = size_t(side) * size_t(side);
        float *r_plane = tensor;
        float *g_plane = tensor + plane;
        float *b_plane = tensor + 2 * plane;
        const int channels = sized.channels();
        for (int y = 0; y < side; ++y) {
            const size_t base = size_t(y) * size_t(side);
            float *r = r_plane + base;
            float *g = g_plane + base;
            float *b = b_plane + base;
            // Row within the picture. With top 140 and 360 rows, y = 139 gives -1 and y = 500
            // gives 360, both border; y = 140 reads row 0.
            const int sy = y - box->top;
            if (sy < 0 || sy >= sized.rows) {
                std::fill(r, r + side, border);
                std::fill(g, g + side, border);
                std::fill(b, b + side, border);
                continue;
            }
            std::fill(r, r + box->left, border);
            std::fill(g, g + box->left, border);
            std::fill(b, b + box->left, border);
            const unsigned char *px = sized.ptr<unsigned char>(sy);
            // `px` advances by the channel count, so a fourth channel is stepped over. The source
            // is BGR, which is why index 2 goes to the red plane.
            for (int x = box->left; x < box->left + sized.cols; ++x, px += channels) {
                r[x] = scale[px[2]];
                g[x] = scale[px[1]];
                b[x] = scale[px[0]];
            }
            std::fill(r + box->left + sized.cols, r + side, border);
            std::fill(g + box->left + sized.cols, g + side, border);
            std::fill(b + box->left + sized.cols, b + side, border);
        }
        return 0;
    } catch (const std::exception &e) {
        put_error(error, error_size, e.what());
        return -1;
    } catch (...) {
        put_error(error, error_size, "unknown image error");
        return -1;
    }
}

int nms_boxes(const int32_t *boxes_xywh, const float *scores, int32_t count, float score_threshold,
              float nms_threshold, int32_t *kept, int32_t *kept_count, char *error,
              size_t error_size)
{
    try {
        // A count of 0 may come with null arrays, but kept_count is needed even then to receive
        // the 0.
        if (!kept_count || count < 0 || (count > 0 && (!boxes_xywh || !scores || !kept))) {
            put_error(error, error_size, "invalid boxes for suppression");
            return -1;
        }
        std::vector<cv::Rect> rects;
        std::vector<float> values;
        rects.reserve(size_t(count));
        values.reserve(size_t(count));
        for (int32_t i = 0; i < count; ++i) {
            const int32_t *b = boxes_xywh + size_t(i) * 4;
            rects.emplace_back(b[0], b[1], b[2], b[3]);
            values.push_back(scores[i]);
        }
        std::vector<int> indices;
        // The indices refer to the arrays as passed in, not to a filtered list, so callers can use
        // them on their own boxes and scores.
        cv::dnn::NMSBoxes(rects, values, score_threshold, nms_threshold, indices);
        int32_t n = 0;
        for (int index : indices) {
            if (n >= count)
                break;
            kept[n++] = index;
        }
        *kept_count = n;
        return 0;
    } catch (const std::exception &e) {
        put_error(error, error_size, e.what());
        return -1;
    } catch (...) {
        put_error(error, error_size, "unknown suppression error");
        return -1;
    }
}

} // namespace purlo::vision
