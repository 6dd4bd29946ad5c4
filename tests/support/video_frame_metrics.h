#pragma once

#include <QByteArray>
#include <QList>
#include <QRect>
#include <QString>

#include <optional>

namespace purlo::test {

// One decoded picture: its 8-bit luma plane, limited range as coded.
struct GrayFrame
{
    int width = 0;
    int height = 0;
    QByteArray luma;

    bool valid() const { return width > 0 && height > 0 && luma.size() == width * height; }
    int at(int x, int y) const { return static_cast<unsigned char>(luma[y * width + x]); }
};

// Frame number `index` (from 0) of the first video stream, in decoding
// order of presentation: renders that move the start keep the numbering.
GrayFrame gray_frame_at(const QString &path, int index);

// Frames `first` to `last` (inclusive, from 0) of the first video stream.
QList<GrayFrame> gray_frames(const QString &path, int first, int last);

// Statistics over the pixels inside `rect` (or outside it when `outside`).
double mean_luma(const GrayFrame &f, const QRect &rect, bool outside = false);
// Mean of |p(x+1,y) - p(x,y)| + |p(x,y+1) - p(x,y)| inside the rect.
double mean_abs_gradient(const GrayFrame &f, const QRect &rect);
double mean_abs_diff(const GrayFrame &a, const GrayFrame &b, const QRect &rect,
                     bool outside = false);
// PSNR in dB (99 for identical pixels).
double psnr(const GrayFrame &a, const GrayFrame &b, const QRect &rect, bool outside = false);

// Largest mean absolute difference between the luma of any pixel and the
// mean of its own block, over the blocks of `block` pixels inside `rect`.
double max_block_deviation(const GrayFrame &f, const QRect &rect, int block_w, int block_h,
                           int origin_x = 0, int origin_y = 0);

// Presentation times (as a player would see them) of the first video frame
// brighter than `luma_threshold` and of the first 5 ms audio window louder
// than `rms_db`; none when not found.
struct FlashAndBurst
{
    std::optional<double> flash_s;
    std::optional<double> burst_s;
};
FlashAndBurst find_flash_and_burst(const QString &path, double luma_threshold = 128.0,
                                   double rms_db = -30.0);

// True when ffmpeg decodes every stream of the file with -xerror.
bool decodes_whole(const QString &path);

} // namespace purlo::test
