/*
 * libFuzzer target over the CSV tokeniser and the file loader: each input is
 * tokenised as one line, then loaded as the only file of a settings
 * directory into a private tree, which is freed again.
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "pi_internal.h"

static char g_dir[64];
static char g_file[96];

static void setup(void) {
    if (g_dir[0]) return;
    snprintf(g_dir, sizeof(g_dir), "%s", "/dev/shm/serdes-fuzz.XXXXXX");
    if (mkdtemp(g_dir) == NULL) {
        snprintf(g_dir, sizeof(g_dir), "%s", "/tmp/serdes-fuzz.XXXXXX");
        if (mkdtemp(g_dir) == NULL) abort();
    }
    snprintf(g_file, sizeof(g_file), "%s/fuzzed.csv", g_dir);
}

int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    setup();

    char* line = malloc(size + 1);
    if (line == NULL) return 0;
    memcpy(line, data, size);
    line[size] = '\0';
    char* slots[64] = {0};
    pi_csv_line_entry_t entry = {1, 64, slots};
    int found = 0;
    pi_csv_line_parse(line, &entry, 1, &found);
    pi_csv_line_clear(&entry);
    free(line);

    FILE* f = fopen(g_file, "wb");
    if (f == NULL) return 0;
    fwrite(data, 1, size, f);
    fclose(f);
    pi_cable_type_entry_t* root = NULL;
    pi_csv_parse_dir_into(g_dir, &root);
    pi_tree_free(&root);
    return 0;
}
