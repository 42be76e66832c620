/*
 * Runs the actions of an XML definition file against one command line. clish_core_run() loads the
 * document through the back end, builds a shell and a context over it, and passes both with the
 * callbacks in a walk_t to the recursive walk(), which gives each ACTION element to run_action().
 * An action function gets the context and can reach the shell and a copy of its line from there.
 * The context only borrows the shell, so the caller keeps the shell alive while the context is in
 * use.
 */
#include "klish/clish.h"

#include <stdlib.h>
#include <string.h>

struct clish_shell_s {
    char* full_line;
};

struct clish_context_s {
    clish_shell_t* shell;
};

clish_shell_t* clish_shell_new(const char* full_line) {
    clish_shell_t* s = calloc(1, sizeof(*s));
    if (s && full_line) s->full_line = strdup(full_line);
    return s;
}

void clish_shell_delete(clish_shell_t* shell) {
    if (!shell) return;
    free(shell->full_line);
    free(shell);
}

char* clish_shell__get_full_line(const clish_shell_t* shell) {
    if (!shell || !shell->full_line) return NULL;
    return strdup(shell->full_line);
}

clish_context_t* clish_context_new(clish_shell_t* shell) {
    clish_context_t* c = calloc(1, sizeof(*c));
    if (c) c->shell = shell;
    return c;
}

void clish_context_free(clish_context_t* context) { free(context); }

clish_shell_t* clish_context__get_shell(const void* context) {
    return context ? ((const clish_context_t*)context)->shell : NULL;
}

clish_param_t* clish_param_new(const char* name) {
    clish_param_t* p = calloc(1, sizeof(*p));
    if (p && name) p->name = strdup(name);
    return p;
}

void clish_param_delete(clish_param_t* param) {
    if (!param) return;
    free(param->name);
    /* viewname and viewid start as NULL from calloc; whoever sets them must store heap strings,
       since they are freed here. */
    free(param->viewname);
    free(param->viewid);
    free(param);
}

typedef struct {
    clish_sym_lookup_fn* lookup;
    clish_visit_fn* visit;
    void* arg;
    clish_context_t* context;
    int actions;
} walk_t;

static int run_action(walk_t* w, clish_xmlnode_t* node) {
    char* builtin = clish_xmlnode_fetch_attr(node, "builtin");
    clish_action_fn* fn = builtin ? w->lookup(builtin) : NULL;
    clish_xml_release(builtin);
    if (!fn) return -2;
    unsigned int len = 2;
    char* script = malloc(len);
    int rc = script ? clish_xmlnode_get_content(node, script, &len) : -12;
    /* The first try offers 2 bytes. On -7 len has become the needed size, so the buffer grows to
       it and the read is tried once more. */
    if (rc == -7) {
        /* The back end told us the size it needs. */
        char* bigger = realloc(script, len);
        if (!bigger) {
            free(script);
            return -2;
        }
        script = bigger;
        rc = clish_xmlnode_get_content(node, script, &len);
    }
    if (rc != 0) {
        free(script);
        return -2;
    }
    char* out = NULL;
    /* The action's result is dropped, so a failing action still counts as run. out starts as NULL,
       so an action without output is fine. */
    fn(w->context, script, &out);
    free(out);
    free(script);
    w->actions++;
    return 0;
}

static int walk(walk_t* w, clish_xmlnode_t* node, int depth) {
    if (clish_xmlnode_get_type(node) != CLISH_XMLNODE_ELM) return 0;
    char name[128];
    unsigned int len = sizeof(name);
    if (clish_xmlnode_get_name(node, name, &len) != 0) return -2;
    if (w->visit) w->visit(name, depth, w->arg);
    /* The content of an ACTION is its script, so its children are not walked. */
    if (strcmp(name, "ACTION") == 0) return run_action(w, node);
    for (clish_xmlnode_t* c = clish_xmlnode_next_child(node, NULL); c; c = clish_xmlnode_next_child(node, c)) {
        int rc = walk(w, c, depth + 1);
        /* The first non-zero result ends the whole walk; later actions do not run. */
        if (rc) return rc;
    }
    return 0;
}

int clish_core_run(const char* filename, const char* full_line, clish_sym_lookup_fn* lookup, clish_visit_fn* visit,
                   void* arg) {
    clish_xmldoc_start();
    clish_xmldoc_t* doc = clish_xmldoc_read(filename);
    if (!clish_xmldoc_is_valid(doc)) {
        clish_xmldoc_release(doc);
        return -1;
    }
    clish_shell_t* shell = clish_shell_new(full_line);
    walk_t w = {lookup, visit, arg, clish_context_new(shell), 0};
    int rc = walk(&w, clish_xmldoc_get_root(doc), 0);
    clish_context_free(w.context);
    clish_shell_delete(shell);
    clish_xmldoc_release(doc);
    return rc ? rc : w.actions;
}
