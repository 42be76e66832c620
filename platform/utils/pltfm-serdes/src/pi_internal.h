/*
 * Internal interfaces between the loader and the tree: the loader builds
 * into a tree it is given, so a load can be made aside and swapped in whole.
 */
#ifndef PI_INTERNAL_H
#define PI_INTERNAL_H

#include <stddef.h>
#include <stdio.h>

#include "pi_database.h"

#ifdef __cplusplus
extern "C" {
#endif

#define PI_CSV_VALUE_MAX 80
/* Longest line read; a longer one is refused rather than buffered. */
#define PI_CSV_LINE_MAX 65536

typedef struct pi_csv_file_entry_s {
    char* file_path_p;
    int column_count;
    int line_count;
} pi_csv_file_entry_t;

typedef struct pi_csv_line_entry_s {
    int line_no;
    int token_count;
    char** token_list_p;
} pi_csv_line_entry_t;

/* Number of values of a line (commas before its end, plus one). */
int pi_csv_line_value_count(const char* line);

/* Splits line into entry's token_count slots (a null slot for an empty
 * value), in place: the slots point into line, which the values overwrite,
 * and stay valid while it does. *found receives the number of values.
 * PLTFM_LENGTH_MISMATCH when the line has more values than slots (logged
 * unless silent), PLTFM_CONFIG for a value over the maximum length. */
pltfm_status_t pi_csv_line_parse(char* line, pi_csv_line_entry_t* entry, int silent, int* found);
void pi_csv_line_clear(pi_csv_line_entry_t* entry);

/* Reads one line (without its line feed) into buf of PI_CSV_LINE_MAX + 1
 * bytes; its whole length into *length. 1 read, 0 end of file, -1 the line
 * was longer than the buffer (the rest of it is consumed). */
int pi_csv_read_line(FILE* f, char* buf, size_t* length);

/* The index of the tree under construction (pi_index.c). pi_index_begin
 * makes it describe *root and holds it until pi_index_end; the calls between
 * find and record children by parent entry (the root's address for cable
 * types) and key, and each port's last lane. pi_index_forget drops it when
 * it describes the tree at root or with that head. 0 or -1 (memory). */
int pi_index_begin(pi_cable_type_entry_t** root);
void pi_index_end(pi_cable_type_entry_t** root);
void* pi_index_find(const void* parent, const pltfm_attr_t* key);
int pi_index_put(const void* parent, void* child, const char* child_key);
pi_lane_entry_t* pi_index_last_lane(const pi_front_panel_port_entry_t* port);
int pi_index_set_last_lane(const pi_front_panel_port_entry_t* port, pi_lane_entry_t* lane);
void pi_index_forget(pi_cable_type_entry_t** root, const pi_cable_type_entry_t* head);

pltfm_status_t pi_csv_file_check(pi_csv_file_entry_t* file);
pltfm_status_t pi_csv_file_process(const pi_csv_file_entry_t* file, pi_cable_type_entry_t** root);

/* The whole loader over a directory, into *root. */
pltfm_status_t pi_csv_parse_dir_into(const char* dir, pi_cable_type_entry_t** root);

/* Tree operations without locking or freeing on failure. */
pltfm_status_t pi_tree_add_row(pi_cable_type_entry_t** root, const pltfm_attr_t* keys, uint32_t key_count,
                               const pltfm_attr_t* values, uint32_t value_count);
void pi_tree_free(pi_cable_type_entry_t** root);

/* Parses dir into a fresh tree without holding the lock and swaps it in
 * when complete; on failure the loaded database stays as it was. */
pltfm_status_t pi_database_reload(const char* dir);

#ifdef __cplusplus
}
#endif

#endif
