// BMP, read by the program itself. An uncompressed BMP is a header, a palette and rows at known
// places in the file, so only the rows and columns the fit samples are read, each with one
// positioned read: bottom-up and top-down files alike, in a few kilobytes, as long as the rows
// end within the read cap. 1, 4 and 8 bits go through a palette, 16 and 32 bits through channel
// masks, 24 bits are blue, green, red. Run-length coded 4- and 8-bit files are read from start to
// end, as they must be, keeping only the sampled pixels' palette indices; embedded JPEG or PNG is
// refused.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "render/decoder_heap.h"
#include "render/picture.h"
#include "render/picture_decode.h"
#include "render/picture_fit.h"

namespace {

// The reason place_rows gives for sides or pixels past the bounds; read_header adds the numbers.
constexpr char TOO_LARGE[] = "too large";

// Neighbouring sampled pixels closer than this are read together.
constexpr int64_t BMP_GAP_BYTES = 4096;
constexpr int64_t BMP_READ_BYTES = 65536;
// The largest header, and the three masks that may follow it.
constexpr size_t BMP_HEAD_BYTES = 14 + 124 + 12;
constexpr int64_t BMP_MAX_SIDE = int64_t{1} << 24;
// What the work costs, in nanoseconds: a positioned read, a byte of sampled rows read and
// converted, a byte of run-length coded data decoded.
constexpr int64_t BMP_READ_NS = 1000;
constexpr int64_t BMP_ROW_BYTE_NS = 1;
constexpr int64_t BMP_RLE_BYTE_NS = 4;

uint32_t le(const uint8_t* p, int bytes)
{
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; i--)
        v = v << 8 | p[i];
    return v;
}

