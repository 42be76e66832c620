/*
 * CSV loader of the serdes settings directory: the line tokeniser, the check
 * of every file before any is loaded, and the processing of each file into
 * database rows.
 */
#include <dirent.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "pi_internal.h"
#include "pi_log.h"

static const char* const k_version = "VERSION";
static const char* const k_speed = "SPEED";
static const char* const k_encoding = "ENCODING";
static const char* const k_index = "INDEX";

static const struct {
    const char* name;
    pltfm_attr_type_t type;
} k_columns[] = {
    {"AN", PLTFM_ATTR_AN},
    {"AN_ABILITY", PLTFM_ATTR_AN_ABILITY},
    {"FEC", PLTFM_ATTR_FEC},
    {"FRONT PORT", PLTFM_ATTR_FRONT_PORT},
    {"INDEX", PLTFM_ATTR_INDEX},
    {"LANE", PLTFM_ATTR_LANE},
    {"LINK_TRAINING", PLTFM_ATTR_LINK_TRAINING},
    {"OPTICAL MODULE CTLE", PLTFM_ATTR_OPTICAL_MODULE_CTLE},
    {"OPTICAL MODULE HOST CTLE FOR TP1A", PLTFM_ATTR_OPTICAL_MODULE_HOST_CTLE_FOR_TP1A},
    {"OPTICAL MODULE HTX AMPLITUDE", PLTFM_ATTR_OPTICAL_MODULE_HTX_AMPLITUDE},
    {"OPTICAL MODULE HTX EQ", PLTFM_ATTR_OPTICAL_MODULE_HTX_EQ},
    {"OPTICAL MODULE HTX TXEQ_POST", PLTFM_ATTR_OPTICAL_MODULE_HTX_TXEQ_POST},
    {"OPTICAL MODULE HTX TXEQ_PRE", PLTFM_ATTR_OPTICAL_MODULE_HTX_TXEQ_PRE},
    {"RX_AGC_TARGET", PLTFM_ATTR_RX_AGC_TARGET},
    {"RX_CTLE_BW", PLTFM_ATTR_RX_CTLE_BW},
    {"RX_CTLE_HF", PLTFM_ATTR_RX_CTLE_HF},
    {"RX_CTLE_LF", PLTFM_ATTR_RX_CTLE_LF},
    {"RX_EQ_COARSE_TUNE_EFFORT_25G", PLTFM_ATTR_RX_EQ_COARSE_TUNE_EFFORT_25G},
    {"RX_EQ_COARSE_TUNE_EFFORT_50G", PLTFM_ATTR_RX_EQ_COARSE_TUNE_EFFORT_50G},
    {"RX_EQ_FINE_TUNE_EFFORT_25G", PLTFM_ATTR_RX_EQ_FINE_TUNE_EFFORT_25G},
    {"RX_EQ_FINE_TUNE_EFFORT_50G", PLTFM_ATTR_RX_EQ_FINE_TUNE_EFFORT_50G},
    {"RX_EYE_DISQUALIFY_THRESHOLD_25G", PLTFM_ATTR_RX_EYE_DISQUALIFY_THRESHOLD_25G},
    {"RX_GAINSHAPE1", PLTFM_ATTR_RX_GAINSHAPE1},
    {"RX_GAINSHAPE2", PLTFM_ATTR_RX_GAINSHAPE2},
    {"SD_OPTICAL_MODE", PLTFM_ATTR_SD_OPTICAL_MODE},
    {"SD_RESET_25G", PLTFM_ATTR_SD_RESET_25G},
    {"SD_RESET_THRESHOLD", PLTFM_ATTR_SD_RESET_THRESHOLD},
    {"SD_RESET_THRESHOLD_25G", PLTFM_ATTR_SD_RESET_THRESHOLD_25G},
    {"TX_EQ_ATTN", PLTFM_ATTR_TX_EQ_ATTN},
    {"TX_EQ_MAIN", PLTFM_ATTR_TX_EQ_MAIN},
    {"TX_EQ_POST", PLTFM_ATTR_TX_EQ_POST},
    {"TX_EQ_POST1", PLTFM_ATTR_TX_EQ_POST1},
    {"TX_EQ_POST2", PLTFM_ATTR_TX_EQ_POST2},
    {"TX_EQ_PRE1", PLTFM_ATTR_TX_EQ_PRE1},
    {"TX_EQ_PRE2", PLTFM_ATTR_TX_EQ_PRE2},
    {"TX_EQ_PRE3", PLTFM_ATTR_TX_EQ_PRE3},
};

