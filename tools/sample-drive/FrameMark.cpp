// Drawing and reading the frame mark; see MediaGen.h for its layout.
#include "sample-drive/MediaGen.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>

namespace trivex::mediagen {
namespace {

// Index bits follow the start and camera bits and hold 0 to 131071; the last block holds the
// parity.
constexpr int kIndexBits = 17;
// Both rows of a block must differ by this much (8-bit luma) to count.
constexpr int kMinContrast = 40;

// One pixel's luma and chroma; Canvas writes luma at full resolution and chroma at half width and
// half height.
struct Yuv
{
    uint8_t y, u, v;
};

// Fixed weights, each result rounded and clamped to 0..255. Example: black gives (16, 128, 128),
// white gives (235, 128, 128).
Yuv FromRgb(int r, int g, int b)
{
    auto clamp = [](double x) { return static_cast<uint8_t>(std::clamp(std::lround(x), 0L, 255L)); };
    return {clamp(16 + (65.481 * r + 128.553 * g + 24.966 * b) / 255),
            clamp(128 + (-37.797 * r - 74.203 * g + 112.0 * b) / 255),
            clamp(128 + (112.0 * r - 93.786 * g - 18.214 * b) / 255)};
}

// 5 x 7 glyphs, one byte per row, bit 4 leftmost.
struct Glyph
{
    // Character the glyph draws; FindGlyph compares it after upper-casing.
    char c;
    // Top row first; in each byte bit 4 is the leftmost of five columns.
    uint8_t rows[7];
};
// Digits, capital letters and a few punctuation marks; characters not listed draw as blanks.
constexpr Glyph kFont[] = {
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}}, {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}}, {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}}, {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}}, {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}}, {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}}, {'B', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}},
    {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}}, {'D', {0x1C, 0x12, 0x11, 0x11, 0x11, 0x12, 0x1C}},
    {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}}, {'F', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}},
    {'G', {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}}, {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}}, {'J', {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C}},
    {'K', {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}}, {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},
    {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}}, {'N', {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11}},
    {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}}, {'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}},
    {'Q', {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}}, {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
    {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}}, {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
    {'U', {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}}, {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}},
    {'W', {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}}, {'X', {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}},
    {'Y', {0x11, 0x11, 0x11, 0x0A, 0x04, 0x04, 0x04}}, {'Z', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F}},
    {':', {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00}}, {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}},
    {'-', {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}}, {'#', {0x0A, 0x0A, 0x1F, 0x0A, 0x1F, 0x0A, 0x0A}},
    {'/', {0x00, 0x01, 0x02, 0x04, 0x08, 0x10, 0x00}}, {'_', {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1F}},
};

const Glyph *FindGlyph(char c)
{
    // Lower-case letters use the capital glyphs.
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const Glyph &g : kFont) {
        if (g.c == c) {
            return &g;
        }
    }
    // Null for characters not in kFont; Text then leaves a blank cell.
    return nullptr;
}

// Draws into caller-owned planes: luma indexed by x and y, both chroma planes by x / 2 and y / 2.
class Canvas
{
public:
    Canvas(uint8_t *const planes[3], const int strides[3], int width, int height)
        : planes_{planes[0], planes[1], planes[2]}, strides_{strides[0], strides[1], strides[2]}, w_(width),
          h_(height)
    {
    }

    // Fills [x0, x1) x [y0, y1), clipped to the picture.
    void Fill(int x0, int y0, int x1, int y1, Yuv c)
    {
        // Clips to the picture, so rectangles that reach past an edge are cut, not wrapped.
        x0 = std::max(x0, 0);
        y0 = std::max(y0, 0);
        x1 = std::min(x1, w_);
        y1 = std::min(y1, h_);
        for (int y = y0; y < y1; ++y) {
            std::fill(planes_[0] + y * strides_[0] + x0, planes_[0] + y * strides_[0] + x1, c.y);
        }
        // Chroma of every 2x2 cell the rectangle touches.
        for (int y = y0 / 2; y < (y1 + 1) / 2; ++y) {
            // x0 / 2 rounds down and (x1 + 1) / 2 rounds up, so an odd edge takes the shared cell:
            // x0 = 3, x1 = 6 fills chroma columns 1 and 2.
            std::fill(planes_[1] + y * strides_[1] + x0 / 2, planes_[1] + y * strides_[1] + (x1 + 1) / 2,
                      c.u);
            std::fill(planes_[2] + y * strides_[2] + x0 / 2, planes_[2] + y * strides_[2] + (x1 + 1) / 2,
                      c.v);
        }
    }