// Reads what the file holds at offset; past its end the bytes are zeros.
void read_at(int fd, uint8_t* data, size_t size, int64_t offset)
{
    size_t got = 0;
    while (got < size) {
        ssize_t n = pread(fd, data + got, size - got, static_cast<off_t>(offset) + static_cast<off_t>(got));
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    memset(data + got, 0, size - got);
}

// One channel through its mask: the mask's bits moved to the top of a byte, then spread over
// 0-255 by repeating them, so that a full channel of any width is 255.
struct Channel {
    uint32_t mask;
    int shift;
    int bits;
};

int high_bit(uint32_t z)
{
    return z ? 31 - __builtin_clz(z) : -1;
}

Channel channel(uint32_t mask)
{
    return {mask, high_bit(mask) - 7, __builtin_popcount(mask)};
}

uint8_t channel_value(const Channel& c, uint32_t v)
{
    static constexpr unsigned MULTIPLY[9] = {0, 0xff, 0x55, 0x49, 0x11, 0x21, 0x41, 0x81, 0x01};
    static constexpr int SHIFT[9] = {0, 0, 0, 1, 0, 2, 4, 6, 0};
    v &= c.mask;
    v = c.shift < 0 ? v << -c.shift : v >> c.shift;
    v >>= 8 - c.bits;
    return static_cast<uint8_t>((v * MULTIPLY[c.bits]) >> SHIFT[c.bits]);
}

enum class Layout { PALETTE, BGR, BGRA, MASKS };

struct Bmp {
    int fd;
    // 4 or 8 for run-length coded pixels of that many bits, 0 for plain rows.
    int rle;
    int64_t offset;
    int64_t w;
    int64_t h;
    bool bottom_up;
    int bpp;
    int64_t stride;
    Layout layout;
    Channel channels[3];
    uint8_t palette[256][3];
    // What is left of the decode's budget; below zero once it is spent, and the decode stops.
    int64_t work_left;
};

[[nodiscard]] bool refuse(char (&reason)[REASON_BYTES], const char* why)
{
    snprintf(reason, sizeof reason, "%s", why);
    return false;
}

constexpr int64_t FILE_HEADER_BYTES = 14;
// The info header's size tells its kind: OS/2's core header, then Windows' info header, its
// version with masks, and versions 4 and 5, which hold the masks in fixed places.
constexpr uint32_t CORE_HEADER = 12;
constexpr uint32_t INFO_HEADER = 40;
constexpr uint32_t INFO_MASKS_HEADER = 56;
constexpr uint32_t V4_HEADER = 108;
constexpr uint32_t V5_HEADER = 124;
constexpr int64_t V4_MASKS_AT = FILE_HEADER_BYTES + INFO_HEADER;
// The compressions; 4 and 5 embed a JPEG or a PNG.
constexpr uint32_t BI_RGB = 0;
constexpr uint32_t BI_RLE8 = 1;
constexpr uint32_t BI_RLE4 = 2;
constexpr uint32_t BI_BITFIELDS = 3;
constexpr uint32_t BI_JPEG = 4;

// The fields of the file and info headers the reader uses.
struct Info {
    uint32_t offset;
    uint32_t header;
    int64_t w;
    // Negative for rows stored top first.
    int64_t rows;
    int bpp;
    uint32_t compression;
};

// Each step below returns nullptr, or why the file is refused.
const char* read_info(const uint8_t* h, Info& info)
{
    if (h[0] != 'B' || h[1] != 'M')
        return "not BMP";
    info.offset = le(h + 10, 4);
    info.header = le(h + 14, 4);
    if (info.offset > INT32_MAX)
        return "bad BMP";
    uint32_t header = info.header;
    if (header != CORE_HEADER && header != INFO_HEADER && header != INFO_MASKS_HEADER && header != V4_HEADER &&
        header != V5_HEADER)
        return "unknown image type";
    uint32_t planes = 0;
    if (header == CORE_HEADER) {
        info.w = le(h + 18, 2);
        info.rows = le(h + 20, 2);
        planes = le(h + 22, 2);
        info.bpp = static_cast<int>(le(h + 24, 2));
        info.compression = BI_RGB;
    } else {
        info.w = le(h + 18, 4);
        info.rows = static_cast<int32_t>(le(h + 22, 4));
        planes = le(h + 26, 2);
        info.bpp = static_cast<int>(le(h + 28, 2));
        info.compression = le(h + 30, 4);
    }
    if (planes != 1)
        return "bad BMP";
    uint32_t compression = info.compression;
    if ((compression == BI_RLE8 && info.bpp != 8) || (compression == BI_RLE4 && info.bpp != 4))
        return "bad BMP";
    if (compression >= BI_JPEG)
        return "BMP JPEG/PNG";
    if (compression == BI_BITFIELDS && info.bpp != 16 && info.bpp != 32)
        return "bad BMP";
    return nullptr;
}

// The channel masks of 16- and 32-bit pixels: those the file gives (after a 40- or 56-byte
// header, or inside a larger one) or the defaults; and where the header and masks end.
const char* read_masks(const uint8_t* h, const Info& info, uint32_t (&masks)[4], int64_t& header_end)
{
    header_end = FILE_HEADER_BYTES + int64_t{info.header};
    bool given = info.compression == BI_BITFIELDS;
    bool defaults = false;
    if (info.header == INFO_HEADER || info.header == INFO_MASKS_HEADER) {
        if (info.bpp == 16 || info.bpp == 32) {
            if (given) {
                for (int i = 0; i < 3; i++)
                    masks[i] = le(h + header_end + 4 * i, 4);
                header_end += 12;
                if (masks[0] == masks[1] && masks[1] == masks[2])
                    return "bad BMP";
            } else {
                defaults = true;
            }
        }
    } else if (info.header == V4_HEADER || info.header == V5_HEADER) {
        for (int i = 0; i < 4; i++)
            masks[i] = le(h + V4_MASKS_AT + 4 * i, 4);
        defaults = !given;
    }
    if (!defaults)
        return nullptr;
    if (info.bpp == 16) {
        masks[0] = 31u << 10;
        masks[1] = 31u << 5;
        masks[2] = 31u;
    } else if (info.bpp == 32) {
        masks[0] = 0xFFu << 16;
        masks[1] = 0xFFu << 8;
        masks[2] = 0xFFu;
        masks[3] = 0xFFu << 24;
    } else {
        masks[0] = masks[1] = masks[2] = masks[3] = 0;
    }
    return nullptr;
}

// The size and the place of the rows, which must lie within the file and the read cap.
const char* place_rows(const PictureFile& file, const Info& info, Bmp& b)
{
    b.w = info.w;
    b.bpp = info.bpp;
    b.rle = info.compression == BI_RLE8 ? 8 : info.compression == BI_RLE4 ? 4 : 0;
    // A positive height stores the rows bottom first.
    b.bottom_up = info.rows > 0;
    b.h = info.rows < 0 ? -info.rows : info.rows;
    if (b.w > BMP_MAX_SIDE || b.h > BMP_MAX_SIDE || b.w * b.h > PICTURE_MAX_PIXELS)
        return TOO_LARGE;
    b.offset = info.offset;
    b.stride = (b.w * b.bpp + 31) / 32 * 4;
    if (b.rle || b.bpp < 1 || b.bpp > 32)
        return nullptr;
    // A file shorter than the rows its header declares is refused at once, rather than
    // filling in missing rows one by one: seconds of boot for a few bytes claiming millions.
    int64_t end = b.offset + b.stride * b.h;
    if (end > file.size)
        return "truncated";
    if (end > file.limit)
        return READ_CAP_REASON;
    return nullptr;
}

// The palette of 1-, 4- and 8-bit pixels, between the header and the rows.
const char* read_palette(Bmp& b, uint32_t header, int64_t header_end)
{
    int64_t palette = 0;
    int entry = header == CORE_HEADER ? 3 : 4;
    if (b.bpp < 16)
        palette = (b.offset - header_end) / entry;
    if (palette == 0 && b.offset != header_end)
        return "bad offset";
    if (b.bpp >= 16)
        return nullptr;
    if (palette <= 0 || palette > 256)
        return "invalid";
    if (b.bpp != 1 && b.bpp != 4 && b.bpp != 8)
        return "bad bpp";
    uint8_t raw[256 * 4];
    read_at(b.fd, raw, static_cast<size_t>(palette * entry), header_end);
    // Indices past the palette show black.
    memset(b.palette, 0, sizeof b.palette);
    for (int64_t i = 0; i < palette; i++) {
        const uint8_t* p = raw + i * entry;
        b.palette[i][0] = p[2];
        b.palette[i][1] = p[1];
        b.palette[i][2] = p[0];
    }
    return nullptr;
}

const char* choose_layout(Bmp& b, const uint32_t (&masks)[4])
{
    if (b.bpp < 16) {
        b.layout = Layout::PALETTE;
        return nullptr;
    }
    if (b.bpp == 24) {
        b.layout = Layout::BGR;
        return nullptr;
    }
    if (b.bpp == 32 && masks[2] == 0xFF && masks[1] == 0xFF00 && masks[0] == 0xFF0000 && masks[3] == 0xFF000000u) {
        b.layout = Layout::BGRA;
        return nullptr;
    }
    if (!masks[0] || !masks[1] || !masks[2] || (b.bpp != 16 && b.bpp != 32))
        return "bad masks";
    for (int i = 0; i < 3; i++) {
        b.channels[i] = channel(masks[i]);
        if (b.channels[i].bits > 8)
            return "bad masks";
    }
    if (__builtin_popcount(masks[3]) > 8)
        return "bad masks";
    b.layout = Layout::MASKS;
    return nullptr;
}

// The header, masks, palette and layout, in that order; the first step that fails gives the reason.
bool read_header(const PictureFile& file, Bmp& b, char (&reason)[REASON_BYTES])
{
    uint8_t h[BMP_HEAD_BYTES];
    read_at(b.fd, h, sizeof h, 0);
    Info info{};
    uint32_t masks[4] = {};
    int64_t header_end = 0;
    const char* why = read_info(h, info);
    if (!why)
        why = read_masks(h, info, masks, header_end);
    if (!why)
        why = place_rows(file, info, b);
    if (!why)
        why = read_palette(b, info.header, header_end);
    if (!why)
        why = choose_layout(b, masks);
    if (!why && (b.w == 0 || b.h == 0))
        why = "empty image";
    if (why && strcmp(why, TOO_LARGE) == 0) {
        // Sides past the bound are refused before their product could overflow.
        if (b.w > BMP_MAX_SIDE || b.h > BMP_MAX_SIDE)
            snprintf(reason, sizeof reason, "too large (%lldx%lld; at most %lld pixels a side)",
                     static_cast<long long>(b.w), static_cast<long long>(b.h), static_cast<long long>(BMP_MAX_SIDE));
        else
            refuse_size(reason, sizeof reason, b.w, b.h, PICTURE_MAX_PIXELS);
        return false;
    }
    return why ? refuse(reason, why) : true;
}

int64_t first_byte(const Bmp& b, int x)
{
    return int64_t{x} * b.bpp / 8;
}

int64_t end_byte(const Bmp& b, int x)
{
    return (int64_t{x} * b.bpp + b.bpp + 7) / 8;
}

void convert(const Bmp& b, const uint8_t* bytes, int x, uint8_t* rgb)
{
    switch (b.layout) {
    case Layout::PALETTE: {
        unsigned index = bytes[0];
        if (b.bpp == 1)
            index = index >> (7 - (x & 7)) & 1;
        else if (b.bpp == 4)
            index = x & 1 ? index & 15 : index >> 4;
        memcpy(rgb, b.palette[index], 3);
        return;
    }
    case Layout::BGR:
    case Layout::BGRA:
        rgb[0] = bytes[2];
        rgb[1] = bytes[1];
        rgb[2] = bytes[0];
        return;
    case Layout::MASKS: {
        uint32_t v = le(bytes, b.bpp / 8);
        for (int i = 0; i < 3; i++)
            rgb[i] = channel_value(b.channels[i], v);
        return;
    }
    }
}

// The sampled columns of source row y (top first) into rgb, neighbours read together; false
// once the budget is spent.
bool read_row(Bmp& b, const SampledColumns& columns, int y, uint8_t* buffer, uint8_t* rgb)
{
    int64_t row = b.bottom_up ? b.h - 1 - y : y;
    int64_t start = b.offset + row * b.stride;
    for (int i = 0; i < columns.count;) {
        int64_t from = first_byte(b, columns.source[i]);
        int64_t to = end_byte(b, columns.source[i]);
        int j = i + 1;
        while (j < columns.count && first_byte(b, columns.source[j]) - to < BMP_GAP_BYTES &&
               end_byte(b, columns.source[j]) - from <= BMP_READ_BYTES)
            to = end_byte(b, columns.source[j++]);
        if (!spend_work(b.work_left, BMP_READ_NS + (to - from) * BMP_ROW_BYTE_NS))
            return false;
        read_at(b.fd, buffer, static_cast<size_t>(to - from), start + from);
        for (; i < j; i++)
            convert(b, buffer + (first_byte(b, columns.source[i]) - from), columns.source[i],
                    rgb + static_cast<size_t>(i) * 3);
    }
    return true;
}

// The run-length coded data from the pixels' offset on, byte by byte, within the file's limit.
struct Stream {
    int fd;
    int64_t at;
    int64_t end;
    uint8_t* buffer;
    size_t have;
    size_t next;
    // Every byte up to the limit was taken.
    bool ended;
    int64_t* work_left;
};

int stream_byte(Stream& s)
{
    if (s.next == s.have) {
        if (s.at >= s.end) {
            s.ended = true;
            return -1;
        }
        int64_t room = s.end - s.at;
        size_t want = room < BMP_READ_BYTES ? static_cast<size_t>(room) : static_cast<size_t>(BMP_READ_BYTES);
        if (!spend_work(*s.work_left, BMP_READ_NS + static_cast<int64_t>(want) * BMP_RLE_BYTE_NS))
            return -1;
        ssize_t n = pread(s.fd, s.buffer, want, static_cast<off_t>(s.at));
        if (n <= 0)
            return -1;
        s.at += n;
        s.have = static_cast<size_t>(n);
        s.next = 0;
    }
    return s.buffer[s.next++];
}

// The palette indices of the sampled pixels of the rows the fit samples.
struct RleTarget {
    const SampledColumns* columns;
    uint8_t* indices;
    // The kept rows by their place in the file, ascending, and where each one's indices sit.
    int file_rows[2 * 240];
    int slots[2 * 240];
    int count;
    int next;
};

uint8_t* kept_row(RleTarget& t, int64_t y)
{
    while (t.next < t.count && t.file_rows[t.next] < y)
        t.next++;
    if (t.next < t.count && t.file_rows[t.next] == y)
        return t.indices + static_cast<size_t>(t.slots[t.next]) * static_cast<size_t>(t.columns->count);
    return nullptr;
}

// n pixels from column x on; pixel i is value(i).
template <typename Value>
void put_run(const RleTarget& t, uint8_t* row, int64_t x, int n, Value value)
{
    const int* first = t.columns->source;
    const int* last = first + t.columns->count;
    // Past the last sampled column (a hostile file can run far past the edge) nothing is kept.
    if (!row || first == last || x > last[-1])
        return;
    for (const int* c = std::lower_bound(first, last, x); c != last && *c < x + n; c++)
        row[c - first] = value(static_cast<int>(*c - x));
}

// Decodes until the end of the bitmap, of the rows or of the data, or until the budget is spent.
// Undrawn pixels keep index 0. False when the data runs on to the read cap.
bool decode_rle(Bmp& b, const PictureFile& file, RleTarget& t, uint8_t* buffer)
{
    Stream s{b.fd, b.offset, file.limit, buffer, 0, 0, false, &b.work_left};
    int64_t x = 0;
    int64_t y = 0;
    uint8_t* row = kept_row(t, 0);
    uint8_t pixels[255];
    while (y < b.h) {
        int n = stream_byte(s);
        int c = stream_byte(s);
        if (c < 0)
            break;
        if (n > 0) {
            if (b.rle == 8)
                put_run(t, row, x, n, [c](int) { return static_cast<uint8_t>(c); });
            else
                put_run(t, row, x, n, [c](int i) { return static_cast<uint8_t>(i & 1 ? c & 15 : c >> 4); });
            x += n;
        } else if (c == 0) {
            x = 0;
            row = kept_row(t, ++y);
        } else if (c == 1) {
            break;
        } else if (c == 2) {
            int dx = stream_byte(s);
            int dy = stream_byte(s);
            if (dy < 0)
                break;
            x += dx;
            y += dy;
            row = kept_row(t, y);
        } else {
            // c pixels as they are, padded to an even number of bytes.
            int bytes = b.rle == 8 ? c : (c + 1) / 2;
            for (int i = 0; i < bytes + (bytes & 1); i++) {
                int v = stream_byte(s);
                if (v < 0)
                    break;
                if (i >= bytes)
                    continue;
                if (b.rle == 8) {
                    pixels[i] = static_cast<uint8_t>(v);
                } else {
                    pixels[2 * i] = static_cast<uint8_t>(v >> 4);
                    if (2 * i + 1 < c)
                        pixels[2 * i + 1] = static_cast<uint8_t>(v & 15);
                }
            }
            put_run(t, row, x, c, [&pixels](int i) { return pixels[i]; });
            x += c;
        }
    }
    return !(file.capped && s.ended);
}

// Fits a run-length coded file; nullptr, or why it cannot be.
const char* fit_rle(Bmp& b, const PictureFile& file, RowFitter& fitter, const SampledColumns& columns, uint8_t* buffer)
{
    RleTarget t{};
    t.columns = &columns;
    const FitPlan& plan = fitter.plan;
    int upright[2 * 240];
    for (int r = 0; r < plan.dh; r++) {
        Tap tap = fit_tap(r, plan.scale, plan.src_h);
        for (int y : {tap.first, tap.second})
            if (t.count == 0 || upright[t.count - 1] < y)
                upright[t.count++] = y;
    }
    for (int k = 0; k < t.count; k++) {
        int slot = b.bottom_up ? t.count - 1 - k : k;
        t.slots[k] = slot;
        t.file_rows[k] = b.bottom_up ? static_cast<int>(b.h - 1 - upright[slot]) : upright[slot];
    }
    t.indices = static_cast<uint8_t*>(decoder_alloc(static_cast<size_t>(t.count) * static_cast<size_t>(columns.count)));
    if (!t.indices)
        return "outofmem";
    bool whole = decode_rle(b, file, t, buffer);
    for (int k = 0; whole && b.work_left >= 0 && k < t.count; k++) {
        const uint8_t* indices = t.indices + static_cast<size_t>(k) * static_cast<size_t>(columns.count);
        uint8_t* rgb = row_fitter_slot(fitter, upright[k]);
        for (int j = 0; j < columns.count; j++)
            memcpy(rgb + 3 * j, b.palette[indices[j]], 3);
        row_fitter_add(fitter, upright[k]);
    }
    decoder_free(t.indices);
    return whole ? nullptr : READ_CAP_REASON;
}

// Only the rows the taps name, in order: the fitter keeps the last two, which are the two a
// target row needs. Stops when the budget is spent.
void fit_rows(Bmp& b, RowFitter& fitter, const SampledColumns& columns, uint8_t* buffer)
{
    const FitPlan& plan = fitter.plan;
    int last = -1;
    for (int r = 0; r < plan.dh; r++) {
        Tap t = fit_tap(r, plan.scale, plan.src_h);
        for (int y : {t.first, t.second}) {
            if (y <= last)
                continue;
            if (!read_row(b, columns, y, buffer, row_fitter_slot(fitter, y)))
                return;
            row_fitter_add(fitter, y);
            last = y;
        }
    }
}

}  // namespace

bool decode_bmp(const PictureFile& file, Picture& out, char (&reason)[REASON_BYTES])
{
    Bmp b{};
    b.fd = fileno(file.f);
    b.work_left = file.budget;
    if (!read_header(file, b, reason))
        return false;
    FitPlan plan = plan_fit(static_cast<int>(b.w), static_cast<int>(b.h));
    RowFitter fitter{};
    SampledColumns columns{};
    auto* buffer = static_cast<uint8_t*>(decoder_alloc(BMP_READ_BYTES));
    const char* why = buffer && row_fitter_start_sampled(fitter, plan, out, columns) ? nullptr : "outofmem";
    if (!why && b.rle)
        why = fit_rle(b, file, fitter, columns, buffer);
    else if (!why)
        fit_rows(b, fitter, columns, buffer);
    if (fitter.window)
        row_fitter_end(fitter);
    decoder_free(buffer);
    if (why)
        return refuse(reason, why);
    if (b.work_left < 0) {
        budget_reason(file, reason, sizeof reason);
        return false;
    }
    return true;
}
