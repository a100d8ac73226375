// Inside the picture loader: the three decoders, each fitting its image while it decodes it.
#pragma once

#include <cstdio>

struct Picture;

// Room for a decoder's reason in the "cannot decode" line.
inline constexpr size_t REASON_BYTES = 200;

// Each decodes the open file f into out, fitted, or fills reason and returns false.
[[nodiscard]] bool decode_png(FILE* f, Picture& out, char (&reason)[REASON_BYTES]);
[[nodiscard]] bool decode_jpeg(FILE* f, Picture& out, char (&reason)[REASON_BYTES]);
[[nodiscard]] bool decode_bmp(FILE* f, Picture& out, char (&reason)[REASON_BYTES]);

// A progressive JPEG with more scans than this is refused: each scan is a pass over the whole
// image, and a small file can ask for thousands. Encoders write about ten.
inline constexpr int JPEG_MAX_SCANS = 100;
// The JPEG decoder's warnings (damaged data it decoded around) in the last JPEG loaded.
// Exported for the tests; the program never calls it.
[[nodiscard]] int jpeg_warnings_last_load();