/* White space and letters as the C locale knows them, whatever the
 * process's locale. */
static int is_blank(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
/* Bytes outside a to z pass unchanged, so multi-byte text survives. */
static char to_upper(unsigned char c) { return (c >= 'a' && c <= 'z') ? (char)(c - 'a' + 'A') : (char)c; }

/* Stops at the first carriage return or line feed, so files with CRLF endings lose the CR that
   pi_csv_read_line leaves in the buffer. */
static size_t line_length(const char* line) { return strcspn(line, "\r\n"); }

/* Empty cells are NULL tokens, so the null test lets callers compare a cell without checking it
   first. */
static int is_value(const char* v, const char* want) { return v != NULL && strcmp(v, want) == 0; }

/* Exact match by linear search; *type is written only on a match. The name must not be NULL. */
static int pi_csv_value_to_attr_type_conv(const char* name, pltfm_attr_type_t* type) {
    for (size_t i = 0; i < sizeof(k_columns) / sizeof(k_columns[0]); i++) {
        if (strcmp(k_columns[i].name, name) == 0) {
            *type = k_columns[i].type;
            return 1;
        }
    }
    return 0;
}

/* Counts commas plus one, so the result is at least 1: an empty line gives 1, "A,,B" gives 3 and
   "A," gives 2. Quotes have no special meaning; a comma inside them still separates. It must run
   before the line is tokenised, which overwrites commas. */
int pi_csv_line_value_count(const char* line) {
    size_t len = line_length(line);
    int count = 1;
    for (size_t i = 0; i < len; i++)
        if (line[i] == ',') count++;
    return count;
}

/* One raw value [p, p+n) into *out, in place: trimmed, upper-cased and
 * terminated inside the line; NULL when empty. */
static pltfm_status_t pi_csv_line_token_copy(char* p, size_t n, char** out) {
    *out = NULL;
    /* The limit applies to the raw cell, so surrounding blanks count towards it. */
    if (n > PI_CSV_VALUE_MAX) {
        PI_LOG("length mismatch getting value. max length %d, provided length %zu", PI_CSV_VALUE_MAX, n);
        return PLTFM_CONFIG;
    }
    while (n > 0 && is_blank((unsigned char)p[n - 1])) n--;
    size_t start = 0;
    while (start < n && is_blank((unsigned char)p[start])) start++;
    /* A cell of blanks alone is the same as an empty one: NULL, and no error. */
    if (start == n) return PLTFM_SUCCESS;
    for (size_t i = start; i < n; i++) p[i] = to_upper((unsigned char)p[i]);
    /* Lands on the first trimmed blank or, with none, on the separator or the line's own
       terminator, so it stays within the line buffer. */
    p[n] = '\0';
    *out = p + start;
    return PLTFM_SUCCESS;
}

/* Only resets the pointers. The texts belong to the line buffer, so nothing is freed here. */
void pi_csv_line_clear(pi_csv_line_entry_t* entry) {
    for (int i = 0; i < entry->token_count; i++) entry->token_list_p[i] = NULL;
}

/* Splits line in place, so it must be writable and outlive the entry's use. More values than slots
   is PLTFM_LENGTH_MISMATCH; fewer is accepted, with the spare slots left NULL and *found telling
   the real count. silent covers just the message about too many values. Example: " sfp ,,x" gives
   "SFP", NULL and "X", with *found 3. */
pltfm_status_t pi_csv_line_parse(char* line, pi_csv_line_entry_t* entry, int silent, int* found) {
    size_t len = line_length(line);
    int values = pi_csv_line_value_count(line);
    *found = values;
    pi_csv_line_clear(entry);
    if (values > entry->token_count) {
        if (!silent)
            PI_LOG("length mismatch getting values in line %d. required count %d, provided count %d", entry->line_no,
                   values, entry->token_count);
        return PLTFM_LENGTH_MISMATCH;
    }
    line[len] = '\0';
    size_t start = 0;
    for (int col = 0; col < values; col++) {
        size_t end = start;
        while (end < len && line[end] != ',') end++;
        pltfm_status_t rc = pi_csv_line_token_copy(line + start, end - start, &entry->token_list_p[col]);
        if (rc != PLTFM_SUCCESS) {
            PI_LOG("error processing value in line %d column %d", entry->line_no, col + 1);
            pi_csv_line_clear(entry);
            return rc;
        }
        /* Steps over the separator by position, since the comma may already have been replaced by
           a terminator. */
        start = end + 1;
    }
    return PLTFM_SUCCESS;
}

/* Returns 1 for a line, 0 at the end and -1 for a line over PI_CSV_LINE_MAX. buf needs
   PI_CSV_LINE_MAX + 1 bytes. An overlong line is still read to its end, with the excess dropped
   but counted, so *length is its true size and the next call starts on the next line. */
int pi_csv_read_line(FILE* f, char* buf, size_t* length) {
    size_t n = 0, total = 0;
    int c;
    /* One reader per stream, so no per-character locking. */
    while ((c = getc_unlocked(f)) != EOF && c != '\n') {
        if (n < PI_CSV_LINE_MAX) buf[n++] = (char)c;
        total++;
    }
    buf[n] = '\0';
    *length = total;
    /* Zero characters before a line feed is an empty line, not the end; a last line without a line
       feed is still delivered, and the call after it returns 0. */
    if (c == EOF && total == 0) return 0;
    return total > PI_CSV_LINE_MAX ? -1 : 1;
}

static int nonempty_count(const pi_csv_line_entry_t* line) {
    int n = 0;
    for (int i = 0; i < line->token_count; i++)
        if (line->token_list_p[i] != NULL) n++;
    return n;
}

/* The non-empty expectation is text because some lines allow alternatives such as "0 or all". The
   logged code is fixed, so callers have to return PLTFM_INVAL to match it. */
static void report_format(const pi_csv_line_entry_t* line, int expected, int actual, const char* expected_nonempty) {
    PI_LOG(
        "line %d is not in expected format. expected value count %d, actual value count %d, expected nonempty value "
        "count %s, actual nonempty value count %d, rc %d",
        line->line_no, expected, actual, expected_nonempty, nonempty_count(line), PLTFM_INVAL);
}

/* Returns the code it stands for, so callers can assign the result straight to rc. */
static pltfm_status_t line_too_long(int line_no, size_t length) {
    PI_LOG("length mismatch getting line %d. max length %d, provided length %zu", line_no, PI_CSV_LINE_MAX, length);
    return PLTFM_CONFIG;
}

/* Column 1 of line 1 reads VERSION from its first V on. */
static int is_version(const char* v) {
    if (v == NULL) return 0;
    /* Skipping to the first V accepts a byte-order mark before the word, while text after it, or
       an earlier V, still fails the comparison. */
    const char* p = strchr(v, 'V');
    return p != NULL && strcmp(p, k_version) == 0;
}

pltfm_status_t pi_csv_file_check(pi_csv_file_entry_t* file) {
    FILE* f = fopen(file->file_path_p, "r");
    if (f == NULL) {
        PI_LOG("cannot open file %s for reading", file->file_path_p);
        return PLTFM_NOTFOUND;
    }
    char* buf = malloc(PI_CSV_LINE_MAX + 1);
    if (buf == NULL) {
        fclose(f);
        PI_LOG("malloc failed");
        return PLTFM_MEMORY;
    }
    pltfm_status_t rc = PLTFM_SUCCESS;
    int line_no = 0;
    int r;
    size_t length;
    while ((r = pi_csv_read_line(f, buf, &length)) != 0) {
        line_no++;
        if (r < 0) {
            rc = line_too_long(line_no, length);
            break;
        }
        int values = pi_csv_line_value_count(buf);
        if (line_no == 1) {
            /* One slot for each value counted, so this parse cannot fail for lack of slots. */
            pi_csv_line_entry_t line = {line_no, values, calloc((size_t)values, sizeof(char*))};
            if (line.token_list_p == NULL) {
                PI_LOG("malloc failed");
                rc = PLTFM_MEMORY;
                break;
            }
            int found = 0;
            rc = pi_csv_line_parse(buf, &line, 0, &found);
            if (rc == PLTFM_SUCCESS) {
                /* process_line reads columns 4 and 5 without a bounds test, so narrower files have
                   to be stopped here. */
                if (values < 5) {
                    PI_LOG("line %d is not in expected format", line_no);
                    rc = PLTFM_INVAL;
                } else if (!is_version(line.token_list_p[0])) {
                    PI_LOG("line %d is missing the value VERSION in column 1", line_no);
                    rc = PLTFM_INVAL;
                } else if (!is_value(line.token_list_p[1], pi_key_name_cable_type_p)) {
                    PI_LOG("line %d is missing the value %s in column 2", line_no, pi_key_name_cable_type_p);
                    rc = PLTFM_INVAL;
                } else if (!is_value(line.token_list_p[2], pi_key_name_vendor_p)) {
                    PI_LOG("line %d is missing the value %s in column 3", line_no, pi_key_name_vendor_p);
                    rc = PLTFM_INVAL;
                }
            }
            pi_csv_line_clear(&line);
            free(line.token_list_p);
            if (rc != PLTFM_SUCCESS) break;
            file->column_count = values;
        } else if (values != file->column_count) {
            /* This also rejects a blank line inside the file, which counts as one value. A row of
               bare commas with the right count passes and is skipped later. */
            PI_LOG("in line %d, value count %d is not the expected count %d", line_no, values, file->column_count);
            rc = PLTFM_INVAL;
            break;
        }
    }
    if (rc == PLTFM_SUCCESS && line_no == 0) {
        PI_LOG("line %d is not in expected format", 1);
        rc = PLTFM_INVAL;
        line_no = 1;
    }
    free(buf);
    fclose(f);
    if (rc != PLTFM_SUCCESS) {
        PI_LOG("line %d in file %s is invalid, rc %d", line_no, file->file_path_p, rc);
        PI_LOG("error found during initial check of file %s. rc %d", file->file_path_p, rc);
        return rc;
    }
    file->line_count = line_no;
    return PLTFM_SUCCESS;
}

/* State of one file's processing: the keys, the retained group lines and
 * the value slots. */
typedef struct {
    int columns;
    pltfm_attr_t keys[PI_KEY_IDX_MAX];
    char** group_names;  /* line 3 */
    char** group_values; /* line 4 */
    pltfm_attr_t* values;
} pi_file_state_t;

/* Stores text cut to the field, as every attribute is. */
static void set_attr(pltfm_attr_t* a, pltfm_attr_type_t type, const char* text) {
    a->key = type;
    size_t n = text ? strnlen(text, sizeof(a->value) - 1) : 0;
    if (n) memcpy(a->value, text, n);
    a->value[n] = '\0';
}

/* Keeps a line's values beyond the next read (the values live in the
 * line buffer). NULL when out of memory. */
static char** take_tokens(pi_csv_line_entry_t* line) {
    char** copy = calloc((size_t)line->token_count, sizeof(char*));
    if (copy == NULL) return NULL;
    for (int i = 0; i < line->token_count; i++) {
        if (line->token_list_p[i] == NULL) continue;
        copy[i] = strdup(line->token_list_p[i]);
        if (copy[i] == NULL) {
            PI_LOG("strdup failed");
            for (int k = 0; k < i; k++) free(copy[k]);
            free(copy);
            return NULL;
        }
    }
    return copy;
}

static void free_tokens(char** tokens, int count) {
    if (tokens == NULL) return;
    for (int i = 0; i < count; i++) free(tokens[i]);
    free(tokens);
}

/* Adds columns first to last, both included, as one row under the current keys. st->values is
   overwritten by the next data row and freed with the file state, so the tree must not keep
   pointers into it. */
static pltfm_status_t add_group(pi_file_state_t* st, pi_cable_type_entry_t** root, int line_no, int first, int last) {
    pltfm_status_t rc =
        pi_tree_add_row(root, st->keys, PI_KEY_IDX_MAX, st->values + first, (uint32_t)(last - first + 1));
    if (rc != PLTFM_SUCCESS)
        PI_LOG(
            "line %d database add failed for CABLE TYPE (%s) VENDOR (%s) SPEED (%s) ENCODING (%s) FRONT PORT (%s) "
            "LANE (%s)",
            line_no, st->keys[PI_KEY_IDX_CABLE_TYPE].value, st->keys[PI_KEY_IDX_VENDOR].value,
            st->keys[PI_KEY_IDX_SPEED].value, st->keys[PI_KEY_IDX_ENCODING].value,
            st->keys[PI_KEY_IDX_FRONT_PORT].value, st->keys[PI_KEY_IDX_LANE].value);
    return rc;
}

static pltfm_status_t process_line(pi_file_state_t* st, pi_csv_line_entry_t* line, pi_cable_type_entry_t** root) {
    int n = st->columns;
    int ln = line->line_no;
    char** t = line->token_list_p;
    int nonempty = nonempty_count(line);

    switch (ln) {
        case 1:
            if (nonempty != 3 || !is_value(t[1], pi_key_name_cable_type_p) || !is_value(t[2], pi_key_name_vendor_p)) {
                report_format(line, n, n, "3");
                return PLTFM_INVAL;
            }
            return PLTFM_SUCCESS;
        case 2:
            /* Names the missing column in the log. Once these three are known to be filled, the
               count test below proves that the other columns are empty. The version has to be
               present but is not stored. */
            for (int c = 0; c < 3; c++) {
                if (t[c] == NULL) {
                    PI_LOG("line %d is missing value in column %d", ln, c + 1);
                    return PLTFM_INVAL;
                }
            }
            if (nonempty != 3) {
                report_format(line, n, n, "3");
                return PLTFM_INVAL;
            }
            set_attr(&st->keys[PI_KEY_IDX_CABLE_TYPE], PLTFM_ATTR_CABLE_TYPE, t[1]);
            set_attr(&st->keys[PI_KEY_IDX_VENDOR], PLTFM_ATTR_VENDOR, t[2]);
            return PLTFM_SUCCESS;
        /* Each SPEED cell opens a column group and must be followed directly by ENCODING; empty
           cells after the pair belong to the same group. With ",,,SPEED,ENCODING,,SPEED,ENCODING"
           the groups are columns 4 to 6 and 7 to 8. */
        case 3:
            if (nonempty < 2) {
                report_format(line, n, n, "2 or more");
                return PLTFM_INVAL;
            }
            if (t[0] || t[1] || t[2]) {
                PI_LOG("line %d should not have values in columns 1 to 3", ln);
                return PLTFM_INVAL;
            }
            if (!is_value(t[3], k_speed)) {
                PI_LOG("line %d is missing the value %s in column 4", ln, k_speed);
                return PLTFM_INVAL;
            }
            if (!is_value(t[4], k_encoding)) {
                PI_LOG("line %d is missing the value %s in column 5", ln, k_encoding);
                return PLTFM_INVAL;
            }
            for (int c = 5; c < n;) {
                if (t[c] == NULL) {
                    c++;
                    continue;
                }
                if (!is_value(t[c], k_speed)) {
                    PI_LOG("line %d is missing the value %s in column %d", ln, k_speed, c + 1);
                    return PLTFM_INVAL;
                }
                /* The bounds test comes first, so SPEED in the last column is rejected without
                   reading past the slots. */
                if (c + 1 >= n || !is_value(t[c + 1], k_encoding)) {
                    PI_LOG("line %d is missing the value %s in column %d", ln, k_encoding, c + 2);
                    return PLTFM_INVAL;
                }
                c += 2;
            }
            /* Copied because the next line is read into the same buffer and data rows still need
               these names. */
            st->group_names = take_tokens(line);
            if (st->group_names == NULL) {
                PI_LOG("malloc failed");
                return PLTFM_MEMORY;
            }
            return PLTFM_SUCCESS;
        case 4:
            if (nonempty < 2) {
                report_format(line, n, n, "2 or more");
                return PLTFM_INVAL;
            }
            for (int c = 0; c < n; c++) {
                if (st->group_names[c] && t[c] == NULL) {
                    PI_LOG("line %d is missing value for %s in column %d", ln, st->group_names[c], c + 1);
                    return PLTFM_INVAL;
                }
                if (st->group_names[c] == NULL && t[c]) {
                    PI_LOG("line %d should not have value in column %d", ln, c + 1);
                    return PLTFM_INVAL;
                }
            }
            st->group_values = take_tokens(line);
            if (st->group_values == NULL) {
                PI_LOG("malloc failed");
                return PLTFM_MEMORY;
            }
            return PLTFM_SUCCESS;
        case 5:
            if (nonempty != n) {
                report_format(line, n, n, "0");
                return PLTFM_INVAL;
            }
            if (!is_value(t[0], k_index)) {
                PI_LOG("line %d is missing the value INDEX in column 1", ln);
                return PLTFM_INVAL;
            }
            if (!is_value(t[1], pi_key_name_front_port_p)) {
                PI_LOG("line %d is missing the value %s in column 2", ln, pi_key_name_front_port_p);
                return PLTFM_INVAL;
            }
            if (!is_value(t[2], pi_key_name_lane_p)) {
                PI_LOG("line %d is missing the value %s in column 3", ln, pi_key_name_lane_p);
                return PLTFM_INVAL;
            }
            /* The cells are known to be non-empty here, which the string comparison in the lookup
               needs. A type may repeat, as it does when several groups have the same setting. */
            for (int c = 0; c < n; c++) {
                pltfm_attr_type_t type;
                if (!pi_csv_value_to_attr_type_conv(t[c], &type)) {
                    PI_LOG("line %d has invalid value %s in column %d", ln, t[c], c + 1);
                    return PLTFM_INVAL;
                }
                st->values[c].key = type;
            }
            return PLTFM_SUCCESS;
        default:
            break;
    }

    /* Rows of bare separators are skipped; a partly filled row is an error. */
    if (nonempty == 0) return PLTFM_SUCCESS;
    if (nonempty != n) {
        report_format(line, n, n, "0 or all");
        return PLTFM_INVAL;
    }
    set_attr(&st->keys[PI_KEY_IDX_FRONT_PORT], PLTFM_ATTR_FRONT_PORT, t[1]);
    set_attr(&st->keys[PI_KEY_IDX_LANE], PLTFM_ATTR_LANE, t[2]);
    int group = -1;
    for (int c = 3; c < n; c++) {
        if (is_value(st->group_names[c], k_speed)) {
            /* The finished group must be added before the speed key changes, while both keys still
               describe it. With groups starting at indexes 3 and 6 of 8 columns, index 6 adds
               columns 3 to 5 and the end of the row adds 6 to 7. */
            if (group >= 0) {
                pltfm_status_t rc = add_group(st, root, ln, group, c - 1);
                if (rc != PLTFM_SUCCESS) return rc;
            }
            group = c;
            set_attr(&st->keys[PI_KEY_IDX_SPEED], PLTFM_ATTR_SPEED, st->group_values[c]);
        } else if (is_value(st->group_names[c], k_encoding)) {
            set_attr(&st->keys[PI_KEY_IDX_ENCODING], PLTFM_ATTR_ENCODING, st->group_values[c]);
        }
        set_attr(&st->values[c], st->values[c].key, t[c]);
    }
    if (group >= 0) return add_group(st, root, ln, group, n - 1);
    return PLTFM_SUCCESS;
}

/* Adds a checked file's rows to *root. The file is opened again, so its lines are validated anew
   rather than assumed unchanged since the check. Rows go in as they are read, and this function
   does not take earlier ones back when a later line fails. */
pltfm_status_t pi_csv_file_process(const pi_csv_file_entry_t* file, pi_cable_type_entry_t** root) {
    FILE* f = fopen(file->file_path_p, "r");
    if (f == NULL) {
        PI_LOG("cannot open file %s for reading", file->file_path_p);
        return PLTFM_NOTFOUND;
    }
    pi_file_state_t st;
    /* Zeroing leaves both token lists NULL, so the shared cleanup works whichever line processing
       stopped at. */
    memset(&st, 0, sizeof(st));
    st.columns = file->column_count;
    st.keys[PI_KEY_IDX_CABLE_TYPE].key = PLTFM_ATTR_CABLE_TYPE;
    st.keys[PI_KEY_IDX_VENDOR].key = PLTFM_ATTR_VENDOR;
    st.keys[PI_KEY_IDX_SPEED].key = PLTFM_ATTR_SPEED;
    st.keys[PI_KEY_IDX_ENCODING].key = PLTFM_ATTR_ENCODING;
    st.keys[PI_KEY_IDX_FRONT_PORT].key = PLTFM_ATTR_FRONT_PORT;
    st.keys[PI_KEY_IDX_LANE].key = PLTFM_ATTR_LANE;
    st.values = calloc((size_t)st.columns, sizeof(pltfm_attr_t));
    pi_csv_line_entry_t line = {0, st.columns, calloc((size_t)st.columns, sizeof(char*))};
    char* buf = malloc(PI_CSV_LINE_MAX + 1);
    pltfm_status_t rc = PLTFM_SUCCESS;
    if (st.values == NULL || line.token_list_p == NULL || buf == NULL) {
        PI_LOG("malloc failed");
        rc = PLTFM_MEMORY;
    }

    int r;
    size_t length;
    /* rc is tested first, so a failed allocation skips reading and goes on to the cleanup. */
    while (rc == PLTFM_SUCCESS && (r = pi_csv_read_line(f, buf, &length)) != 0) {
        line.line_no++;
        int found = 0;
        if (r < 0)
            rc = line_too_long(line.line_no, length);
        else
            rc = pi_csv_line_parse(buf, &line, 0, &found);
        /* Too many values already failed in the parse; this catches a line with too few, which the
           parse accepts. */
        if (rc == PLTFM_SUCCESS && found != st.columns) {
            report_format(&line, st.columns, found, "0 or all");
            rc = PLTFM_INVAL;
        }
        if (rc == PLTFM_SUCCESS) rc = process_line(&st, &line, root);
        if (rc != PLTFM_SUCCESS) PI_LOG("line %d in file %s is invalid, rc %d", line.line_no, file->file_path_p, rc);
    }
    /* The file ended inside the five header lines. The number logged is the first absent line: 4
       for a file of three lines. A file with all five and no data rows succeeds and adds nothing. */
    if (rc == PLTFM_SUCCESS && (st.group_names == NULL || st.group_values == NULL || line.line_no < 5)) {
        PI_LOG("line %d in file %s is invalid, rc %d", line.line_no + 1, file->file_path_p, PLTFM_INVAL);
        rc = PLTFM_INVAL;
    }

    if (line.token_list_p) pi_csv_line_clear(&line);
    free(line.token_list_p);
    free_tokens(st.group_names, st.columns);
    free_tokens(st.group_values, st.columns);
    free(st.values);
    free(buf);
    fclose(f);
    return rc;
}

/* Asks for at least two characters before the suffix, whose case is ignored: "ab.csv" qualifies,
   "a.csv" does not. */
static int is_csv_name(const char* name) {
    size_t n = strlen(name);
    return n >= 6 && strcasecmp(name + n - 4, ".CSV") == 0;
}

/* Some file systems report DT_UNKNOWN, and then lstat decides. It does not follow links, so
   symbolic links are refused on either path. */
static int is_regular(const char* dir, const struct dirent* e) {
    if (e->d_type == DT_REG) return 1;
    if (e->d_type != DT_UNKNOWN) return 0;
    char path[4096];
    if (snprintf(path, sizeof(path), "%s/%s", dir, e->d_name) >= (int)sizeof(path)) return 0;
    struct stat sb;
    return lstat(path, &sb) == 0 && S_ISREG(sb.st_mode);
}

/* The name is tested first, so lstat is never spent on files with other names. */
static int is_csv_file(const char* dir, const struct dirent* e) { return is_csv_name(e->d_name) && is_regular(dir, e); }

/* Lists the directory twice, first to size the array and then to collect paths, and copes with
   changes in between: surplus files are logged and left out, while a shortfall fails with
   PLTFM_INVAL. A directory without CSV files is PLTFM_NOTFOUND. */
pltfm_status_t pi_csv_parse_dir_into(const char* dir, pi_cable_type_entry_t** root) {
    DIR* d = opendir(dir);
    if (d == NULL) {
        PI_LOG("cannot open directory %s for reading", dir);
        return PLTFM_NOTFOUND;
    }
    int expected = 0;
    for (struct dirent* e; (e = readdir(d)) != NULL;)
        if (is_csv_file(dir, e)) expected++;
    if (closedir(d) != 0) {
        PI_LOG("cannot close directory %s after reading", dir);
        return PLTFM_NOTFOUND;
    }
    if (expected == 0) {
        PI_LOG("no csv file found in directory %s", dir);
        return PLTFM_NOTFOUND;
    }

    pi_csv_file_entry_t* files = calloc((size_t)expected, sizeof(pi_csv_file_entry_t));
    if (files == NULL) {
        PI_LOG("malloc failed");
        return PLTFM_MEMORY;
    }
    pltfm_status_t rc = PLTFM_SUCCESS;
    int count = 0;
    d = opendir(dir);
    if (d == NULL) {
        PI_LOG("cannot open directory %s for reading", dir);
        rc = PLTFM_NOTFOUND;
    } else {
        for (struct dirent* e; rc == PLTFM_SUCCESS && (e = readdir(d)) != NULL;) {
            if (!is_csv_file(dir, e)) continue;
            if (count == expected) {
                PI_LOG("unexpected new csv file %s found after starting parsing", e->d_name);
                continue;
            }
            /* The extra 2 is for the slash and the terminator: "/a" and "b1.csv" need 2 + 6 + 2 =
               10 bytes. */
            size_t len = strlen(dir) + strlen(e->d_name) + 2;
            files[count].file_path_p = malloc(len);
            if (files[count].file_path_p == NULL) {
                PI_LOG("malloc failed");
                rc = PLTFM_MEMORY;
                break;
            }
            snprintf(files[count].file_path_p, len, "%s/%s", dir, e->d_name);
            /* Counted once the path exists, so the cleanup loop covers exactly the paths that were
               allocated. */
            count++;
        }
        /* An earlier error is kept in preference to the close failure. */
        if (closedir(d) != 0 && rc == PLTFM_SUCCESS) {
            PI_LOG("cannot close directory %s after reading", dir);
            rc = PLTFM_NOTFOUND;
        }
    }
    if (rc == PLTFM_SUCCESS && count < expected) {
        PI_LOG("some csv files are missing after starting parsing. expected file count %d, actual file count %d",
               expected, count);
        rc = PLTFM_INVAL;
    }
    /* All checks finish before the first row is added, so a file of the wrong shape leaves *root
       untouched. A failure in the second loop can come after rows were added, and dealing with
       those is left to the caller. Files load in the order readdir gave, which is not sorted. */
    for (int i = 0; rc == PLTFM_SUCCESS && i < count; i++) rc = pi_csv_file_check(&files[i]);
    for (int i = 0; rc == PLTFM_SUCCESS && i < count; i++) rc = pi_csv_file_process(&files[i], root);

    for (int i = 0; i < count; i++) free(files[i].file_path_p);
    free(files);
    return rc;
}
