/*
 * Our stand-in for the parts of the klish 2.1.4 shell that the CLI additions
 * meet: the action context and shell records (the full command line), the
 * XML back-end interface with its handle types, and the parameter record
 * with the three fields the additions own. A small core driver walks a
 * definition file through the back end and dispatches its actions, as the
 * shell does, so the additions can be exercised without the real shell.
 */
#ifndef KLISH_CLISH_H
#define KLISH_CLISH_H

#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------ shell */

typedef struct clish_shell_s clish_shell_t;
typedef struct clish_context_s clish_context_t;

/* A shell holding one command line; the caller deletes it. */
clish_shell_t* clish_shell_new(const char* full_line);
void clish_shell_delete(clish_shell_t* shell);

/* The line being executed, as an owned copy the caller frees; NULL for no
 * shell or no line. */
char* clish_shell__get_full_line(const clish_shell_t* shell);

/* A context over a shell (not owned). */
clish_context_t* clish_context_new(clish_shell_t* shell);
void clish_context_free(clish_context_t* context);
clish_shell_t* clish_context__get_shell(const void* context);

/* Action functions: (context, the action's script, output text). */
typedef int clish_action_fn(void* context, const char* script, char** out);

/* ------------------------------------------------------------ XML back end */

/* Opaque handles; the libxml2 back end hands out its documents and nodes. */
typedef struct clish_xmldoc_s clish_xmldoc_t;
typedef struct clish_xmlnode_s clish_xmlnode_t;

typedef enum {
    CLISH_XMLNODE_ELM = 1,
    CLISH_XMLNODE_TEXT = 2,
    CLISH_XMLNODE_ATTR = 3,
    CLISH_XMLNODE_COMMENT = 4,
    CLISH_XMLNODE_PI = 5,
    CLISH_XMLNODE_DECL = 6,
    CLISH_XMLNODE_UNKNOWN = 7,
} clish_xmlnode_e;

/* Implemented by the back end. */
int clish_xmldoc_start(void);
int clish_xmldoc_stop(void);
clish_xmldoc_t* clish_xmldoc_read(const char* filename);
void clish_xmldoc_release(clish_xmldoc_t* doc);
int clish_xmldoc_is_valid(clish_xmldoc_t* doc);
int clish_xmldoc_error_caps(clish_xmldoc_t* doc);
int clish_xmldoc_get_err_line(clish_xmldoc_t* doc);
int clish_xmldoc_get_err_col(clish_xmldoc_t* doc);
const char* clish_xmldoc_get_err_msg(clish_xmldoc_t* doc);
clish_xmlnode_t* clish_xmldoc_get_root(clish_xmldoc_t* doc);
clish_xmlnode_t* clish_xmlnode_parent(clish_xmlnode_t* node);
clish_xmlnode_t* clish_xmlnode_next_child(clish_xmlnode_t* parent, clish_xmlnode_t* curchild);
char* clish_xmlnode_fetch_attr(clish_xmlnode_t* node, const char* attrname);
int clish_xmlnode_get_type(clish_xmlnode_t* node);
int clish_xmlnode_get_content(clish_xmlnode_t* node, char* content, unsigned int* contentlen);
int clish_xmlnode_get_name(clish_xmlnode_t* node, char* name, unsigned int* namelen);
void clish_xmlnode_print(clish_xmlnode_t* node, FILE* out);
void clish_xml_release(void* p);

/* ------------------------------------------------------------ parameters */

/* The parameter record; the additions own viewname, viewid and recursive. */
typedef struct clish_param_s {
    char* name;
    char* viewname;
    char* viewid;
    int recursive;
} clish_param_t;

clish_param_t* clish_param_new(const char* name);
/* Frees the record and every copy it owns. */
void clish_param_delete(clish_param_t* param);

/* ------------------------------------------------------------ core driver */

/* Looks an action function up by its builtin name; NULL when unknown. */
typedef clish_action_fn* clish_sym_lookup_fn(const char* name);

/* Reads a definition file through the back end, walks it depth first and,
 * for every ACTION element, runs the function its "builtin" attribute names
 * with the element's content as the script, over a shell holding full_line.
 * visit, when given, sees every element name and its depth. Returns the
 * number of actions run, -1 when the file cannot be read, -2 for an action
 * whose builtin is unknown or whose content cannot be read. */
typedef void clish_visit_fn(const char* name, int depth, void* arg);
int clish_core_run(const char* filename, const char* full_line, clish_sym_lookup_fn* lookup, clish_visit_fn* visit,
                   void* arg);

#ifdef __cplusplus
}
#endif

#endif
