// Writes the bundled sample storage (examples/storage): a theme, two splash pictures, a firmware
// table and a stock picture under gridlaunch/, and under mods/ five OS folders that between them
// name their start script, title and picture in every supported way, plus a hidden folder and a
// plain file the menu must pass over. Every picture is drawn here from gradients and shapes.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace {

// Only drum() uses it, to space the eight lugs around the rim.
constexpr double PI = 3.14159265358979323846;

// Channels run from 0 to 255 but stay doubles, so a picture built from many translucent layers is
// rounded once, in rgb_bytes, and not after each blend.
struct Rgb {
    double r, g, b;
};

// Takes 0xRRGGBB and ignores the bits above it: 0xF77F00 gives 247, 127, 0.
constexpr Rgb hex(uint32_t v)
{
    return {double((v >> 16) & 0xFF), double((v >> 8) & 0xFF), double(v & 0xFF)};
}

// Linear blend: t = 0 gives a, t = 1 gives b. t is not clamped here, so callers keep it within 0
// and 1; paint does so through clamp01 and its alpha, along through its choice of stops.
Rgb mix(Rgb a, Rgb b, double t)
{
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

double clamp01(double v)
{
    return std::clamp(v, 0.0, 1.0);
}

// Pixels lie row by row from the top left with no padding, the order rgb_bytes and the stb writers
// rely on. They start black. at() checks no bounds; the loops here stay within w and h.
struct Image {
    int w, h;
    std::vector<Rgb> px;
    Image(int width, int height) : w(width), h(height), px(size_t(width) * size_t(height)) {}
    Rgb& at(int x, int y) { return px[size_t(y) * size_t(w) + size_t(x)]; }
};

// pos is a fraction of the height, 0 at the top and 1 at the bottom. A list of stops must not be
// empty and must be in ascending order of pos, since along() takes the first stop at or beyond t.
struct Stop {
    double pos;
    Rgb colour;
};

// Outside the stops the nearest end colour holds. Between them the two neighbours are blended:
// with stops at 0 and 0.55, t = 0.11 lies a fifth of the way from the first colour to the second.
Rgb along(const std::vector<Stop>& stops, double t)
{
    if (t <= stops.front().pos)
        return stops.front().colour;
    for (size_t i = 1; i < stops.size(); i++) {
        if (t <= stops[i].pos) {
            // Never zero: t was already found greater than stops[i - 1].pos, by the test above the
            // loop or by the previous round, and it is at most stops[i].pos. Two stops at the same
            // position are therefore harmless.
            double span = stops[i].pos - stops[i - 1].pos;
            return mix(stops[i - 1].colour, stops[i].colour, (t - stops[i - 1].pos) / span);
        }
    }
    return stops.back().colour;
}

// Overwrites the whole picture, so it has to come before any shape. Sampling at row centres keeps
// t inside 0 and 1: for 240 rows it runs from about 0.002 to 0.998.
void vertical_gradient(Image& img, const std::vector<Stop>& stops)
{
    for (int y = 0; y < img.h; y++) {
        Rgb c = along(stops, (y + 0.5) / img.h);
        for (int x = 0; x < img.w; x++)
            img.at(x, y) = c;
    }
}

// Every shape below is painted through a coverage function of the pixel centre, which gives
// one pixel of anti-aliasing from a signed distance (negative inside).
template <typename Coverage>
void paint(Image& img, Rgb colour, double alpha, Coverage coverage)
{
    // Visits the pixels of the image and no others, so shapes may reach past the borders and are
    // simply cut off. Each call blends over what is already there, which makes the order of calls
    // the stacking order. Coverage may return any number; it is clamped before alpha scales it.
    for (int y = 0; y < img.h; y++) {
        for (int x = 0; x < img.w; x++) {
            double a = alpha * clamp01(coverage(x + 0.5, y + 0.5));
            if (a > 0)
                img.at(x, y) = mix(img.at(x, y), colour, a);
        }
    }
}

double edge(double distance)
{
    return clamp01(0.5 - distance);
}

// The signed distance is the distance to the centre minus r, so a pixel whose centre lies exactly
// on the circle is half covered.
void disc(Image& img, double cx, double cy, double r, Rgb colour, double alpha = 1)
{
    paint(img, colour, alpha, [=](double x, double y) { return edge(std::hypot(x - cx, y - cy) - r); });
}

// r is the middle of the stroke, which extends width / 2 to both sides: r = 58 with width 3 covers
// from 56.5 to 59.5.
void ring(Image& img, double cx, double cy, double r, double width, Rgb colour, double alpha = 1)
{
    paint(img, colour, alpha,
          [=](double x, double y) { return edge(std::fabs(std::hypot(x - cx, y - cy) - r) - width / 2); });
}

// A bell-shaped falloff without an outline, so edge() is not used. radius is where the strength
// has dropped to about 37 percent, not where the light ends; at twice the radius about 2 percent
// is left. Draw it before the shape that is to stand in front of it.
void glow(Image& img, double cx, double cy, double radius, Rgb colour, double alpha)
{
    paint(img, colour, alpha, [=](double x, double y) {
        double d = std::hypot(x - cx, y - cy) / radius;
        return std::exp(-d * d);
    });
}

void rounded_rect(Image& img, double x0, double y0, double x1, double y1, double r, Rgb colour, double alpha = 1)
{
    // Measures how far the pixel lies outside an inner rectangle shrunk by r on all sides, then
    // subtracts r; this rounds the corners and leaves the sides straight. For a pad 31 wide with r
    // = 5 the inner half width is 10.5, so a point 15.5 from the centre on the middle row gives 5
    // - 5 = 0, half coverage. r must not exceed half the shorter side.
    paint(img, colour, alpha, [=](double x, double y) {
        double qx = std::max(std::fabs(x - (x0 + x1) / 2) - ((x1 - x0) / 2 - r), 0.0);
        double qy = std::max(std::fabs(y - (y0 + y1) / 2) - ((y1 - y0) / 2 - r), 0.0);
        return edge(std::hypot(qx, qy) - r);
    });
}

// Fills everything below the curve y = ridge(x).
template <typename Ridge>
void band(Image& img, Rgb colour, double alpha, Ridge ridge)
{
    // The distance is taken straight down rather than at right angles to the curve, so the soft
    // edge is one pixel high: half covered on the curve, fully covered from half a pixel below it.
    // The rest of the column down to the bottom is filled, so later bands must start lower to
    // leave earlier ones visible.
    paint(img, colour, alpha, [=](double x, double y) { return y - ridge(x) + 0.5; });
}

// The two ends must differ, because their squared distance is a divisor.
void line(Image& img, double ax, double ay, double bx, double by, double width, Rgb colour, double alpha = 1)
{
    paint(img, colour, alpha, [=](double x, double y) {
        double dx = bx - ax, dy = by - ay;
        // Position of the nearest point along the segment, 0 at a and 1 at b. Clamping it makes
        // pixels beyond an end measure to that end, which gives the line round caps.
        double t = clamp01(((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy));
        return edge(std::hypot(x - (ax + t * dx), y - (ay + t * dy)) - width / 2);
    });
}

// Packs the picture as red, green, blue, three bytes a pixel with no padding between rows, the
// layout the stb writers are handed and write_raw reorders. Values are clamped before rounding so
// that none can wrap around in the byte.
std::vector<unsigned char> rgb_bytes(const Image& img)
{
    std::vector<unsigned char> out;
    out.reserve(img.px.size() * 3);
    for (const Rgb& p : img.px) {
        for (double c : {p.r, p.g, p.b})
            out.push_back((unsigned char)std::lround(std::clamp(c, 0.0, 255.0)));
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// The pictures

Image splash_dark()
{
    Image img(320, 240);
    // Back to front: sky, glow, disc, rings, then three bands. The bands start around 190, 206 and
    // 222, and as each fills to the bottom, the next one leaves a strip of the one before visible.
    vertical_gradient(img, {{0, hex(0x0B0E1F)}, {0.55, hex(0x1B1642)}, {1, hex(0x3A1E4F)}});
    glow(img, 160, 104, 95, hex(0x5C6BFF), 0.38);
    disc(img, 160, 104, 46, hex(0x202A66), 0.9);
    ring(img, 160, 104, 58, 3, hex(0x9FB0FF));
    ring(img, 160, 104, 72, 1.5, hex(0x9FB0FF), 0.45);
    band(img, hex(0x2C1A55), 0.9, [](double x) { return 190 + 9 * std::sin(x / 41.0); });
    band(img, hex(0x241244), 1, [](double x) { return 206 + 7 * std::sin(x / 29.0 + 1.7); });
    band(img, hex(0x180C30), 1, [](double x) { return 222 + 5 * std::sin(x / 23.0 + 0.4); });
    return img;
}

Image splash_light()
{
    Image img(320, 240);
    vertical_gradient(img, {{0, hex(0xF4EFE6)}, {0.6, hex(0xECE4F1)}, {1, hex(0xDCE8F3)}});
    // The discs overlap and are translucent, so their shared areas show mixed colours; changing
    // their order changes those mixes.
    disc(img, 126, 112, 64, hex(0xF6B99A), 0.75);
    disc(img, 198, 100, 54, hex(0xA8DCC8), 0.7);
    disc(img, 170, 150, 44, hex(0xC4B5E8), 0.65);
    ring(img, 160, 118, 96, 2, hex(0x8C7FB0), 0.5);
    band(img, hex(0xFFFFFF), 0.45, [](double x) { return 212 + 6 * std::sin(x / 37.0); });
    return img;
}

// The stock entry: a four-by-four grid of pads with a few of them lit.
Image stock_pads()
{
    Image img(320, 240);
    vertical_gradient(img, {{0, hex(0x1C1E24)}, {1, hex(0x0D0E11)}});
    const bool lit[4][4] = {{false, true, false, false},
                            {false, false, true, false},
                            {true, false, false, true},
                            {false, true, false, false}};
    const Rgb warm[4] = {hex(0xD62828), hex(0xF77F00), hex(0xFCBF49), hex(0xE85D75)};
    for (int row = 0; row < 4; row++) {
        for (int col = 0; col < 4; col++) {
            // Sized to sit between the menu's top and bottom bars.
            const double size = 31, pitch = 38;
            // Centres the grid: four pads span 3 * 38 + 31 = 145 pixels, so they run from 87.5 to
            // 232.5 across and 47.5 to 192.5 down, around the middle at 160, 120. A change of size
            // or pitch needs new offsets.
            double x0 = 87.5 + col * pitch, y0 = 47.5 + row * pitch;
            if (lit[row][col]) {
                // Walks the four colours along the diagonals: the lit pad in row 2, column 3 gives
                // 5 % 4 = 1, the second colour.
                Rgb c = warm[(row + col) % 4];
                glow(img, x0 + size / 2, y0 + size / 2, 28, c, 0.35);
                rounded_rect(img, x0, y0, x0 + size, y0 + size, 5, c);
                rounded_rect(img, x0 + 5, y0 + 5, x0 + size - 5, y0 + size - 5, 3, hex(0xFFFFFF), 0.18);
            } else {
                // The pad is drawn twice, the second time a pixel smaller on each side, which
                // leaves the first colour as a thin border.
                rounded_rect(img, x0, y0, x0 + size, y0 + size, 5, hex(0x2C2F38));
                rounded_rect(img, x0 + 1, y0 + 1, x0 + size - 1, y0 + size - 1, 4, hex(0x353945));
            }
        }
    }
    return img;
}

// Wavetable Lab: layered sine bands.
Image waves()
{
    Image img(320, 240);
    vertical_gradient(img, {{0, hex(0x0E2A38)}, {1, hex(0x123F4F)}});
    glow(img, 248, 52, 44, hex(0xF4E3B2), 0.3);
    disc(img, 248, 52, 18, hex(0xF4E3B2), 0.9);
    const Rgb colours[4] = {hex(0x1F6F8B), hex(0x2A9D8F), hex(0x8AB17D), hex(0xE9C46A)};
    for (int i = 0; i < 4; i++) {
        // From the first band to the last the base line drops from 96 to 186 while the waves get
        // flatter (26 down to 14) and longer. The phase shift keeps the crests from lining up.
        double base = 96 + i * 30, amp = 26 - i * 4, period = 38 + i * 9, phase = i * 1.3;
        band(img, colours[i], 0.92, [=](double x) { return base + amp * std::sin(x / period + phase); });
    }
    return img;
}

// Tracker Sessions: a striped sun over a perspective grid, 16:9 so the menu letterboxes it.
Image sunset()
{
    Image img(480, 270);
    const double horizon = 172;
    // The two stops 0.001 apart make a hard horizon. That gap is 0.27 of a row, and no row centre
    // falls in it: row 171 samples 0.6352, before the first of them, and row 172 samples 0.6389,
    // after the second.
    vertical_gradient(img, {{0, hex(0x2B1055)},
                            {0.42, hex(0x7A2A8C)},
                            {0.62, hex(0xF0628A)},
                            {horizon / 270, hex(0xFFB36B)},
                            {horizon / 270 + 0.001, hex(0x1A0B2E)},
                            {1, hex(0x2A0F45)}});
    const double cx = 240, cy = 150, r = 78;
    for (int y = 0; y < img.h; y++) {
        // The blend runs over the full disc from 72 to 228, but rows below the horizon are
        // skipped, so the visible sun stops about 64 percent of the way to the second colour.
        Rgb c = mix(hex(0xFFE66D), hex(0xFF4F8B), clamp01((y - (cy - r)) / (2 * r)));
        for (int x = 0; x < img.w; x++) {
            double px = x + 0.5, py = y + 0.5;
            if (py > horizon)
                continue;
            double a = edge(std::hypot(px - cx, py - cy) - r);
            // Gaps widen towards the horizon, the classic striped sun.
            if (py > cy - 10) {
                // k counts stripes of 11 pixels from y = 140 down; its whole part numbers the
                // stripe and frac is the place within it. The top of each stripe is left out: 14
                // percent of the first, 23 of the second, 32 of the third, which comes to 2, 3 and
                // 4 rows of sky.
                double k = (py - (cy - 10)) / 11.0;
                double frac = k - std::floor(k);
                double gap = 0.14 + 0.09 * std::floor(k);
                if (frac < gap)
                    a = 0;
            }
            if (a > 0)
                img.at(x, y) = mix(img.at(x, y), c, a);
        }
    }
    const Rgb grid = hex(0xFF4FA3);
    // The lines fan out from 14 pixels apart at the horizon to 90 at the bottom. The outer ones
    // end far outside the picture, at 240 + 9 * 90 = 1050 on the right, and paint cuts them off.
    for (int i = -9; i <= 9; i++)
        line(img, cx + i * 14, horizon, cx + i * 90, 270, 1.4, grid, 0.7);
    // Distances grow by a factor of 1.55 to suggest depth: 4, 6.2, 9.6 and so on to about 86,
    // eight lines before the next would pass the bottom. d must start above zero, or multiplying
    // would never move it and the loop would not end.
    for (double d = 4; horizon + d < 270; d *= 1.55)
        line(img, 0, horizon + d, 480, horizon + d, 1.3, grid, 0.7);
    line(img, 0, horizon, 480, horizon, 1.5, hex(0xFFD1E8), 0.9);
    return img;
}

// Drum Box: a drum head seen from above, small so the loader enlarges it.
Image drum()
{
    Image img(160, 120);
    vertical_gradient(img, {{0, hex(0x4A2612)}, {1, hex(0x2A140A)}});
    const double cx = 80, cy = 60;
    glow(img, cx, cy, 60, hex(0xF77F00), 0.25);
    // The smaller disc on top leaves a rim 6 pixels wide, from 42 to 48.
    disc(img, cx, cy, 48, hex(0xB23A1E));
    disc(img, cx, cy, 42, hex(0xF2E6CF));
    glow(img, cx - 10, cy - 12, 26, hex(0xFFFFFF), 0.35);
    ring(img, cx, cy, 16, 1.2, hex(0xC9B99A), 0.8);
    disc(img, cx, cy, 5, hex(0xC9B99A), 0.7);
    for (int i = 0; i < 8; i++) {
        // An eighth of a turn between lugs, with half of that as an offset, so none sits straight
        // above, below or beside the centre.
        double a = i * PI / 4 + PI / 8;
        disc(img, cx + 48 * std::cos(a), cy + 48 * std::sin(a), 4, hex(0xD9D9D9));
    }
    return img;
}

// bare-linux: a moon over two mountain ridges, stored as a raw frame.
double ridge(double x, const double* points, int n, double step)
{
    // Joins points spaced step apart with straight lines. The index stops at n - 2 so that
    // points[i + 1] exists; with 9 points 40 apart, x = 319.5 uses points 7 and 8. n must be at
    // least 2. For example, x = 20 lies halfway between 150 and 118 and gives 134.
    int i = std::clamp(int(x / step), 0, n - 2);
    return points[i] + (points[i + 1] - points[i]) * (x / step - i);
}

Image mountains()
{
    Image img(320, 240);
    vertical_gradient(img, {{0, hex(0x08161A)}, {0.7, hex(0x133A36)}, {1, hex(0x1D4D40)}});
    glow(img, 236, 62, 50, hex(0xDFF5E1), 0.22);
    disc(img, 236, 62, 20, hex(0xE8F5E4));
    // Static, so the capture-less lambdas below can name the arrays. Values are heights in rows
    // from the top, so smaller numbers are higher peaks.
    static const double back[] = {150, 118, 132, 96, 124, 108, 140, 112, 128};
    static const double front[] = {196, 170, 182, 150, 176, 160, 188, 166, 180};
    band(img, hex(0x1E5A4C), 1, [](double x) { return ridge(x, back, 9, 40); });
    band(img, hex(0x2E7D5B), 1, [](double x) { return ridge(x, front, 9, 40); });
    band(img, hex(0x163F33), 1, [](double x) { return 218 + 3 * std::sin(x / 17.0); });
    return img;
}

// ---------------------------------------------------------------------------------------------
// Files

char root[1024];
// Counts what could not be made. A failure does not stop the run: the remaining files are still
// tried and reported, and main turns the count into the exit status.
int failures = 0;

// The result lives in one static buffer that the next call overwrites, so use it before calling
// under() again and never keep two at once. root must be set first.
const char* under(const char* rel)
{
    static char path[2048];
    snprintf(path, sizeof path, "%s/%s", root, rel);
    return path;
}

void make_dir(const char* rel)
{
    const char* path = under(rel);
    // An existing folder is accepted, so the tool can run again over its own output. mkdir makes
    // one level, so parents have to be made first.
    if (mkdir(path, 0755) != 0 && errno != EEXIST) {
        fprintf(stderr, "cannot create %s: %s\n", path, strerror(errno));
        failures++;
    }
}

void write_file(const char* rel, const void* data, size_t size, mode_t mode = 0644)
{
    const char* path = under(rel);
    FILE* f = fopen(path, "wb");
    // fclose is part of the test because buffered bytes may not reach the disk until then, and a
    // full disk can show up there first. The size comparison catches a short write.
    if (!f || fwrite(data, 1, size, f) != size || fclose(f) != 0) {
        fprintf(stderr, "cannot write %s\n", path);
        failures++;
        return;
    }
    // Sets the mode explicitly because fopen creates files without execute permission and subject
    // to the umask. It also applies when the file already existed.
    chmod(path, mode);
}

// Writes the characters without the terminating zero.
void write_text(const char* rel, const char* text, mode_t mode = 0644)
{
    write_file(rel, text, strlen(text), mode);
}

void write_script(const char* rel, const char* text)
{
    write_text(rel, text, 0755);
}

// Takes the result of an stb writer, where 0 means failure. It is given rel and builds the path
// again for the message, as the writer's own path has been used by then.
void check(int ok, const char* rel)
{
    if (!ok) {
        fprintf(stderr, "cannot write %s\n", under(rel));
        failures++;
    }
}

void write_png(const char* rel, const Image& img)
{
    std::vector<unsigned char> bytes = rgb_bytes(img);
    // The last argument is the length of a row in bytes, equal to the packed width because
    // rgb_bytes adds no padding.
    check(stbi_write_png(under(rel), img.w, img.h, 3, bytes.data(), img.w * 3), rel);
}

void write_jpeg(const char* rel, const Image& img)
{
    std::vector<unsigned char> bytes = rgb_bytes(img);
    // 85 is the JPEG quality on stb's scale of 1 to 100.
    check(stbi_write_jpg(under(rel), img.w, img.h, 3, bytes.data(), 85), rel);
}

void write_bmp(const char* rel, const Image& img)
{
    std::vector<unsigned char> bytes = rgb_bytes(img);
    check(stbi_write_bmp(under(rel), img.w, img.h, 3, bytes.data()), rel);
}

// A raw frame is the screen's own format: 320x240 little-endian words 0xAARRGGBB. The alpha byte
// is set as a framebuffer dump would have it; the menu ignores it.
void write_raw(const char* rel, const Image& img)
{
    // The caller passes a 320 by 240 picture, which makes 320 * 240 * 4 = 307200 bytes; the size
    // is not checked here and the file has no header to record it.
    std::vector<unsigned char> bytes = rgb_bytes(img);
    std::vector<unsigned char> frame;
    frame.reserve(size_t(img.w) * size_t(img.h) * 4);
    for (size_t i = 0; i < bytes.size(); i += 3) {
        // Little-endian order puts blue first: the colour 0xF77F00 is stored as 00 7F F7 FF.
        frame.push_back(bytes[i + 2]);
        frame.push_back(bytes[i + 1]);
        frame.push_back(bytes[i]);
        frame.push_back(0xFF);
    }
    write_file(rel, frame.data(), frame.size());
}

// ---------------------------------------------------------------------------------------------
// The storage

const char THEME[] = "# gridlaunch theme\n"
                     "# KEY=#RRGGBB sets a colour, KEY=0-100 an opacity in percent (0 invisible, 100 solid).\n"
                     "# Keys are upper case, with no blank before '='; text after a blank is ignored.\n"
                     "\n"
                     "# A cool blue accent on the bar lines and the arrows.\n"
                     "TOP_BAR_LINE=#4FA3D9\n"
                     "BOTTOM_BAR_LINE=#4FA3D9\n"
                     "TOP_BAR_COUNTDOWN=#9CCBEA\n"
                     "BOTTOM_BAR_ARROWS=#9CCBEA   lighter than the lines\n"
                     "\n"
                     "# Entries without a picture of their own.\n"
                     "TEMPLATE_BG=#101820\n"
                     "TEMPLATE_TEXT=#4FA3D9\n"
                     "TEMPLATE_SUBTEXT=#7A8C99\n"
                     "\n"
                     "# The switch-off question.\n"
                     "POPUP_BORDER=4FA3D9\n"
                     "\n"
                     "# Values may be quoted:\n"
                     "#POPUP_BG=\"#1C2430\"\n"
                     "# Lighter bars:\n"
                     "#TOP_BAR_OPACITY=55\n";

// The digests are invented: a table on a real device lists the digests of the stock application
// builds it knows.
const char FIRMWARE_TABLE[] = "# sha256 of the stock application                              version\n"
                              "3f6c1e0a9b8d47e25c13f09a6d8e2b7c4a51f3e8d0c9b6a7e2f41d58c3a09b76  2.10.1\n"
                              "a07d5e92c4b13f68e0d9a2c7b5f18e43d6c0a9b2e7f35d184c6a0b9e2d7f1c35  2.11.4\n";

const char NOTES[] = "Each folder here is one OS the boot menu can start. A folder needs a start script:\n"
                     "autorun.sh, autorun/autorun.sh, or an autorun.json whose \"path\" names the script.\n"
                     "gridlaunch.txt holds the title shown in the menu; gridlaunch.png, .jpg, .jpeg or .bmp\n"
                     "(or a 320x240 .raw frame) the picture. Folders whose names begin with _ or . are hidden.\n";

// The path is relative to the OS folder and has to match the script that build_storage writes at
// bin/start.sh.
const char WAVETABLE_JSON[] = "{\n"
                              "  \"name\": \"Wavetable Lab\",\n"
                              "  \"path\": \"bin/start.sh\"\n"
                              "}\n";

// Each folder is made before the files in it. Existing files are overwritten but nothing is
// deleted, so a file dropped from this list stays in a folder generated earlier. The OS folders
// differ on purpose, one per case; keep them distinct when editing.
void build_storage()
{
    make_dir("gridlaunch");
    write_text("gridlaunch/gridlaunch.conf", THEME);
    write_text("gridlaunch/firmware.txt", FIRMWARE_TABLE);
    write_png("gridlaunch/splash-dark.png", splash_dark());
    write_png("gridlaunch/splash-light.png", splash_light());
    write_png("gridlaunch/gridlaunch.png", stock_pads());

    make_dir("mods");
    write_text("mods/notes.txt", NOTES);

    // Start script named by autorun.json, PNG picture.
    make_dir("mods/wavetable");
    make_dir("mods/wavetable/bin");
    write_text("mods/wavetable/autorun.json", WAVETABLE_JSON);
    write_script("mods/wavetable/bin/start.sh",
                 "#!/bin/sh\n"
                 "# Boots Wavetable Lab.\n"
                 "echo \"wavetable: would boot Wavetable Lab (kernel bin/Image, rootfs bin/rootfs.img)\"\n");
    write_text("mods/wavetable/gridlaunch.txt", "Wavetable Lab\n");
    write_png("mods/wavetable/gridlaunch.png", waves());

    // Start script in the autorun subfolder, picture there, title in the OS folder.
    make_dir("mods/tracker");
    make_dir("mods/tracker/autorun");
    write_script("mods/tracker/autorun/autorun.sh",
                 "#!/bin/sh\n"
                 "# Boots Tracker Sessions.\n"
                 "echo \"tracker: would boot Tracker Sessions from $(dirname \"$0\")\"\n");
    write_jpeg("mods/tracker/autorun/gridlaunch.jpg", sunset());
    write_text("mods/tracker/gridlaunch.txt", "Tracker Sessions\n");

    // Plain autorun.sh, BMP picture.
    make_dir("mods/drumbox");
    write_script("mods/drumbox/autorun.sh", "#!/bin/sh\n"
                                            "# Boots Drum Box.\n"
                                            "echo \"drumbox: would boot Drum Box\"\n");
    write_text("mods/drumbox/gridlaunch.txt", "Drum Box\n");
    write_bmp("mods/drumbox/gridlaunch.bmp", drum());

    // No title file (the folder name is the title), a raw frame under another name.
    make_dir("mods/bare-linux");
    write_script("mods/bare-linux/autorun.sh", "#!/bin/sh\n"
                                               "echo \"bare-linux: would boot a plain Linux shell\"\n");
    write_raw("mods/bare-linux/screen.raw", mountains());

    // No picture: the menu draws its template screen.
    make_dir("mods/sketch");
    write_script("mods/sketch/autorun.sh", "#!/bin/sh\n"
                                           "# Boots Sketch Pad.\n"
                                           "echo \"sketch: would boot Sketch Pad\"\n");
    write_text("mods/sketch/gridlaunch.txt", "Sketch Pad\n");

    // Hidden by its leading underscore although it has a start script.
    make_dir("mods/_disabled");
    write_script("mods/_disabled/autorun.sh", "#!/bin/sh\n"
                                              "echo \"_disabled: would boot an OS the menu hides\"\n");
    write_text("mods/_disabled/gridlaunch.txt", "Disabled OS\n");
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: %s STORAGE-DIR\n", argv[0]);
        return 1;
    }
    // Must precede build_storage, since under() puts root in front of each path.
    snprintf(root, sizeof root, "%s", argv[1]);
    // Makes the last folder of the path but not missing parents. Without the root nothing else
    // could be written, so this failure ends the run at once.
    if (mkdir(root, 0755) != 0 && errno != EEXIST) {
        fprintf(stderr, "cannot create %s: %s\n", root, strerror(errno));
        return 1;
    }
    // A global that stbi_write_png reads, so it is set before any picture is written. Higher
    // values search longer for smaller files.
    stbi_write_png_compression_level = 9;
    build_storage();
    return failures == 0 ? 0 : 1;
}
