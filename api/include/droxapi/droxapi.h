/*
 * libdroxapi: service-API table entries between protobuf binary and JSON.
 *
 * A table name such as "DROX_ACL_RULE_TABLE" picks the message type: the part
 * before the first underscore is the package root, the rest up to "_TABLE" is
 * the file's package and, in CamelCase, the value message.
 */
#ifndef DROXAPI_DROXAPI_H
#define DROXAPI_DROXAPI_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#include <string>

namespace drox {

// Each function throws std::runtime_error with a readable text on failure and
// keeps nothing of the call.

// "zuvex/<group1 lower>.<group2 lower>.<Group2CamelCase>".
std::string TableNameToTypeUrl(const std::string& tableName);

// Rejects a binary that is not a valid encoding of the table's value message.
std::string PbBinaryToJsonString(const std::string& tableName, const std::string& pbBinary);

// Accepts what PbBinaryToJsonString prints; unknown field names are errors.
std::string JsonStringToPbBinary(const std::string& tableName, const std::string& json);

}  // namespace drox

extern "C" {
#endif

/*
 * Buffer protocol shared by the three C functions. Each returns the size n
 * its result needs: the text length plus its NUL for the two text results,
 * the exact byte count for a binary. The result is copied only when `out` is
 * non-null and `outSize >= n`; otherwise nothing is written and the caller
 * may call again with a large enough buffer. The caller owns every buffer.
 *
 * On any failure (bad table name, unknown type, malformed input, null input
 * pointer, out of memory) nothing is written and DROXAPI_FAILURE is returned;
 * no valid size can take that value.
 */
#define DROXAPI_FAILURE SIZE_MAX

size_t TableNameToTypeUrl(const char* tableName, char* out, size_t outSize);

/* `pbBinary` may hold NUL bytes; `pbLength` ends it. NULL with length 0 is the
 * empty binary. */
size_t PbBinaryToJsonString(const char* tableName, const char* pbBinary, size_t pbLength, char* out, size_t outSize);

/* The result carries no terminator; 0 is a valid size (all fields at default). */
size_t JsonStringToPbBinary(const char* tableName, const char* json, char* out, size_t outSize);

#ifdef __cplusplus
}
#endif

#endif /* DROXAPI_DROXAPI_H */
