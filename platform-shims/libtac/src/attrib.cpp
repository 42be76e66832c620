// Attribute lists: "name=value" pairs of at most 255 characters.
#include <cstdlib>
#include <cstring>

#include "libtac.h"

extern "C" int tac_add_attrib(struct tac_attrib** attr, const char* name, const char* value) {
    if (!attr || !name) return TAC_ERR_ASSEMBLY;
    if (!value) value = "";
    // For "cmd" and "show" the length is 3 + 1 + 4 = 8; the terminating NUL is not counted.
    size_t nameLen = strlen(name), valueLen = strlen(value);
    // Refused, not cut: a shortened argument would ask about another command.
    if (nameLen + 1 + valueLen > TAC_PLUS_ATTRIB_MAX_LEN) return TAC_ERR_ASSEMBLY;
    size_t len = nameLen + 1 + valueLen;
    auto* a = static_cast<tac_attrib*>(xcalloc(1, sizeof(tac_attrib)));
    a->attr = static_cast<char*>(xcalloc(len + 1, 1));
    memcpy(a->attr, name, nameLen);
    a->attr[nameLen] = '=';
    memcpy(a->attr + nameLen + 1, value, valueLen);
    // The check above keeps len at 255 or less, so the cast loses nothing.
    a->attr_len = static_cast<unsigned char>(len);
    // Walking the links rather than the nodes lets an empty list take the same path, and arguments
    // keep the order they were added in.
    tac_attrib** tail = attr;
    while (*tail) tail = &(*tail)->next;
    *tail = a;
    return 0;
}

extern "C" void tac_free_attrib(struct tac_attrib** attr) {
    if (!attr) return;
    tac_attrib* a = *attr;
    while (a) {
        // The link must be read before its node is freed.
        tac_attrib* next = a->next;
        free(a->attr);
        free(a);
        a = next;
    }
    *attr = nullptr;
}
