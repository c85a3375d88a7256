// Shared fixture of the page-store tests: a temp page directory loaded as
// the wiki, a configuration with an initial password, and a captured server
// whose request variables say who is logged in.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "app/store_hooks.h"
#include "app/tarnwell.h"
#include "base/var.h"
#include "config/cfg.h"
#include "store/page.h"
#include "store/page_list.h"
#include "support/capture.h"
#include "users/user.h"

class StoreEnv : public ::testing::Test {
  public:
    void SetUp() override {
        char tmpl[] = "/tmp/tw-store-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        savedWiki = wiki;
        w = std::make_unique<Wiki>();
        cfg.reset(cfg_new((dir + "/test.cfg").c_str()));
        w->cfg = cfg.get();
        cfg_add_str(w->cfg, "General", "initialpassword", "geheim");
        cfg_add_str(w->cfg, "Administration", "admin", "WikiAdmin");
        wiki = w.get();
        cap = std::make_unique<Capture>();
        user_init();
        wiki_set_page_hooks();
    }
    void TearDown() override {
        if (loaded) pagelist_exit();
        cap.reset();
        cfg.reset();
        wiki = savedWiki;
        std::filesystem::remove_all(dir);
    }

    // Loads the page directory (seed files first with put()).
    void load() {
        wiki_load_pages(dir.c_str());
        loaded = true;
    }
    void put(const std::string &file, const std::string &content) {
        std::ofstream(dir + "/" + file, std::ios::binary) << content;
    }
    std::string read(const std::string &file) const {
        std::ifstream in(dir + "/" + file, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    bool exists(const std::string &file) const { return std::filesystem::exists(dir + "/" + file); }
    // Starts a fresh request; user may be null for nobody logged in.
    void as(const char *user) {
        cap.reset(); // restores the previous server before the next is made
        cap = std::make_unique<Capture>();
        if (user) var_set(server->variables, "tarnwell-user", user);
    }
    Page *find(const char *name) { return pagelist_find_page(name); }

    std::string dir;
    bool loaded = false;
    ConfigPtr cfg;
    std::unique_ptr<Wiki> w;
    Wiki *savedWiki = nullptr;
    std::unique_ptr<Capture> cap;
};