    // Luma-only, so that text keeps the background's chroma.
    void Text(int x, int y, int scale, const std::string &text, uint8_t luma)
    {
        // Each character takes 6 * scale pixels: five columns and a gap, also for blanks.
        for (char ch : text) {
            if (const Glyph *g = FindGlyph(ch)) {
                for (int r = 0; r < 7; ++r) {
                    for (int c = 0; c < 5; ++c) {
                        // 0x10 >> c tests bit 4 for column 0, bit 0 for column 4.
                        if (g->rows[r] & (0x10 >> c)) {
                            FillLuma(x + c * scale, y + r * scale, scale, luma);
                        }
                    }
                }
            }
            x += 6 * scale;
        }
    }

private:
    // Sets one scale x scale square of luma, clipped to the picture.
    void FillLuma(int x0, int y0, int size, uint8_t luma)
    {
        for (int y = std::max(y0, 0); y < std::min(y0 + size, h_); ++y) {
            for (int x = std::max(x0, 0); x < std::min(x0 + size, w_); ++x) {
                planes_[0][y * strides_[0] + x] = luma;
            }
        }
    }

    // Plane 0 is luma, 1 and 2 are chroma; none are owned.
    uint8_t *planes_[3];
    int strides_[3];
    // Picture size in luma pixels; chroma clipping follows from it.
    int w_, h_;
};

// Row height of the mark; even, so that chroma cells never straddle the mark's edge.
int MarkRowHeight(int height)
{
    // A tenth of the height, rounded down to even, at least 2. Example: 720 gives 72, 250 gives
    // 24, 15 gives 2.
    return std::max(2, (height / 10) & ~1);
}

std::string TimeCode(double seconds)
{
    // Rounded to milliseconds; hours do not wrap. Example: 3725.4321 s is 3725432 ms, shown as
    // 01:02:05.432.
    long long ms = std::llround(seconds * 1000);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld.%03lld", ms / 3600000, ms / 60000 % 60,
                  ms / 1000 % 60, ms % 1000);
    return buf;
}

// lumaAt(x, y) gives 8-bit luma at a pixel of a width x height picture.
template <typename LumaAt> FrameMark Decode(int width, int height, LumaAt lumaAt)
{
    // Default-constructed FrameMark, returned whenever any check fails.
    FrameMark none;
    // Pictures narrower than one pixel per block or lower than 20 rows are not read.
    if (width < kMarkBlocks || height < 20) {
        return none;
    }
    bool bits[kMarkBlocks];
    for (int i = 0; i < kMarkBlocks; ++i) {
        // 64-bit products keep i * width from overflowing in wide pictures.
        const int x0 = static_cast<int>(static_cast<int64_t>(i) * width / kMarkBlocks);
        const int x1 = static_cast<int>(static_cast<int64_t>(i + 1) * width / kMarkBlocks);
        // Only the middle half of each block is averaged, so blurred or scaled edges do not count;
        // at least one pixel. Example: a block from 0 to 64 samples 16 to 48.
        const int inX0 = x0 + (x1 - x0) / 4, inX1 = std::max(inX0 + 1, x1 - (x1 - x0) / 4);
        double mean[2];
        for (int row = 0; row < 2; ++row) {
            // Relative rows, so that a scaled picture reads too.
            const int y0 = row * height / 10, y1 = (row + 1) * height / 10;
            // The same middle-half rule vertically; DrawFrame's rows are rounded to even, and
            // sampling only the middle absorbs that.
            const int inY0 = y0 + (y1 - y0) / 4, inY1 = std::max(inY0 + 1, y1 - (y1 - y0) / 4);
            long sum = 0;
            for (int y = inY0; y < inY1; ++y) {
                for (int x = inX0; x < inX1; ++x) {
                    sum += lumaAt(x, y);
                }
            }
            mean[row] = static_cast<double>(sum) / ((inY1 - inY0) * (inX1 - inX0));
        }
        // One block without enough contrast rejects the whole mark.
        if (std::fabs(mean[0] - mean[1]) < kMinContrast) {
            return none;
        }
        // A 1 is a bright top over a dark bottom, as DrawFrame paints it.
        bits[i] = mean[0] > mean[1];
    }
    // The start bit must be 1, so an inverted mark is not read.
    if (!bits[0]) {
        return none;
    }
    // Even parity over the camera and index bits; DrawFrame stores it in the last block.
    bool parity = false;
    for (int i = 1; i < kMarkBlocks - 1; ++i) {
        parity ^= bits[i];
    }
    if (parity != bits[kMarkBlocks - 1]) {
        return none;
    }
    FrameMark mark;
    mark.camera = bits[1] ? Camera::Rear : Camera::Front;
    mark.index = 0;
    // Most significant bit first, from bits[2] to bits[18].
    for (int i = 0; i < kIndexBits; ++i) {
        mark.index = mark.index << 1 | (bits[2 + i] ? 1 : 0);
    }
    return mark;
}

