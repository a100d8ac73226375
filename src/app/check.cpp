#include "app/check.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

#include "base/files.h"
#include "base/log.h"
#include "base/text_escape.h"
#include "entries/catalogue.h"
#include "entries/firmware.h"
#include "render/picture.h"
#include "render/theme.h"

namespace {

// Text from the storage, escaped as the log escapes it.
struct Escaped {
    char text[4100];
    explicit Escaped(const char* s) { escape_text(s, strlen(s), text, sizeof text); }
};

// A JSON string of text that escape_text has made free of control bytes and invalid UTF-8.
void print_json_string(const char* escaped)
{
    putchar('"');
    for (const char* c = escaped; *c; c++) {
        if (*c == '"' || *c == '\\')
            putchar('\\');
        putchar(*c);
    }
    putchar('"');
}

void print_json_value(const char* text)
{
    if (text[0] == '\0') {
        fputs("null", stdout);
        return;
    }
    print_json_string(Escaped(text).text);
}

void decode_pictures(const char* dir)
{
    for (int i = 0; i < catalogue.count; i++) {
        if (catalogue.entries[i].image_path[0] != '\0')
            free(load_picture(catalogue.entries[i].image_path));
    }
    // Every splash --splash can name, among the first names of the folder as elsewhere.
    char own[1024];
    DIR* listing = format_path(own, sizeof own, "%s/gridlaunch", dir) == 0 ? opendir(own) : nullptr;
    if (!listing)
        return;
    char path[1300];
    int names = 0;
    while (dirent* e = names++ < 256 ? readdir(listing) : nullptr) {
        const size_t length = strlen(e->d_name);
        if (strncmp(e->d_name, "splash-", 7) != 0 || length <= 11 || strcmp(e->d_name + length - 4, ".png") != 0)
            continue;
        if (format_path(path, sizeof path, "%s/%s", own, e->d_name) == 0 && is_regular_file(path))
            free(load_picture(path));
    }
    closedir(listing);
}

void print_text(int problems)
{
    for (int i = 0; i < catalogue.count; i++) {
        const BootEntry& e = catalogue.entries[i];
        printf("entry %d: %s [%s] script: %s, picture: %s\n", i + 1, Escaped(e.title).text, Escaped(e.id).text,
               e.script_path[0] ? Escaped(e.script_path).text : "-",
               e.image_path[0] ? Escaped(e.image_path).text : "template");
    }
    for (int i = 0; i < problems && i < PROBLEMS_KEPT; i++)
        if (const LoggedProblem* p = logged_problem(i))
            printf("%s\n", p->text);
    if (problems > PROBLEMS_KEPT)
        printf("and %d more problems\n", problems - PROBLEMS_KEPT);
    printf("%d %s, %d %s\n", catalogue.count, catalogue.count == 1 ? "entry" : "entries", problems,
           problems == 1 ? "problem" : "problems");
}

void print_json(const char* dir, int problems)
{
    fputs("{\n  \"storage\": ", stdout);
    print_json_value(dir);
    fputs(",\n  \"entries\": [", stdout);
    for (int i = 0; i < catalogue.count; i++) {
        const BootEntry& e = catalogue.entries[i];
        printf("%s\n    {\"index\": %d, \"id\": ", i > 0 ? "," : "", i + 1);
        print_json_value(e.id);
        fputs(", \"title\": ", stdout);
        print_json_value(e.title);
        fputs(", \"script\": ", stdout);
        print_json_value(e.script_path);
        fputs(", \"picture\": ", stdout);
        print_json_value(e.image_path);
        putchar('}');
    }
    fputs(catalogue.count > 0 ? "\n  ],\n  \"problems\": [" : "],\n  \"problems\": [", stdout);
    int listed = 0;
    for (int i = 0; i < problems && i < PROBLEMS_KEPT; i++) {
        const LoggedProblem* p = logged_problem(i);
        if (!p)
            continue;
        printf("%s\n    {\"path\": ", listed++ > 0 ? "," : "");
        print_json_string(p->path);
        fputs(", \"message\": ", stdout);
        print_json_string(p->text);
        putchar('}');
    }
    fputs(listed > 0 ? "\n  ],\n" : "],\n", stdout);
    printf("  \"entry_count\": %d,\n  \"problem_count\": %d\n}\n", catalogue.count, problems);
}

}  // namespace

int run_check(const char* dir, bool json)
{
    log_to_stderr(false);
    struct stat st {};
    int error = stat(dir, &st) != 0 ? errno : S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
    if (error != 0) {
        log_problem(dir, "%s: not a folder (%s)", dir, strerror(error));
        memset(&catalogue, 0, sizeof catalogue);
    } else {
        load_configuration(dir);
        catalogue_build(dir);
        check_firmware_table(dir);
        decode_pictures(dir);
    }
    const int problems = problems_logged();
    if (json)
        print_json(dir, problems);
    else
        print_text(problems);
    fflush(stdout);
    return problems > 0 ? 1 : 0;
}
