/*
 * cli-param-ext: the view name, view id and recursive flag the additions
 * keep in the shell's parameter record. A missing record is a programming
 * error and stops the program.
 */
#include <assert.h>
#include <stdlib.h>
#include <string.h>

#include "cli_ext.h"

static char* replace(char** field, const char* value) {
    char* copy = value ? strdup(value) : NULL;
    free(*field);
    *field = copy;
    return copy;
}

void clish_param__set_recursive(clish_param_t* param, int recursive) {
    assert(param);
    param->recursive = recursive;
}

int clish_param__get_recursive(const clish_param_t* param) {
    assert(param);
    return param->recursive;
}

char* clish_param__set_viewname(clish_param_t* param, const char* viewname) {
    assert(param);
    return replace(&param->viewname, viewname);
}

char* clish_param__get_viewname(const clish_param_t* param) {
    assert(param);
    return param->viewname;
}

char* clish_param__set_viewid(clish_param_t* param, const char* viewid) {
    assert(param);
    return replace(&param->viewid, viewid);
}

char* clish_param__get_viewid(const clish_param_t* param) {
    assert(param);
    return param->viewid;
}
