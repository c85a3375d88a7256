// Request variables: name/value pairs from cookies, the body and the query
// string, plus what handlers add. Newest first; the front-most of a name wins.
#pragma once

#include <memory>
#include <string>

// Where a variable came from. A login is taken only from the parts of a
// request that another site cannot fill in: the user name and password from
// a POST body, the token from its cookie.
enum VarSource { VAR_SET = 0, VAR_COOKIE = 1, VAR_BODY = 2, VAR_QUERY = 3 };

struct Var {
    std::string name;
    std::string value;
    int source = VAR_SET;
    std::unique_ptr<Var> next;
    // Unlinks the rest of the list one node at a time, so a long list does
    // not recurse through every destructor.
    ~Var();
};

using VarList = std::unique_ptr<Var>;

// Null name or value: nothing happens. Leading blanks and tabs of the name
// are skipped.
void var_set(VarList &head, const char *name, const char *value);
// As var_set, recording where the variable came from.
void var_set_from(VarList &head, const char *name, const char *value, int source);
const Var *var_get(const VarList &head, const char *name);
// The value, or null when missing or empty. Valid until the node is deleted
// or the request ends.
const char *var_get_val(const VarList &head, const char *name);
// The front-most value of that name from that source only; null as above.
const char *var_get_from(const VarList &head, const char *name, int source);
bool var_get_bool(const VarList &head, const char *name);
int var_get_int(const VarList &head, const char *name);
void var_del(VarList &head, const char *name);
void var_exit(VarList &head);
