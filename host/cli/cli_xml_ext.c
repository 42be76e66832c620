/*
 * cli-xml-ext: the shell's XML back end over libxml2. Definition files are
 * read with entities substituted and XIncludes processed; libxml2's own
 * limits stop entity-expansion bombs (the huge-document option is never
 * set).
 */
#include <errno.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xinclude.h>
#include <string.h>

#include "klish/clish.h"

#define XMLDOC(d) ((xmlDocPtr)(d))
#define XMLNODE(n) ((xmlNodePtr)(n))

int clish_xmldoc_start(void) { return 0; }

int clish_xmldoc_stop(void) {
    xmlCleanupParser();
    return 0;
}

clish_xmldoc_t* clish_xmldoc_read(const char* filename) {
    xmlDocPtr doc = xmlReadFile(filename, NULL, XML_PARSE_NOENT | XML_PARSE_XINCLUDE);
    if (doc == NULL) return NULL;
    if (xmlXIncludeProcess(doc) < 0) {
        xmlFreeDoc(doc);
        return NULL;
    }
    return (clish_xmldoc_t*)doc;
}

void clish_xmldoc_release(clish_xmldoc_t* doc) {
    if (doc) xmlFreeDoc(XMLDOC(doc));
}

int clish_xmldoc_is_valid(clish_xmldoc_t* doc) { return doc != NULL; }
int clish_xmldoc_error_caps(clish_xmldoc_t* doc) {
    (void)doc;
    return 0;
}
int clish_xmldoc_get_err_line(clish_xmldoc_t* doc) {
    (void)doc;
    return -1;
}
int clish_xmldoc_get_err_col(clish_xmldoc_t* doc) {
    (void)doc;
    return -1;
}
const char* clish_xmldoc_get_err_msg(clish_xmldoc_t* doc) {
    (void)doc;
    return "";
}

clish_xmlnode_t* clish_xmldoc_get_root(clish_xmldoc_t* doc) {
    if (!doc) return NULL;
    return (clish_xmlnode_t*)xmlDocGetRootElement(XMLDOC(doc));
}

clish_xmlnode_t* clish_xmlnode_parent(clish_xmlnode_t* node) {
    if (!node) return NULL;
    xmlNodePtr n = XMLNODE(node);
    if (n->doc && n == xmlDocGetRootElement(n->doc)) return NULL;
    return (clish_xmlnode_t*)n->parent;
}

clish_xmlnode_t* clish_xmlnode_next_child(clish_xmlnode_t* parent, clish_xmlnode_t* curchild) {
    if (!parent) return NULL;
    if (!curchild) return (clish_xmlnode_t*)XMLNODE(parent)->children;
    return (clish_xmlnode_t*)XMLNODE(curchild)->next;
}

char* clish_xmlnode_fetch_attr(clish_xmlnode_t* node, const char* attrname) {
    if (!node || !attrname || XMLNODE(node)->type != XML_ELEMENT_NODE) return NULL;
    for (xmlAttrPtr a = XMLNODE(node)->properties; a; a = a->next) {
        if (a->name && strcmp((const char*)a->name, attrname) == 0) {
            /* The attribute's text node lives in the document. */
            if (a->children && a->children->content) return (char*)a->children->content;
            return NULL;
        }
    }
    return NULL;
}

int clish_xmlnode_get_type(clish_xmlnode_t* node) {
    if (!node) return CLISH_XMLNODE_UNKNOWN;
    switch (XMLNODE(node)->type) {
        case XML_ELEMENT_NODE:
            return CLISH_XMLNODE_ELM;
        case XML_ATTRIBUTE_NODE:
            return CLISH_XMLNODE_ATTR;
        case XML_TEXT_NODE:
            return CLISH_XMLNODE_TEXT;
        case XML_CDATA_SECTION_NODE:
        case XML_ENTITY_REF_NODE:
        case XML_ENTITY_NODE:
            return CLISH_XMLNODE_UNKNOWN;
        case XML_PI_NODE:
            return CLISH_XMLNODE_PI;
        case XML_COMMENT_NODE:
            return CLISH_XMLNODE_COMMENT;
        default:
            return CLISH_XMLNODE_UNKNOWN;
    }
}

/* The text and CDATA children that are not blank, in order. */
static int is_content(xmlNodePtr c) {
    return (c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) && c->content && !xmlIsBlankNode(c);
}

int clish_xmlnode_get_content(clish_xmlnode_t* node, char* content, unsigned int* contentlen) {
    if (!content || !contentlen || !node || *contentlen < 2) return -EINVAL;
    size_t total = 0;
    for (xmlNodePtr c = XMLNODE(node)->children; c; c = c->next)
        if (is_content(c)) total += strlen((const char*)c->content);
    if (total + 1 > *contentlen) {
        *contentlen = (unsigned int)(total + 1);
        return -E2BIG;
    }
    size_t at = 0;
    for (xmlNodePtr c = XMLNODE(node)->children; c; c = c->next) {
        if (!is_content(c)) continue;
        size_t n = strlen((const char*)c->content);
        memcpy(content + at, c->content, n);
        at += n;
    }
    content[at] = '\0';
    return 0;
}

int clish_xmlnode_get_name(clish_xmlnode_t* node, char* name, unsigned int* namelen) {
    if (!name || !namelen || !node || *namelen < 2) return -EINVAL;
    const char* n = (const char*)XMLNODE(node)->name;
    size_t len = n ? strlen(n) : 0;
    if (len + 1 > *namelen) {
        *namelen = (unsigned int)(len + 1);
        return -E2BIG;
    }
    memcpy(name, n ? n : "", len + 1);
    return 0;
}

void clish_xmlnode_print(clish_xmlnode_t* node, FILE* out) {
    if (!node || !XMLNODE(node)->name) return;
    fprintf(out, "<%s", (const char*)XMLNODE(node)->name);
    for (xmlAttrPtr a = XMLNODE(node)->properties; a; a = a->next) {
        const char* v = (a->children && a->children->content) ? (const char*)a->children->content : "";
        fprintf(out, " %s='%s'", (const char*)a->name, v);
    }
    fprintf(out, ">");
}

void clish_xml_release(void* p) { (void)p; }
