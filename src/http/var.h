// Request variables: name/value pairs from cookies, the body and the query
// string, plus what handlers add. Newest first; the front-most of a name wins.
#pragma once

#include <memory>
#include <string>

struct Var {
    std::string name;
    std::string value;
    std::unique_ptr<Var> next;
    // Unlinks the rest of the list one node at a time, so a long list does
    // not recurse through every destructor.
    ~Var();
};

using VarList = std::unique_ptr<Var>;

// Null name or value: nothing happens. Leading blanks and tabs of the name
// are skipped.
void var_set(VarList &head, const char *name, const char *value);
const Var *var_get(const VarList &head, const char *name);
// The value, or null when missing or empty. Valid until the node is deleted
// or the request ends.
const char *var_get_val(const VarList &head, const char *name);
bool var_get_bool(const VarList &head, const char *name);
int var_get_int(const VarList &head, const char *name);
void var_del(VarList &head, const char *name);
void var_exit(VarList &head);