// Luma above this is picture, not surround: the darkest picture part that
// reaches an edge is the background (luma above 50).
constexpr int kSurroundLuma = 32;

template <typename LumaAt> FrameMark Find(int width, int height, LumaAt lumaAt)
{
    // Bounding box of every pixel brighter than kSurroundLuma, so a mark in a letterboxed or
    // padded picture is read from the box's corner. Every pixel is visited.
    int left = width, right = -1, top = height, bottom = -1;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (lumaAt(x, y) > kSurroundLuma) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    // No bright pixel at all: nothing to decode.
    if (right < left || bottom < top) {
        return {};
    }
    // Decode sees the box as a picture of its own, with coordinates shifted by left and top.
    return Decode(right - left + 1, bottom - top + 1,
                  [&](int x, int y) { return lumaAt(left + x, top + y); });
}

// Gives body a luma reader over packed 3- or 4-byte pixels, so Decode and Find serve RGB input
// unchanged; any other pixel size or null pixels yields the default FrameMark.
template <typename Body>
FrameMark WithRgbLuma(const uint8_t *pixels, int stride, int height, int bytesPerPixel, PixelOrder order,
                      bool bottomUp, Body body)
{
    if (!pixels || (bytesPerPixel != 3 && bytesPerPixel != 4)) {
        return {};
    }
    // Red sits at byte 0 for Rgb and at byte 2 otherwise, blue at the other end; green is byte 1
    // either way, and a fourth byte is ignored.
    const int r = order == PixelOrder::Rgb ? 0 : 2, b = 2 - r;
    return body([=](int x, int y) {
        // Bottom-up buffers store the last picture row first.
        const int row = bottomUp ? height - 1 - y : y;
        const uint8_t *p =
            pixels + static_cast<ptrdiff_t>(row) * stride + static_cast<ptrdiff_t>(x) * bytesPerPixel;
        // The weights sum to 256, so >> 8 yields a weighted mean: white 255 stays 255.
        return (77 * p[r] + 150 * p[1] + 29 * p[b]) >> 8;
    });
}

} // namespace

