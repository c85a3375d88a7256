// The login page, written straight to the response.
#pragma once

void html_login_page();
