// Placeholder bodies; replaced by the real module.
#include "users/html.h"

void html_login_page() {  }
