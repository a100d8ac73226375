#include "base/card_list.h"

#include <cstdio>
#include <cstring>

int find_listed_card(const char* cards, const char* id, const char* name)
{
    FILE* list = fopen(cards, "re");
    if (!list)
        return -1;
    int found = -1;
    char line[256];
    while (found < 0 && fgets(line, sizeof line, list)) {
        int number;
        char card_id[64];
        if (sscanf(line, " %d [%63[^]]", &number, card_id) != 2)
            continue;
        size_t n = strlen(card_id);
        while (n > 0 && card_id[n - 1] == ' ')
            card_id[--n] = '\0';
        if (strcmp(card_id, id) == 0 || (name && strstr(line, name)))
            found = number;
    }
    fclose(list);
    return found;
}
