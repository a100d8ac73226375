#include "app/menu_status.h"

#include <cstdio>

#include "base/status_channel.h"
#include "entries/catalogue.h"

void send_entries()
{
    if (!status_channel_on())
        return;
    char number[16];
    for (int i = 0; i < catalogue.count; i++) {
        const BootEntry& e = catalogue.entries[i];
        snprintf(number, sizeof number, "%d", i + 1);
        const char* fields[] = {"entry",
                                number,
                                e.id,
                                e.title,
                                e.script_path[0] ? e.script_path : "-",
                                e.image_path[0] ? e.image_path : "template"};
        status_send(fields, 6);
    }
    snprintf(number, sizeof number, "%d", catalogue.count);
    const char* fields[] = {"entries", number};
    status_send(fields, 2);
}

void send_selection(int index)
{
    char number[16];
    snprintf(number, sizeof number, "%d", index + 1);
    const char* fields[] = {"selection", number, catalogue.entries[index].id};
    status_send(fields, 3);
}

void send_screen(const char* name)
{
    const char* fields[] = {"screen", name};
    status_send(fields, 2);
}

void send_result(const char* id)
{
    const char* fields[] = {"result", id};
    status_send(fields, 2);
}
