/* Loads libdroxapi by path, as an outside program does, and converts one ACL
 * rule from JSON to binary and back. Exit status 0 on success. */
#include "droxapi/droxapi.h"

#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Reaches the C entry points through pointers from dlsym and calls each conversion twice, first
   with no buffer to learn the length and then with a buffer of exactly that length. The rule goes
   from JSON to binary, back to JSON, and to binary once more. The text must hold a few known
   values, and the two binaries must match byte for byte. */
typedef size_t (*JsonToPbFn)(const char*, const char*, char*, size_t);
/* Binary input carries its own length because it may hold zero bytes; the JSON input above is a
   plain NUL-terminated string. */
typedef size_t (*PbToJsonFn)(const char*, const char*, size_t, char*, size_t);

static const char* const kTable = "DROX_ACL_RULE_TABLE";
static const char* const kRule =
    "{\"priority\": 10, \"action\": \"ACTION_PERMIT\", \"terminating\": true, \"protocol\": [6, 17],"
    " \"src_addr\": [{\"ip\": {\"ipv4\": 3221225985}, \"mask\": {\"ipv4\": 4294967040}}],"
    " \"dst_port\": [{\"range\": {\"min\": 80, \"max\": 443}}], \"src_tag\": [\"web\"]}";

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s <path to libdroxapi.so>\n", argv[0]);
        return 2;
    }
    /* RTLD_NOW resolves functions at load, so a missing dependency fails here and not at the first
       call. RTLD_LOCAL keeps the symbols out of the global scope, so they are looked up through
       lib. */
    void* lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (lib == NULL) {
        fprintf(stderr, "dlopen: %s\n", dlerror());
        return 1;
    }
    /* The generated records are exported too, for consumers of the classes. */
    if (dlsym(lib, "descriptor_table_acl_5frule_2eproto") == NULL ||
        dlsym(lib, "descriptor_table_types_2eproto") == NULL ||
        dlsym(lib, "descriptor_table_ha_5fscope_5fstate_2eproto") == NULL) {
        /* The condition above stops at the first missing symbol, so dlerror names that one. */
        fprintf(stderr, "dlsym: %s\n", dlerror());
        return 1;
    }

    JsonToPbFn jsonToPb = (JsonToPbFn)dlsym(lib, "JsonStringToPbBinary");
    PbToJsonFn pbToJson = (PbToJsonFn)dlsym(lib, "PbBinaryToJsonString");
    if (jsonToPb == NULL || pbToJson == NULL) {
        fprintf(stderr, "dlsym: %s\n", dlerror());
        return 1;
    }

    size_t binLength = jsonToPb(kTable, kRule, NULL, 0);
    if (binLength == DROXAPI_FAILURE || binLength == 0) {
        fprintf(stderr, "JSON to binary failed\n");
        return 1;
    }
    char* bin = malloc(binLength);
    if (bin == NULL || jsonToPb(kTable, kRule, bin, binLength) != binLength) {
        fprintf(stderr, "JSON to binary copy failed\n");
        return 1;
    }

    size_t jsonLength = pbToJson(kTable, bin, binLength, NULL, 0);
    if (jsonLength == DROXAPI_FAILURE) {
        fprintf(stderr, "binary to JSON failed\n");
        return 1;
    }
    char* json = malloc(jsonLength);
    /* The length counts the terminating NUL, so the last byte must be zero before strstr may read
       the text. */
    if (json == NULL || pbToJson(kTable, bin, binLength, json, jsonLength) != jsonLength ||
        json[jsonLength - 1] != '\0') {
        fprintf(stderr, "binary to JSON copy failed\n");
        return 1;
    }
    if (strstr(json, "\"ACTION_PERMIT\"") == NULL || strstr(json, "\"web\"") == NULL ||
        strstr(json, "\"max\": 443") == NULL) {
        fprintf(stderr, "unexpected JSON:\n%s", json);
        return 1;
    }

    /* The printed JSON reads back to the same binary. */
    char* again = malloc(binLength);
    if (again == NULL || jsonToPb(kTable, json, again, binLength) != binLength || memcmp(again, bin, binLength) != 0) {
        fprintf(stderr, "JSON did not read back to the same binary\n");
        return 1;
    }
    printf("%s", json);
    free(again);
    free(json);
    free(bin);
    dlclose(lib);
    return 0;
}