// Paints a full frame into 4:2:0 planes of width x height: a background coloured by camera, the
// mark's two rows across the top, the name, time code and frame number, and a moving square.
void DrawFrame(uint8_t *const planes[3], const int strides[3], int width, int height, int frameIndex,
               Camera camera, double seconds, const std::string &label)
{
    Canvas canvas(planes, strides, width, height);
    const bool rear = camera == Camera::Rear;
    canvas.Fill(0, 0, width, height, rear ? FromRgb(120, 32, 28) : FromRgb(24, 56, 120));

    const Yuv white = FromRgb(255, 255, 255), black = FromRgb(0, 0, 0);
    // All blocks start at 0; the last block gathers the parity below.
    bool bits[kMarkBlocks] = {};
    bits[0] = true;
    bits[1] = rear;
    // Out-of-range frame numbers are clamped for the mark only; the number drawn as text stays
    // unclamped.
    const int index = std::clamp(frameIndex, 0, kMaxFrameIndex);
    for (int i = 0; i < kIndexBits; ++i) {
        // Most significant bit first, the order Decode reads back.
        bits[2 + i] = (index >> (kIndexBits - 1 - i)) & 1;
    }
    for (int i = 1; i < kMarkBlocks - 1; ++i) {
        bits[kMarkBlocks - 1] ^= bits[i];
    }
    const int rowH = MarkRowHeight(height);
    for (int i = 0; i < kMarkBlocks; ++i) {
        // Same block edges as Decode; a 1 is a white top and black bottom, a 0 the opposite.
        const int x0 = i * width / kMarkBlocks, x1 = (i + 1) * width / kMarkBlocks;
        canvas.Fill(x0, 0, x1, rowH, bits[i] ? white : black);
        canvas.Fill(x0, rowH, x1, 2 * rowH, bits[i] ? black : white);
    }

    // At least 1; for 1280 x 720 it is min(8, 13) = 8.
    const int scale = std::max(1, std::min(height / 90, width / (6 * 16)));
    const int left = 4 * scale;
    // Text starts 3 * scale below the mark; lines are 9 * scale apart, seven glyph rows plus a
    // gap.
    int y = 2 * rowH + 3 * scale;
    const std::string name = label.empty() ? (rear ? "REAR" : "FRONT") : label;
    canvas.Text(left, y, scale, name, white.y);
    y += 9 * scale;
    canvas.Text(left, y, scale, TimeCode(seconds), white.y);
    y += 9 * scale;
    // Appended, not "#" + ...: GCC 12 warns (-Wrestrict, falsely) on that in Release.
    std::string number = "#";
    number += std::to_string(frameIndex);
    // Drawn at twice the scale.
    canvas.Text(left, y, scale * 2, number, white.y);

    // Something that moves, for eyes: a square crossing the bottom edge every two seconds.
    const int size = rowH;
    // phase runs from 0 to 1 every two seconds; negative times count as 0. Example: 3.0 s gives
    // fmod 1.0, phase 0.5, the square halfway across.
    double phase = std::fmod(std::max(seconds, 0.0), 2.0) / 2.0;
    // Rounded down to even, so the square starts on a chroma cell boundary.
    int x = static_cast<int>(phase * (width - size)) & ~1;
    canvas.Fill(x, height - size, x + size, height, FromRgb(250, 210, 40));
}

// Reads a mark that starts at the picture's top-left corner, without searching for it.
FrameMark ReadFrameMark(const uint8_t *luma, int stride, int width, int height)
{
    if (!luma) {
        return {};
    }
    return Decode(width, height, [&](int x, int y) { return luma[static_cast<ptrdiff_t>(y) * stride + x]; });
}

int ReadFrameIndex(const uint8_t *luma, int stride, int width, int height)
{
    // Only the index; a picture without a mark yields the default FrameMark's index.
    return ReadFrameMark(luma, stride, width, height).index;
}

FrameMark ReadFrameMarkRgb(const uint8_t *pixels, int stride, int width, int height, int bytesPerPixel,
                           PixelOrder order, bool bottomUp)
{
    // The RGB form of ReadFrameMark: same decoding, luma computed per pixel.
    return WithRgbLuma(pixels, stride, height, bytesPerPixel, order, bottomUp,
                       [&](auto lumaAt) { return Decode(width, height, lumaAt); });
}

FrameMark FindFrameMark(const uint8_t *luma, int stride, int width, int height)
{
    // Search form: the mark may sit inside a darker surround.
    if (!luma) {
        return {};
    }
    return Find(width, height, [&](int x, int y) { return luma[static_cast<ptrdiff_t>(y) * stride + x]; });
}

FrameMark FindFrameMarkRgb(const uint8_t *pixels, int stride, int width, int height, int bytesPerPixel,
                           PixelOrder order, bool bottomUp)
{
    // The RGB form of FindFrameMark.
    return WithRgbLuma(pixels, stride, height, bytesPerPixel, order, bottomUp,
                       [&](auto lumaAt) { return Find(width, height, lumaAt); });
}

int ReadFrameIndexRgb(const uint8_t *pixels, int stride, int width, int height, int bytesPerPixel,
                      PixelOrder order, bool bottomUp)
{
    // Only the index of ReadFrameMarkRgb's result.
    return ReadFrameMarkRgb(pixels, stride, width, height, bytesPerPixel, order, bottomUp).index;
}

} // namespace trivex::mediagen
