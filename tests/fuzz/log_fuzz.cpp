// The log writer: whatever bytes a name, title or value from the storage holds, its line is one
// line of at most 1023 bytes, written with one write(), with every control byte, C1 control and
// byte that is not UTF-8 as \xNN, as a model of the escaping and the 1007-byte cut says. The
// model decodes code points and checks their ranges, where the writer checks byte ranges.
#include <cstring>
#include <sys/socket.h>

#include "base/log.h"
#include "fuzz_files.h"

namespace {

int ends[2] = {-1, -1};

// The code point of the valid UTF-8 sequence at text[i] and its length, or length 0.
size_t decode(const std::string& text, size_t i, uint32_t& code_point)
{
    const auto c = static_cast<unsigned char>(text[i]);
    size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (n == 0 || i + n > text.size())
        return 0;
    code_point = n == 1 ? c : c & (0x7F >> n);
    for (size_t k = 1; k < n; k++) {
        const auto t = static_cast<unsigned char>(text[i + k]);
        if ((t & 0xC0) != 0x80)
            return 0;
        code_point = code_point << 6 | (t & 0x3F);
    }
    static constexpr uint32_t SMALLEST[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code_point < SMALLEST[n] || (code_point >= 0xD800 && code_point <= 0xDFFF) || code_point > 0x10FFFF)
        return 0;
    return n;
}

std::string model(const std::string& text)
{
    std::string message;
    for (size_t i = 0; i < text.size();) {
        uint32_t cp = 0;
        const size_t n = decode(text, i, cp);
        const bool plain = n > 0 && cp >= 0x20 && cp != 0x7F && !(cp >= 0x80 && cp <= 0x9F);
        std::string piece;
        const size_t taken = plain ? n : n == 2 ? 2 : 1;
        for (size_t k = 0; k < taken; k++) {
            char escaped[8];
            snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned char>(text[i + k]));
            piece += plain ? std::string(1, text[i + k]) : std::string(escaped);
        }
        if (message.size() + piece.size() > 1007)
            break;
        message += piece;
        i += taken;
    }
    return "gridlaunch-ui: " + message + "\n";
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, ends) != 0)
        abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), size));
    const int saved = dup(2);
    dup2(ends[0], 2);
    log_line("%s", text.c_str());
    dup2(saved, 2);
    close(saved);

    char line[2048];
    const ssize_t n = recv(ends[1], line, sizeof line, MSG_DONTWAIT);
    FUZZ_CHECK(n > 0 && n <= 1023);
    FUZZ_CHECK(recv(ends[1], line + n, sizeof line - static_cast<size_t>(n), MSG_DONTWAIT) < 0);
    const std::string written(line, static_cast<size_t>(n));
    FUZZ_CHECK(written == model(text));
    return 0;
}
