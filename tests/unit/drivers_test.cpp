// The screen, print and RTF drivers against the bytes they must write. Each
// case in data/drivers/ is an input beside the expected output of the
// drivers it is checked with (data/drivers/README.md has the notation):
//   NAME.wiki  a page text, rendered as a whole page, or
//   NAME.ops   slot calls in the recording driver's notation, made in turn;
//   NAME.met   (optional) the page's properties, as in a page's meta file;
//   NAME.htm, NAME.prt, NAME.rtf  what the screen, print and RTF drivers
//              send as the body of the answer; for the screen and print
//              drivers without the page head, which one case keeps.
// Every input is rendered twice: the second document must come out as the
// first, so no state of one document leaks into the next.
// TW_UPDATE_GOLDEN=1 writes what the drivers sent into the expected files
// that exist (for a deliberate change of the output; review the diff).
#include <gtest/gtest.h>

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "base/answer.h"
#include "base/fd.h"
#include "base/misc.h"
#include "base/types.h"
#include "base/var.h"
#include "markup/blocks.h"
#include "markup/parser.h"
#include "output/out-common.h"
#include "output/out-htm.h"
#include "output/out-prt.h"
#include "output/out-rtf.h"
#include "store/page.h"
#include "store/page_list.h"
#include "unit/markup_fixture.h"
#include "unit/real_reader.h"

namespace fs = std::filesystem;

