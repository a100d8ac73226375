// Inside the picture loader: the three decoders, each fitting its image while it decodes it.
#pragma once

#include <cstdint>
#include <cstdio>

struct Picture;

// Room for a decoder's reason in the "cannot decode" line.
inline constexpr size_t REASON_BYTES = 200;

// No picture a camera or a phone makes needs more of its file than this; a file that asks the
// decoder to read on (private chunks, padding, markers by the million) is refused there.
inline constexpr int64_t PICTURE_MAX_READ_BYTES = int64_t{64} << 20;
inline constexpr char READ_CAP_REASON[] = "stopped reading after 64 MiB";

// An open picture and how far it may be read: its size when it was opened (a file that grows
// while it is read ends there), but never past PICTURE_MAX_READ_BYTES.
struct PictureFile {
    FILE* f;
    // Its size at open, and how far it may be read.
    int64_t size;
    int64_t limit;
    // The limit is the read cap rather than the end of the file.
    bool capped;
    // The work its decode may do, in counted nanoseconds.
    int64_t budget;
};

// Takes cost from what is left of a decode's budget; false once the budget is spent.
[[nodiscard]] inline bool spend_work(int64_t& left, int64_t cost)
{
    left -= cost;
    return left >= 0;
}

// The reason for a decode that spent its budget: "takes longer than 1 s".
void budget_reason(const PictureFile& file, char* reason, size_t size);

// The reason for a picture of more pixels than bound, with its numbers and the bound.
inline void refuse_size(char* reason, size_t size, int64_t w, int64_t h, int64_t bound)
{
    snprintf(reason, size, "too large (%lldx%lld, %lld pixels; at most %lld)", static_cast<long long>(w),
             static_cast<long long>(h), static_cast<long long>(w * h), static_cast<long long>(bound));
}

// Each decodes the file into out, fitted, or fills reason and returns false. A decode that went
// on past damaged data returns true with reason saying what it drew instead.
[[nodiscard]] bool decode_png(const PictureFile& file, Picture& out, char (&reason)[REASON_BYTES]);
[[nodiscard]] bool decode_jpeg(const PictureFile& file, Picture& out, char (&reason)[REASON_BYTES]);
[[nodiscard]] bool decode_bmp(const PictureFile& file, Picture& out, char (&reason)[REASON_BYTES]);

// A progressive JPEG with more scans than this is refused: each scan is a pass over the whole
// image, and a small file can ask for thousands. Encoders write about ten.
inline constexpr int JPEG_MAX_SCANS = 100;
// A JPEG of several scans keeps every coefficient of the image (128 bytes per 8x8 block of
// each component) until its last scan: 69 MiB for a 24-megapixel 4:2:0 photo.
inline constexpr int64_t JPEG_MAX_COEFFICIENT_BYTES = int64_t{72} << 20;
// All the scans together may visit this many 8x8 blocks (a 24-megapixel 4:2:0 photo in the usual
// ten scans visits about 3 million); each visit costs the same whether or not the file holds data
// for it.
inline constexpr int64_t JPEG_MAX_BLOCK_VISITS = 12'000'000;
// The JPEG decoder's warnings (damaged data it decoded around) in the last JPEG loaded.
// Exported for the tests; the program never calls it.
[[nodiscard]] int jpeg_warnings_last_load();
// The EXIF orientation (1-8) of the last JPEG loaded; 1 when it had none that could be read.
[[nodiscard]] int jpeg_orientation_last_load();
// The scans the last JPEG's decoder read, and of those the ones it passed over undecoded.
[[nodiscard]] int jpeg_scans_last_load();
[[nodiscard]] int jpeg_scans_skipped_last_load();
