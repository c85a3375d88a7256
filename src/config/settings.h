// The running wiki's settings and identity: what the start-up read from the
// configuration, the host's identification, the start time and the request
// counter. app/ fills the record at start-up and owns it; the layers above
// config/ read it through the wiki_get_ accessors.
#pragma once

#include <ctime>
#include <string>

#include "config/cfg.h"

struct Wiki {
    const char *wikiname = nullptr; // the command-line argument itself
    Config *cfg = nullptr;          // owned by app/; holds every string below
    const char *description = nullptr;
    const char *hostname = nullptr;
    int port = 0;
    // Public address behind a proxy ("https://wiki.example.org", no final
    // "/"); empty: links are built from hostname and port.
    std::string baseurl;
    const char *pagedir = nullptr;
    const char *filedir = nullptr;
    const char *imagedir = nullptr;
    const char *wordsdir = nullptr; // reserved
    const char *repl_host = nullptr;
    int repl_port = 0;
    const char *repl_user = nullptr;
    const char *repl_pass = nullptr;
    const char *errorlog = nullptr;
    const char *accesslog = nullptr;
    std::string sysname;
    std::string release;
    std::string machine;
    const char *username = nullptr;
    const char *password = nullptr;
    time_t starttime = 0;
    int calls = 0;
};

extern Wiki *wiki;

time_t wiki_get_starttime();
int wiki_get_calls();
void wiki_count_call(); // one more page request answered
Config *wiki_get_config();
const char *wiki_get_wikiname();
const char *wiki_get_description();
const char *wiki_get_hostname();
int wiki_get_port();
// Scheme, host and port that absolute links begin with: the configured base
// URL, else "http://<hostname>:<port>".
std::string wiki_get_baseurl();
const char *wiki_get_sysname();
const char *wiki_get_release();
const char *wiki_get_machine();
const char *wiki_get_imagedir();
const char *wiki_get_filedir();
const char *wiki_get_pagedir();
const char *wiki_get_wordsdir();
const char *wiki_get_replhost();
int wiki_get_replport();
