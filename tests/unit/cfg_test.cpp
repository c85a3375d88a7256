/*
 * Checks how an ini-style configuration is read, searched, changed and written back. The
 * configuration is a doubly linked list that holds headers, comments and blank lines as entries
 * beside the keys. A test hands its text to the fixture, which puts it in a file, reads it and
 * keeps the result until teardown; the list is then flattened to strings so that order, line
 * numbers and sections are compared together. Write-back tests save over the file the
 * configuration was read from and compare its bytes or read it again. Walks over keys and sections
 * keep their position in the configuration itself, so a "first" call has to come before the "next"
 * calls.
 */
#include "config/cfg.h"
#include "support/text.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Seven lines that cover the ordinary cases: a comment ahead of any section, a quoted value, a
// blank line inside a section, and a value followed by a semicolon note.
const char *const kDemo = "# demo wiki\n"
                          "[General]\n"
                          "description = 'Our Wiki'\n"
                          "\n"
                          "port=8080 ; main port\n"
                          "[Files]\n"
                          "pagedir=/var/wiki\n";

// A temp directory of configuration files, removed afterwards.
class CfgTest : public testing::Test {
  protected:
    fs::path dir;
    std::vector<ConfigPtr> cfgs; // every configuration a test read or made

    // Process id and test name together form the directory name, so tests running at the same time
    // in separate processes do not overwrite each other's files.
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("tw_cfg_" + std::to_string(getpid()) + "_" +
               testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
    }
    void TearDown() override {
        cfgs.clear();
        fs::remove_all(dir);
    }
    // Binary mode keeps the line ends as given, which the byte comparisons rely on. The temporary
    // stream closes at the end of its statement, so the text is on disk before the path is
    // returned. With the default name, a second call in one test replaces the first file.
    std::string write(const std::string &text, const char *name = "test.ini") {
        std::string path = (dir / name).string();
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    // The pointer returned is borrowed: cfgs owns the configuration until TearDown, so a test must
    // not free it. Configurations loaded in one test share the path test.ini, so cfg_write on an
    // earlier one overwrites the text of a later one.
    Config *load(const std::string &text) {
        Config *c = cfg_read(write(text).c_str());
        EXPECT_NE(c, nullptr);
        cfgs.emplace_back(c);
        return c;
    }
    // "line|section|key|value" for every entry, to compare whole lists.
    static std::vector<std::string> dump(Config *c) {
        // An entry without a section shows "-". A header shows an empty key and its name as value,
        // so "[S]" and a line "=S" inside that section both give "S||S"; telling those two apart
        // takes a comparison of the written file.
        std::vector<std::string> r;
        for (ConfigEntry *e = c->firstentry; e; e = e->next)
            r.push_back(std::to_string(e->LineNbr) + "|" + (e->section ? *e->section : "-") + "|" +
                        e->key + "|" + e->Value);
        return r;
    }
    // The walk hands out the value and sets key beside it, and a null value ends it. It covers one
    // run of the section, not later runs of the same name.
    static std::vector<std::string> keys_of(Config *c, const char *section) {
        std::vector<std::string> r;
        const char *key = nullptr;
        for (const char *v = cfg_first_entry(c, section, &key); v; v = cfg_next_entry(c, &key))
            r.push_back(std::string(key) + "=" + v);
        return r;
    }
};

TEST_F(CfgTest, DemoFileEntriesLookupsAndWriteBack) {
    Config *c = load(kDemo);
    EXPECT_EQ(dump(c), (std::vector<std::string>{
                           "1|-||# demo wiki",
                           "2|General||General",
                           "3|General|description|Our Wiki",
                           "4|General||",
                           "5|General|port|8080 ; main port",
                           "6|Files||Files",
                           "7|Files|pagedir|/var/wiki",
                       }));
    // One copy of the name per header run.
    EXPECT_EQ(c->firstentry->next->section.get(), c->firstentry->next->next->section.get());
    EXPECT_EQ(c->firstentry->prev, nullptr);
    EXPECT_EQ(c->lastentry->Value, "/var/wiki");
    EXPECT_EQ(c->lastentry->prev->next, c->lastentry);

    EXPECT_STREQ(cfg_get_str(c, "General", "description", "x"), "Our Wiki");
    // The text of this value is "8080 ; main port"; the number ends at the blank, and the note
    // after it does no harm.
    EXPECT_EQ(cfg_get_int(c, "General", "port", 1), 8080);
    EXPECT_STREQ(cfg_get_str(c, "Files", "pagedir", nullptr), "/var/wiki");
    // Compared as pointers below: the default comes back as the very pointer passed in, not as a
    // copy of its text.
    const char *dflt = "dflt";
    EXPECT_EQ(cfg_get_str(c, "Files", "description", dflt), dflt);
    EXPECT_EQ(cfg_get_str(c, "general", "description", nullptr), nullptr); // case counts

    // The header and the blank line also belong to the section but have no key, so the walk passes
    // over them.
    EXPECT_EQ(keys_of(c, "General"),
              (std::vector<std::string>{"description=Our Wiki", "port=8080 ; main port"}));
    EXPECT_EQ(keys_of(c, "Files"), (std::vector<std::string>{"pagedir=/var/wiki"}));
    EXPECT_TRUE(keys_of(c, "Nowhere").empty());

    // The one difference from the text read is the pair of quotes around Our Wiki: without outer
    // blanks or quotes of its own, the value reads back the same when written plainly.
    ASSERT_EQ(cfg_write(c), 1);
    EXPECT_EQ(file_text(c->name), "# demo wiki\n"
                                  "[General]\n"
                                  "description=Our Wiki\n"
                                  "\n"
                                  "port=8080 ; main port\n"
                                  "[Files]\n"
                                  "pagedir=/var/wiki\n");
}

TEST_F(CfgTest, MissingFileAndReadMyCfg) {
    EXPECT_EQ(cfg_read((dir / "none.ini").c_str()), nullptr);

    fs::create_directories(dir / ".tarnwell");
    write("[General]\nport=1\n", ".tarnwell/demo.ini");
    const char *old = std::getenv("HOME");
    // Copied before setenv, which may invalidate the string getenv returned. Afterwards old serves
    // just to tell an unset HOME from a set one.
    std::string saved = old ? old : "";
    setenv("HOME", dir.c_str(), 1);
    Config *c = cfg_read_mycfg("tarnwell", "demo");
    ASSERT_NE(c, nullptr);
    cfgs.emplace_back(c);
    EXPECT_EQ(c->name, (dir / ".tarnwell/demo.ini").string());
    // Neither the per-user nor (presumably) the system-wide file exists.
    EXPECT_EQ(cfg_read_mycfg("tarnwell-none", "demo"), nullptr);
    if (old)
        setenv("HOME", saved.c_str(), 1);
    else
        unsetenv("HOME");
}

// The prefix picks the base: 0x1F90 is 4096 + 3840 + 144 = 8080, and 010 is octal 8. After the
// digits there may be the end, a blank, a tab or a semicolon; anything else, as in "8080x", makes
// the whole value invalid and gives the default 77. An empty value counts as 0, not as the
// default.
TEST_F(CfgTest, NumberRule) {
    struct Case {
        const char *value;
        int expect;
    } cases[] = {
        {"0x1F90", 8080}, {"010", 8},   {"8080 ; note", 8080}, {"8080x", 77}, {"", 0},
        {"12abc", 77},    {"  -5", -5}, {"12\tx", 12},         {"12;x", 12},  {"0X10", 16},
    };
    std::string text = "[General]\n";
    for (size_t i = 0; i < std::size(cases); i++)
        text += "k" + std::to_string(i) + "=" + cases[i].value + "\n";
    Config *c = load(text);
    for (size_t i = 0; i < std::size(cases); i++)
        EXPECT_EQ(cfg_get_int(c, "General", ("k" + std::to_string(i)).c_str(), 77), cases[i].expect)
            << cases[i].value;
    // A key that is absent gives the default, unlike the key above that is present but empty.
    EXPECT_EQ(cfg_get_int(c, "General", "missing", 77), 77);
}

// One outer pair of single quotes is taken off and whatever is inside stays, so 'x' y' becomes x'
// y. A lone quote and double quotes are kept as they are.
TEST_F(CfgTest, QuotesBlanksAndOddLines) {
    Config *c = load("top = first\n"
                     "[S]\n"
                     "a='Hello World'\n"
                     "b=\"dq\"\n"
                     "c='\n"
                     "d=''\n"
                     "e='x' y'\n"
                     "#f = comment with equals\n"
                     "[open\n"
                     "[ Spaced ]\n"
                     "g=1\n"
                     "[Eq=ual]\n");
    EXPECT_STREQ(cfg_get_str(c, nullptr, "top", nullptr), "first");
    // A null section stands for the lines ahead of the first header, not for "any section": top is
    // not found in S, nor a without a section.
    EXPECT_EQ(cfg_get_str(c, "S", "top", nullptr), nullptr);
    EXPECT_EQ(cfg_get_str(c, nullptr, "a", nullptr), nullptr);
    EXPECT_STREQ(cfg_get_str(c, "S", "a", nullptr), "Hello World");
    EXPECT_STREQ(cfg_get_str(c, "S", "b", nullptr), "\"dq\"");
    EXPECT_STREQ(cfg_get_str(c, "S", "c", nullptr), "'");
    EXPECT_STREQ(cfg_get_str(c, "S", "d", nullptr), "");
    EXPECT_STREQ(cfg_get_str(c, "S", "e", nullptr), "x' y");
    // A leading # does not make a comment of a line with "=": it is an entry whose key includes
    // the #.
    EXPECT_STREQ(cfg_get_str(c, "S", "#f", nullptr), "comment with equals");

    std::vector<std::string> d = dump(c);
    EXPECT_EQ(d[8], "9|S||[open"); // unclosed bracket: a plain line of the section
    // The section name keeps the blanks inside the brackets while the value is trimmed, so lookups
    // need the name with its blanks.
    EXPECT_EQ(d[9], "10| Spaced ||Spaced");
    EXPECT_EQ(cfg_get_str(c, "Spaced", "g", nullptr), nullptr);
    EXPECT_STREQ(cfg_get_str(c, " Spaced ", "g", nullptr), "1");
    // This header is split at its "=" like any entry, which gives it a key. The section walk below
    // leaves it out as well.
    EXPECT_EQ(d[11], "12|Eq=ual|Eq|ual");

    // The blank-inner header is not seen as a header.
    std::vector<std::string> sections;
    for (const char *s = cfg_first_section(c); s; s = cfg_next_section(c))
        sections.push_back(s);
    EXPECT_EQ(sections, (std::vector<std::string>{"S"}));
    EXPECT_EQ(cfg_next_section(c), nullptr);

    // Written back, every line reads back as it was read: a header keeps
    // its brackets even when it is not seen as one (written from its value
    // alone, its lines would join the section before).
    ASSERT_EQ(cfg_write(c), 1);
    EXPECT_EQ(file_text(c->name), "top=first\n[S]\na=Hello World\nb=\"dq\"\nc='\nd=\ne=x' y\n"
                                  "#f=comment with equals\n[open\n[ Spaced ]\ng=1\n[Eq=ual]\n");
    ConfigPtr again(cfg_read(c->name.c_str()));
    EXPECT_EQ(dump(again.get()), d);
}

// Values and keyless lines that written plainly would read back otherwise.
TEST_F(CfgTest, WritingBackKeepsQuotesBlanksAndKeylessLines) {
    // Each line would change if written plainly: 'zwei' would lose its remaining quotes, the
    // blanks around innen would be trimmed, [KeinKopf] would turn into a header, and x=y would
    // become key x with value y.
    Config *c = load("[S]\na=''zwei''\nb=' innen '\n= [KeinKopf]\n=x=y\n");
    std::vector<std::string> before = dump(c);
    ASSERT_EQ(cfg_write(c), 1);
    ConfigPtr again(cfg_read(c->name.c_str()));
    EXPECT_EQ(dump(again.get()), before) << file_text(c->name);
    EXPECT_STREQ(cfg_get_str(again.get(), "S", "a", nullptr), "'zwei'");
    EXPECT_STREQ(cfg_get_str(again.get(), "S", "b", nullptr), " innen ");
}

// A line with "=" and nothing before it is an entry of its own, not a blank
// or free-text line: each file below writes back byte for byte.
TEST_F(CfgTest, EntriesWithEmptyKeysWriteBackByteIdentical) {
    // The texts pair lines that are easily confused. In the first, the header [e=8] and the entry
    // e=8 have the same section, key and value; in the last, the header [S] and the entry =S do.
    // Blank lines stand next to lone "=" lines for the same reason.
    for (const char *text :
         {"[e=8]\n=\ne=8\n", "=\n\ntop\n[S]\n=x\n=\n\nk=\n=a b\n", "[S]\n=S\nk=1\n"}) {
        Config *c = load(text);
        ASSERT_EQ(cfg_write(c), 1);
        EXPECT_EQ(file_text(c->name), text);
    }
    // One added with an empty key is written as one.
    Config *c = load("[S]\nk=1\n");
    cfg_add_str(c, "S", "", "v");
    // T does not exist yet, so its header is created too, and the entry is still written as "="
    // rather than as a blank line.
    cfg_add_str(c, "T", "", "");
    ASSERT_EQ(cfg_write(c), 1);
    EXPECT_EQ(file_text(c->name), "[S]\nk=1\n=v\n[T]\n=\n");
}

TEST_F(CfgTest, DuplicateKeysAndSectionRuns) {
    Config *c = load("[A]\nk=1\n# note\n\nk=2\n[B]\nk=3\n[A]\nk=4\nj=5\n");
    // Of several equal keys, a lookup takes the first.
    EXPECT_STREQ(cfg_get_str(c, "A", "k", nullptr), "1");
    EXPECT_STREQ(cfg_get_str(c, "A", "j", nullptr), "5"); // the second run is searched too
    // Unlike the lookup above, the walk ends where the first run does: k=4 and j=5 in the second
    // [A] are not reached.
    EXPECT_EQ(keys_of(c, "A"), (std::vector<std::string>{"k=1", "k=2"}));
    // The cursor stands on the last key read, then is cleared at the section end.
    const char *key = nullptr;
    cfg_first_entry(c, "A", &key);
    EXPECT_EQ(cfg_get_line(c), 2);
    cfg_next_entry(c, &key);
    EXPECT_EQ(cfg_get_line(c), 5);
    EXPECT_EQ(cfg_next_entry(c, &key), nullptr);
    EXPECT_EQ(cfg_get_line(c), 0);
    EXPECT_EQ(cfg_first_entry(c, "A", nullptr), nullptr);

    // At the end of the list the cursor stays and keeps returning none.
    EXPECT_STREQ(cfg_first_entry(c, "B", &key), "3");
    Config *tail = load("[T]\nx=1\n\n");
    EXPECT_STREQ(cfg_first_entry(tail, "T", &key), "1");
    EXPECT_EQ(cfg_next_entry(tail, &key), nullptr);
    // No header follows to end the section, so the cursor rests on the blank third line instead of
    // being cleared to 0.
    EXPECT_EQ(cfg_get_line(tail), 3);
    EXPECT_EQ(cfg_next_entry(tail, &key), nullptr);

    // Two runs of one name hold separate copies of it.
    ConfigEntry *a1 = c->firstentry, *a2 = c->lastentry->prev->prev;
    // Counted back from j=5 over k=4, a2 is the header of the second run of A.
    EXPECT_EQ(*a2->section, "A");
    EXPECT_NE(a1->section.get(), a2->section.get());

    std::vector<std::string> sections;
    for (const char *s = cfg_first_section(c); s; s = cfg_next_section(c))
        sections.push_back(s);
    EXPECT_EQ(sections, (std::vector<std::string>{"A", "B", "A"}));

    Config *only = load("[Empty]\n# nothing\n\n[Next]\nk=v\n");
    // The search for a first key passes the comment and the blank line, then meets [Next]; that
    // ends the section and clears the cursor.
    EXPECT_EQ(cfg_first_entry(only, "Empty", &key), nullptr);
    EXPECT_EQ(cfg_get_line(only), 0);
}

TEST_F(CfgTest, AddReplaceDelete) {
    Config *c = load("# top\n[A]\nk=1\n# trailing\n\n[B]\nm=2\n");
    // A new key goes behind the last key of its section, ahead of the trailing comment and blank
    // line, so those keep separating A from B.
    cfg_add_str(c, "A", "n", "new");
    cfg_replace_str(c, "B", "m", "3");
    cfg_replace_int(c, "B", "p", 42);  // not there: added
    cfg_add_int(c, "C", "q", -7);      // new section at the end
    cfg_add_str(c, "A", "k", "again"); // add keeps the old line
    // Seven lines were read and five added: three keys in existing sections, then header and key
    // of C. The line numbers are counted anew from 1 to 12, so they give the position in the list
    // and not in the file once read.
    EXPECT_EQ(dump(c), (std::vector<std::string>{
                           "1|-||# top",
                           "2|A||A",
                           "3|A|k|1",
                           "4|A|n|new",
                           "5|A|k|again",
                           "6|A||# trailing",
                           "7|A||",
                           "8|B||B",
                           "9|B|m|3",
                           "10|B|p|42",
                           "11|C||C",
                           "12|C|q|-7",
                       }));
    // Added entries share the section name of their run: q uses the copy made for the new header
    // C, and n the one A already had.
    EXPECT_EQ(c->lastentry->section.get(), c->lastentry->prev->section.get());
    EXPECT_EQ(c->firstentry->next->section.get(), c->firstentry->next->next->next->section.get());
    EXPECT_EQ(cfg_get_int(c, "C", "q", 0), -7);

    // A section with only its header gets the key right after it.
    Config *h = load("[H]\n# c\n[I]\n");
    cfg_add_str(h, "H", "x", "1");
    EXPECT_EQ(dump(h), (std::vector<std::string>{"1|H||H", "2|H|x|1", "3|H||# c", "4|I||I"}));
    // An empty configuration gets a header and the key.
    Config *e = cfg_new((dir / "new.ini").c_str());
    cfgs.emplace_back(e);
    cfg_replace_str(e, "General", "port", "8080");
    EXPECT_EQ(dump(e), (std::vector<std::string>{"1|General||General", "2|General|port|8080"}));
    ASSERT_EQ(cfg_write(e), 1);
    EXPECT_EQ(file_text(e->name), "[General]\nport=8080\n");

    // With a value given, just the matching entry goes and k=1 stays. That one and the k=x added
    // next make up the 2 deleted without a value.
    EXPECT_EQ(cfg_del_str(c, "A", "k", "again"), 1);
    EXPECT_EQ(cfg_del_str(c, "A", "k", "nomatch"), 0);
    cfg_add_str(c, "A", "k", "x");
    EXPECT_EQ(cfg_del_str(c, "A", "k", nullptr), 2); // every k, whatever its value
    EXPECT_EQ(cfg_del_str(c, nullptr, "k", nullptr), 0);
    EXPECT_EQ(cfg_del_str(c, "Z", "k", nullptr), 0);
    // A null key removes the header as well, so the count is 3: the header, m and p.
    EXPECT_EQ(cfg_del_str(c, "B", nullptr, nullptr), 3); // the whole section
    EXPECT_EQ(dump(c), (std::vector<std::string>{
                           "1|-||# top",
                           "2|A||A",
                           "3|A|n|new",
                           "4|A||# trailing",
                           "5|A||",
                           "6|C||C",
                           "7|C|q|-7",
                       }));
    // This removes the end of the list, so lastentry has to move back to the blank line of A.
    EXPECT_EQ(cfg_del_str(c, "C", nullptr, nullptr), 2);
    EXPECT_EQ(c->lastentry->LineNbr, 5);
    EXPECT_EQ(c->lastentry->next, nullptr);

    // A deleted entry under the key cursor does not leave it dangling.
    const char *key = nullptr;
    // The cursor now stands on the entry about to be deleted. The deletion clears it, so the line
    // reads as 0 and the walk ends instead of following a freed entry.
    EXPECT_STREQ(cfg_first_entry(c, "A", &key), "new");
    cfg_del_str(c, "A", "n", nullptr);
    EXPECT_EQ(cfg_get_line(c), 0);
    EXPECT_EQ(cfg_next_entry(c, &key), nullptr);
}

TEST_F(CfgTest, WriteFailsOnUnwritablePath) {
    // The parent directories are missing, and cfg_write reports 0 rather than creating them.
    Config *c = cfg_new((dir / "no/such/dir.ini").c_str());
    cfgs.emplace_back(c);
    EXPECT_EQ(cfg_write(c), 0);
}

// A piece holds at most 1023 characters: 4 for "key=" and 1019 of the value, which leaves 1500 -
// 1019 = 481 for the next. The remainder takes a line number of its own, so after=1 is entry 4
// although it is the third line of the file.
TEST_F(CfgTest, LongLinesComeInPieces) {
    std::string v(1500, 'v');
    Config *c = load("[S]\nkey=" + v + "\nafter=1\n");
    std::vector<std::string> d = dump(c);
    ASSERT_EQ(d.size(), 4u);
    // "key=" plus 1019 characters, then the rest as a keyless line of its own.
    EXPECT_EQ(d[1], "2|S|key|" + std::string(1019, 'v'));
    EXPECT_EQ(d[2], "3|S||" + std::string(481, 'v'));
    EXPECT_EQ(d[3], "4|S|after|1");
    // Here the 1022 characters and the line end make exactly 1023, so no empty remainder follows.
    Config *exact = load("k=" + std::string(1020, 'x') + "\nz=1\n");
    EXPECT_EQ(dump(exact).size(), 2u); // 1022 characters fit in one line
}

// The last argument tells whether a missing value is fatal: with 0 the call returns null or the
// default, with 1 the program exits with code 1. The messages go to stderr, so their exact text
// and order are compared in one piece.
TEST_F(CfgTest, CheckMessages) {
    Config *c = load("[General]\nport=8080\nname=Demo\nbad=80x\nempty=\n");
    testing::internal::CaptureStderr();
    EXPECT_STREQ(cfg_check_str(c, "General", "name", 1), "Demo");
    EXPECT_EQ(cfg_check_str(c, "General", "missing", 0), nullptr);
    EXPECT_EQ(cfg_check_int(c, "General", "port", 8080, 1), 8080);
    // A value that is not a number, such as 80x, is reported as not specified and replaced by the
    // default, while the empty value below is accepted as 0.
    EXPECT_EQ(cfg_check_int(c, "General", "bad", 9, 0), 9);
    EXPECT_EQ(cfg_check_int(c, "General", "empty", 9, 0), 0);
    EXPECT_EQ(cfg_check_int(c, "General", "none", 7, 0), 7);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Info:  In [General] name is Demo!\n"
              "Error: In [General] missing is not specified!\n"
              "Info:  In [General] port is 8080!\n"
              "Info:  In [General] bad is not specified.\n"
              "Info:  Using default 9.\n"
              "Info:  In [General] empty is 0!\n"
              "Info:  In [General] none is not specified.\n"
              "Info:  Using default 7.\n");

    // The call ends the process, so it runs in a child whose exit code and stderr are checked; the
    // brackets are escaped because the expected text is a regular expression.
    EXPECT_EXIT(cfg_check_str(c, "General", "missing", 1), testing::ExitedWithCode(1),
                "^Error: In \\[General\\] missing is not specified!\nInfo:  Exiting.\n$");
    // An invalid number is fatal here too, and is reported as an Error; the same key above, with 0
    // as last argument, gave an Info line.
    EXPECT_EXIT(cfg_check_int(c, "General", "bad", 1, 1), testing::ExitedWithCode(1),
                "^Error: In \\[General\\] bad is not specified!\nInfo:  Exiting.\n$");
}

} // namespace
