/*
 * Gives the layers above read access to one shared settings record through a global pointer. The
 * accessors use that pointer unchecked, so it must be set before the first call.
 */
#include "config/settings.h"

Wiki *wiki = nullptr;

time_t wiki_get_starttime() {
    return wiki->starttime;
}
int wiki_get_calls() {
    return wiki->calls;
}
void wiki_count_call() {
    wiki->calls++;
}
Config *wiki_get_config() {
    return wiki->cfg;
}
const char *wiki_get_wikiname() {
    return wiki->wikiname;
}
const char *wiki_get_description() {
    return wiki->description;
}
const char *wiki_get_hostname() {
    return wiki->hostname;
}
int wiki_get_port() {
    return wiki->port;
}
std::string wiki_get_baseurl() {
    if (!wiki->baseurl.empty()) return wiki->baseurl;
    return "http://" + std::string(wiki->hostname ? wiki->hostname : "") + ":" +
           std::to_string(wiki->port);
}
const char *wiki_get_sysname() {
    return wiki->sysname.c_str();
}
const char *wiki_get_release() {
    return wiki->release.c_str();
}
const char *wiki_get_machine() {
    return wiki->machine.c_str();
}
const char *wiki_get_imagedir() {
    return wiki->imagedir;
}
const char *wiki_get_filedir() {
    return wiki->filedir;
}
const char *wiki_get_pagedir() {
    return wiki->pagedir;
}
const char *wiki_get_wordsdir() {
    return wiki->wordsdir;
}
const char *wiki_get_replhost() {
    return wiki->repl_host;
}
int wiki_get_replport() {
    return wiki->repl_port;
}
