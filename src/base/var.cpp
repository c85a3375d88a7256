#include "base/var.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

const char *skip_blanks(const char *name) {
    while (*name == ' ' || *name == '\t')
        ++name;
    return name;
}

} // namespace

Var::~Var() {
    while (next) {
        std::unique_ptr<Var> rest = std::move(next->next);
        next = std::move(rest);
    }
}

void var_set(VarList &head, const char *name, const char *value) {
    var_set_from(head, name, value, VAR_SET);
}

void var_set_from(VarList &head, const char *name, const char *value, int source) {
    if (!name || !value) return;
    auto node = std::make_unique<Var>();
    node->name = skip_blanks(name);
    node->value = value;
    node->source = source;
    node->next = std::move(head);
    head = std::move(node);
}

const Var *var_get(const VarList &head, const char *name) {
    if (!name) return nullptr;
    for (const Var *v = head.get(); v; v = v->next.get())
        if (v->name == name) return v;
    return nullptr;
}

const char *var_get_val(const VarList &head, const char *name) {
    const Var *v = var_get(head, name);
    if (!v || v->value.empty()) return nullptr;
    return v->value.c_str();
}

const char *var_get_from(const VarList &head, const char *name, int source) {
    if (!name) return nullptr;
    for (const Var *v = head.get(); v; v = v->next.get())
        if (v->source == source && v->name == name)
            return v->value.empty() ? nullptr : v->value.c_str();
    return nullptr;
}

bool var_get_bool(const VarList &head, const char *name) {
    const Var *v = var_get(head, name);
    return v && v->value == "yes";
}

int var_get_int(const VarList &head, const char *name) {
    const Var *v = var_get(head, name);
    if (!v) return 0;
    // atoi without its undefined overflow: clamp to the int range.
    errno = 0;
    long n = std::strtol(v->value.c_str(), nullptr, 10);
    if (n > INT_MAX) return INT_MAX;
    if (n < INT_MIN) return INT_MIN;
    return static_cast<int>(n);
}

void var_del(VarList &head, const char *name) {
    if (!name) return;
    name = skip_blanks(name);
    std::unique_ptr<Var> *link = &head;
    while (*link) {
        if ((*link)->name == name) {
            std::unique_ptr<Var> rest = std::move((*link)->next);
            *link = std::move(rest);
        } else {
            link = &(*link)->next;
        }
    }
}

void var_exit(VarList &head) {
    while (head) {
        std::unique_ptr<Var> rest = std::move(head->next);
        head = std::move(rest);
    }
}
