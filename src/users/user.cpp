// Placeholder bodies; replaced by the real module.
#include "users/user.h"

Hash *usertab = nullptr;

void user_init() {  }
void user_exit() {  }
bool user_is_authenticated() { return false; }
const char * user_get_logname() { return nullptr; }
bool user_is_admin() { return false; }
void user_logoff(httpd *) {  }
void user_set_password(Page *, const char *) {  }
void user_set_own_password(Page *, const char *) {  }
bool user_reset_password(std::string &) { return false; }
bool user_remove_userid(const char *) { return false; }
void user_to_wikiword(std::string &) {  }
std::string user_auth_token(const char *, const char *) { return {}; }
void user_init_secret() {  }