namespace {

const fs::path data_dir = fs::path(TW_SOURCE_DIR) / "tests/unit/data/drivers";

std::string read_all(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

struct Driver {
    const char *ext;
    const Output *table;
    int mode;               // of a rendered page text
    const char *media_type; // of the answer
};

const Driver drivers[] = {
    {"htm", &htm, MODE_NORMAL, "text/html"},
    {"prt", &prt, MODE_PRINT, "text/html"},
    {"rtf", &rtf, MODE_RTF, "text/rtf"},
};

// ---- The slot calls of a .ops file --------------------------------------

// The recorder's escapes undone: \t, \xNN, and <null> for a null text.
struct Text {
    bool null = false;
    std::string s;
    const char *c_str() const { return null ? nullptr : s.c_str(); }
};

Text decode(const std::string &shown) {
    Text t;
    if (shown == "<null>") {
        t.null = true;
        return t;
    }
    for (size_t i = 0; i < shown.size(); ++i) {
        if (shown[i] == '\\' && i + 1 < shown.size() && shown[i + 1] == 't') {
            t.s += '\t';
            ++i;
        } else if (shown[i] == '\\' && i + 3 < shown.size() && shown[i + 1] == 'x' &&
                   std::isxdigit(static_cast<unsigned char>(shown[i + 2])) &&
                   std::isxdigit(static_cast<unsigned char>(shown[i + 3]))) {
            t.s += static_cast<char>(std::stoi(shown.substr(i + 2, 2), nullptr, 16));
            i += 3;
        } else {
            t.s += shown[i];
        }
    }
    return t;
}

Pagetype type_of(const std::string &name) {
    if (name == "PT_USER") return PT_USER;
    if (name == "PT_GROUP") return PT_GROUP;
    if (name == "PT_CATEGORY") return PT_CATEGORY;
    return PT_NORMAL;
}

// A page named in a call: one of the page list, or null for <null>.
Page *named_page(const std::string &name) {
    return name == "<null>" ? nullptr : pagelist_find_page(name.c_str());
}

// The arguments of one call split at ", ": a text argument may hold ", "
// itself, so a call of two splits at the first (an URL has no blank) and
// a call naming a page or a kind splits that off the end.
std::pair<std::string, std::string> split_first(const std::string &a) {
    size_t at = a.find(", ");
    if (at == std::string::npos) return {a, ""};
    return {a.substr(0, at), a.substr(at + 2)};
}
std::pair<std::string, std::string> split_last(const std::string &a) {
    size_t at = a.rfind(", ");
    if (at == std::string::npos) return {a, ""};
    return {a.substr(0, at), a.substr(at + 2)};
}

using Call = std::function<void(const Output &, const std::string &)>;

const std::map<std::string, Call> &calls() {
    using Nullary = void (*Output::*)();
    using Text1 = void (*Output::*)(const char *);
    using Int1 = void (*Output::*)(int);
    static std::map<std::string, Call> table;
    if (!table.empty()) return table;
    auto nullary = [](Nullary slot) {
        return [slot](const Output &o, const std::string &) { (o.*slot)(); };
    };
    auto text = [](Text1 slot) {
        return [slot](const Output &o, const std::string &a) { (o.*slot)(decode(a).c_str()); };
    };
    auto number = [](Int1 slot) {
        return [slot](const Output &o, const std::string &a) { (o.*slot)(std::stoi(a)); };
    };
    auto frame = [](void (*Output::*slot)(Page *, int)) {
        return [slot](const Output &o, const std::string &a) {
            auto [name, mode] = split_last(a);
            (o.*slot)(named_page(name), std::stoi(mode));
        };
    };
    table = {
        {"Putc",
         [](const Output &o, const std::string &a) {
             Text t = decode(a);
             ASSERT_EQ(t.s.size(), 1u) << "Putc(" << a << ")";
             o.Putc(t.s[0]);
         }},
        {"Puts", text(&Output::Puts)},
        {"page_header", frame(&Output::page_header)},
        {"page_footer", frame(&Output::page_footer)},
        {"ParaBegin", nullary(&Output::ParaBegin)},
        {"ParaEnd", nullary(&Output::ParaEnd)},
        {"PreBegin", nullary(&Output::PreBegin)},
        {"PreEnd", nullary(&Output::PreEnd)},
        {"BlockquoteBegin", nullary(&Output::BlockquoteBegin)},
        {"BlockquoteEnd", nullary(&Output::BlockquoteEnd)},
        {"RulerBegin", nullary(&Output::RulerBegin)},
        {"RulerEnd", nullary(&Output::RulerEnd)},
        {"ListBegin", nullary(&Output::ListBegin)},
        {"ListEnd", nullary(&Output::ListEnd)},
        {"NumListBegin", nullary(&Output::NumListBegin)},
        {"NumListEnd", nullary(&Output::NumListEnd)},
        {"ListItemBegin", nullary(&Output::ListItemBegin)},
        {"ListItemEnd", nullary(&Output::ListItemEnd)},
        {"LineBegin", nullary(&Output::LineBegin)},
        {"LineEnd", nullary(&Output::LineEnd)},
        {"HeadingBegin", number(&Output::HeadingBegin)},
        {"HeadingEnd", number(&Output::HeadingEnd)},
        {"Footnote", text(&Output::Footnote)},
        {"BoldBegin", nullary(&Output::BoldBegin)},
        {"BoldEnd", nullary(&Output::BoldEnd)},
        {"ItalicBegin", nullary(&Output::ItalicBegin)},
        {"ItalicEnd", nullary(&Output::ItalicEnd)},
        {"InternalLink",
         [](const Output &o, const std::string &a) {
             auto [name, rest] = split_first(a);
             auto [title, type] = split_last(rest);
             o.InternalLink(decode(name).c_str(), decode(title).c_str(), type_of(type));
         }},
        {"BrokenLink", text(&Output::BrokenLink)},
        {"TableBegin", number(&Output::TableBegin)},
        {"TableEnd", nullary(&Output::TableEnd)},
        {"TableHeadBegin", nullary(&Output::TableHeadBegin)},
        {"TableHeadEnd", nullary(&Output::TableHeadEnd)},
        {"TableRowBegin", nullary(&Output::TableRowBegin)},
        {"TableRowEnd", nullary(&Output::TableRowEnd)},
        {"TableCellBegin", nullary(&Output::TableCellBegin)},
        {"TableCellEnd", nullary(&Output::TableCellEnd)},
        {"TableNumberBegin", nullary(&Output::TableNumberBegin)},
        {"TableNumberEnd", nullary(&Output::TableNumberEnd)},
        {"image", text(&Output::image)},
        {"url", text(&Output::url)},
        {"image_url", text(&Output::image_url)},
        {"external_link",
         [](const Output &o, const std::string &a) {
             auto [url, shown] = split_first(a);
             o.external_link(decode(url).c_str(), decode(shown).c_str());
         }},
    };
    return table;
}

struct OpLine {
    int line;
    std::string slot, args;
};

// The calls of a .ops text; "#" lines and empty lines are comments.
std::vector<OpLine> parse_ops(const std::string &text) {
    std::vector<OpLine> ops;
    std::istringstream in(text);
    std::string line;
    for (int n = 1; std::getline(in, line); ++n) {
        if (line.empty() || line[0] == '#') continue;
        size_t open = line.find('(');
        if (open == std::string::npos || line.back() != ')') {
            ADD_FAILURE() << "line " << n << ": not a call: " << line;
            continue;
        }
        ops.push_back({n, line.substr(0, open), line.substr(open + 1, line.size() - open - 2)});
        if (!calls().count(ops.back().slot)) ADD_FAILURE() << "line " << n << ": no slot " << line;
    }
    return ops;
}

// The page a script's first page_header names, else TestPage.
std::string script_page(const std::vector<OpLine> &ops) {
    for (const OpLine &op : ops)
        if (op.slot == "page_header") return split_last(op.args).first;
    return "TestPage";
}

// ---- Comparing ------------------------------------------------------------

// A few bytes around at, control and non-ASCII bytes escaped.
std::string excerpt(const std::string &s, size_t at) {
    size_t from = at < 30 ? 0 : at - 30;
    std::string r;
    for (size_t i = from; i < s.size() && i < at + 50; ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (i == at) r += "\xE2\x96\xB6"; // a marker before the first difference
        if (c == '\n') {
            r += "\\n";
        } else if (c < 0x20 || c >= 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            r += hex;
        } else {
            r += static_cast<char>(c);
        }
    }
    if (at >= s.size()) r += "\xE2\x96\xB6<end>";
    return r;
}

// Empty when equal, else where the two first differ and how.
std::string difference(const std::string &expected, const std::string &got) {
    if (expected == got) return "";
    size_t at = 0;
    while (at < expected.size() && at < got.size() && expected[at] == got[at])
        ++at;
    size_t line = 1, col = 1;
    for (size_t i = 0; i < at; ++i) {
        if (expected[i] == '\n') {
            ++line;
            col = 1;
        } else {
            ++col;
        }
    }
    std::ostringstream m;
    m << "first difference at byte " << at << " (line " << line << ", column " << col
      << "; lengths " << expected.size() << " expected, " << got.size() << " sent)\n"
      << "  expected: " << excerpt(expected, at) << "\n"
      << "  sent:     " << excerpt(got, at);
    return m.str();
}

// ---- The cases ------------------------------------------------------------

struct Case {
    std::string name;
    const Driver *driver;
};

void PrintTo(const Case &c, std::ostream *os) {
    *os << c.name << "." << c.driver->ext;
}

std::vector<Case> all_cases() {
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(data_dir)) {
        std::string ext = e.path().extension().string();
        if (ext == ".wiki" || ext == ".ops") names.push_back(e.path().stem().string());
    }
    std::sort(names.begin(), names.end());
    std::vector<Case> cases;
    for (const std::string &n : names)
        for (const Driver &d : drivers)
            if (fs::exists(data_dir / (n + "." + d.ext))) cases.push_back({n, &d});
    return cases;
}

class DriverCase : public testing::TestWithParam<Case> {
  protected:
    void SetUp() override {
        // Footer dates are local time; the rendering must not depend on the
        // machine's zone.
        const char *tz = std::getenv("TZ");
        if (tz) saved_tz_ = tz;
        had_tz_ = tz != nullptr;
        setenv("TZ", "UTC", 1);
        tzset();
        html_reset();
        print_reset();
        rtf_reset();
        saved_out_ = out;
    }
    void TearDown() override {
        out = saved_out_;
        html_reset();
        print_reset();
        rtf_reset();
        if (had_tz_)
            setenv("TZ", saved_tz_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

    // The case's page in the page list with the properties of NAME.met (a
    // page without a time line dates from 0); "editor: <name>", which no
    // meta file holds, marks it as being edited by that user now.
    Page *case_page(const std::string &name, const std::string &met) {
        Page *page = pagelist_find_page(name.c_str());
        if (!page) page = w.add(name.c_str(), "", PT_NORMAL, 0, nullptr);
        std::string props = "time: 0\n" + met;
        UniqueFile fp(fmemopen(props.data(), props.size(), "r"));
        page_input_meta(page, fp.get());
        std::istringstream in(met);
        for (std::string line; std::getline(in, line);)
            if (line.rfind("editor: ", 0) == 0) page_set_editor(page, line.substr(8).c_str());
        return page;
    }

    // One answer as a request would get it, collected in memory: the
    // logged-in user and the page's name are its request's values.
    template <class F> void answer(StringAnswer &s, const char *page_name, F &&render) {
        var_set(s.values, "tarnwell-user", "TestUser");
        var_set(s.values, "page", page_name);
        s.answer.start_ms = get_time();
        OutAnswer rendering(s.answer);
        render();
    }

    MarkupWiki w;

  private:
    const Output *saved_out_ = nullptr;
    std::string saved_tz_;
    bool had_tz_ = false;
};

// The answer's body with the screen's menu bar (tested on its own, and its
// history icon depends on the installed RCS) cut to "[bar]", and the
// footer's milliseconds to "N".
std::string comparable(const Driver &d, const std::string &body) {
    if (std::strcmp(d.ext, "htm") != 0) return body;
    std::string b = body;
    size_t from =
        b.find("<form method=\"post\" accept-charset=\"UTF-8\" action=\"/Search/Result\">");
    size_t to = b.find("</form>\n", from);
    // The logoff form that follows the bar belongs to it.
    if (to != std::string::npos && b.compare(to + 8, 15, "<form id=\"logof") == 0)
        to = b.find("</form>\n", to + 8);
    if (from != std::string::npos && to != std::string::npos)
        b.replace(from, to + 8 - from, "[bar]");
    // The script's address changes with its text, which no case is about.
    b = std::regex_replace(b, std::regex("tarnwell\\.js\\?v=[0-9a-f]{8}"), "tarnwell.js?v=[v]");
    // The form token is made from the secret of the run.
    b = std::regex_replace(b, std::regex("name=\"formtoken\" value=\"[0-9a-f]{32}\""),
                           "name=\"formtoken\" value=\"[token]\"");
    // An editing notice runs from now.
    b = std::regex_replace(b, std::regex(" seit [0-9]{2}:[0-9]{2}, bis [0-9]{2}:[0-9]{2}"),
                           " seit HH:MM, bis HH:MM");
    return std::regex_replace(b, std::regex(", [0-9]+ ms"), ", N ms");
}

// The screen and print pages open with the same head (the document type,
// the style sheet, the meta lines and the title, through "</head>\n"). One
// case keeps it in its expected file; the others hold what follows it.
const char *const WHOLE_PAGE_CASE = "hostile_title.htm";

// body without the head of each page in it; heads gets their number.
std::string without_heads(const std::string &body, int &heads) {
    std::string rest;
    heads = 0;
    size_t at = 0;
    for (size_t head; (head = body.find("<!DOCTYPE", at)) != std::string::npos; heads++) {
        size_t end = body.find("</head>\n", head);
        if (end == std::string::npos) break;
        rest.append(body, at, head - at);
        at = end + 8;
    }
    rest.append(body, at);
    return rest;
}

TEST_P(DriverCase, Output) {
    const Case &c = GetParam();
    const Driver &d = *c.driver;
    fs::path base = data_dir / c.name;
    bool script = fs::exists(base.string() + ".ops");
    std::string input = read_all(base.string() + (script ? ".ops" : ".wiki"));
    std::string met = fs::exists(base.string() + ".met") ? read_all(base.string() + ".met") : "";
    std::vector<OpLine> ops;
    if (script) ops = parse_ops(input);
    std::string page_name = script ? script_page(ops) : "TestPage";
    Page *page = case_page(page_name, met);
    out = d.table;

    auto render = [&] {
        if (!script) {
            page->text = input;
            do_page(page, d.mode);
            return;
        }
        for (const OpLine &op : ops) {
            SCOPED_TRACE(c.name + ".ops line " + std::to_string(op.line));
            calls().at(op.slot)(*d.table, op.args);
        }
    };
    StringAnswer first, second;
    answer(first, page_name.c_str(), render);
    answer(second, page_name.c_str(), render);

    EXPECT_EQ(first.contentType, d.media_type) << c.name << "." << d.ext;
    std::string whole = comparable(d, first.body);
    std::string body = whole;
    if (std::strcmp(d.ext, "rtf") != 0 && c.name + "." + d.ext != WHOLE_PAGE_CASE) {
        int heads = 0;
        body = without_heads(whole, heads);
        // A page text is rendered as one whole page, head included.
        if (!script) {
            EXPECT_EQ(heads, 1) << c.name << "." << d.ext;
        }
    }
    if (std::strcmp(d.ext, "rtf") == 0) {
        // A script may write several documents, one after the other.
        for (size_t at = body.find("{\\rtf"); at != std::string::npos;) {
            size_t next = body.find("{\\rtf", at + 1);
            EXPECT_TRUE(rtf_groups_balanced(body.substr(at, next - at)))
                << c.name << ".rtf: unbalanced groups in the document at byte " << at;
            at = next;
        }
    }

    fs::path expected_file = base.string() + "." + d.ext;
    if (std::getenv("TW_UPDATE_GOLDEN")) std::ofstream(expected_file, std::ios::binary) << body;
    std::string diff = difference(read_all(expected_file), body);
    EXPECT_TRUE(diff.empty()) << c.name << "." << d.ext << ": " << diff;

    diff = difference(whole, comparable(d, second.body));
    EXPECT_TRUE(diff.empty()) << c.name << "." << d.ext << ", rendered again: " << diff;
}

INSTANTIATE_TEST_SUITE_P(Data, DriverCase, testing::ValuesIn(all_cases()),
                         [](const auto &p) { return p.param.name + "_" + p.param.driver->ext; });

// ---- What is not a document -----------------------------------------------

TEST(DriverTables, NoSlotIsNull) {
    for (const Driver &d : drivers) {
        const void *slots[OUTPUT_SLOTS];
        std::memcpy(slots, d.table, sizeof *d.table);
        for (int i = 0; i < OUTPUT_SLOTS; ++i)
            EXPECT_NE(slots[i], nullptr) << d.ext << " slot " << i;
    }
}

TEST(HtmlScript, JavaScriptLiteral) {
    EXPECT_EQ("Gro\xdf"
              "e Seite 50%",
              html_js_string("Gro\xdf"
                             "e Seite 50%"));
    EXPECT_EQ("a\\\\b\\\"c\\x3C/script\\x3E\\x0A", html_js_string("a\\b\"c</script>\n"));
}

// The footer's milliseconds across the wrap of the 32-bit clock.
TEST(HtmlFooter, ElapsedAcrossClockWrap) {
    EXPECT_EQ(5, html_elapsed(INT_MAX - 1, INT_MIN + 3));
    EXPECT_EQ(7, html_elapsed(-10, -3));
    EXPECT_EQ(0, html_elapsed(42, 42));
}

// The cells share the width equally, rounded down; a first row of a few
// hundred thousand cells (one long line of bars) still gives rising,
// positive edges ending at 10110.
TEST(RtfTable, CellEdges) {
    struct Edge {
        int cell, cells, edge;
    } cases[] = {
        {1, 3, 3370}, {2, 3, 6740},           {3, 3, 10110},           {1, 2, 5055},
        {1, 7, 1444}, {212412, 250000, 8589}, {250000, 250000, 10110},
    };
    for (const Edge &c : cases)
        EXPECT_EQ(rtf_cell_edge(c.cell, c.cells), c.edge) << c.cell << "/" << c.cells;
}

// The notation of the scripts, so a case says what it means.
TEST(DriverScript, RecorderNotationDecodes) {
    EXPECT_EQ("a\tb\r\n\xE4\\d", decode("a\\tb\\x0D\\x0A\\xE4\\d").s);
    EXPECT_TRUE(decode("<null>").null);
    EXPECT_EQ(nullptr, decode("<null>").c_str());
    EXPECT_EQ(std::make_pair(std::string("http://x"), std::string("a, b")),
              split_first("http://x, a, b"));
    EXPECT_EQ(std::make_pair(std::string("Seite, B"), std::string("7")), split_last("Seite, B, 7"));
}

} // namespace
