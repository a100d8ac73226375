// The log writer: whatever bytes a name, title or value from the storage holds, its line is one
// line of at most 1023 bytes, written with one write(), with every C0 and C1 control as \xNN, as a
// model of the escaping and the 1007-byte cut says.
#include <cstring>
#include <sys/socket.h>

#include "base/log.h"
#include "fuzz_files.h"

namespace {

int ends[2] = {-1, -1};

std::string model(const std::string& text)
{
    std::string line = "gridlaunch-ui: ";
    std::string message;
    const std::string kept = text.substr(0, 1007);
    for (size_t i = 0; i < kept.size(); i++) {
        auto c = static_cast<unsigned char>(kept[i]);
        auto next = static_cast<unsigned char>(i + 1 < kept.size() ? kept[i + 1] : 0);
        char escaped[16];
        if (c == 0xC2 && next >= 0x80 && next <= 0x9F)
            snprintf(escaped, sizeof escaped, "\\xc2\\x%02x", next);
        else if (c >= 0x20 && c != 0x7F)
            snprintf(escaped, sizeof escaped, "%c", c);
        else
            snprintf(escaped, sizeof escaped, "\\x%02x", c);
        if (message.size() + strlen(escaped) > 1007)
            break;
        message += escaped;
        if (strlen(escaped) == 8)
            i++;
    }
    return line + message + "\n";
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
