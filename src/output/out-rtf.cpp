#include "output/out-rtf.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/charset.h"
#include "base/fd.h"
#include "base/misc.h"
#include "markup/attach_images.h"
#include "store/page.h"

namespace {

enum TextModes {
    NORM = 1,
    PAR = 2,
    PRE = 3,
    BLK = 4,
    FOOT = 5,
    LIST = 6,
    NLIST = 7,
};

// RTF list numbering is written for four levels; deeper lists take the look
// of the fourth while their modes and counters are still kept per depth, so
// every level closes back to the mode it opened from.
constexpr int RTF_LIST_LEVELS = 4;
// Numbered lists each need a list definition of their own (readers count on
// per definition), and the definitions come before the text: this many are
// written; the lists after them show their numbers as plain text.
constexpr int RTF_NUMBERED_LISTS = 8;
// Cells defined per table row at most: the columns a word processor's
// table can have.
constexpr int RTF_MAX_CELLS = 63;
// Picture bytes embedded per image and per document at most (they go out
// as hex, twice the size); an image beyond either is left out, as it
// always was.
constexpr size_t RTF_MAX_IMAGE = 4u << 20;
constexpr size_t RTF_MAX_IMAGES = 10u << 20;
// The width of the text between the margins, in twips.
constexpr int RTF_TEXT_WIDTH = 10110;
// Twips per pixel at the 96 dpi of a screen.
constexpr int RTF_TWIPS_PER_PIXEL = 15;
// A side longer than this is taken as a broken header.
constexpr uint32_t RTF_MAX_PIXELS = 100000;

struct RtfState {
    int textmode = NORM;
    int blockindent = 0;
    int listindent = 0;
    // listnum[d] counts the items of the numbered list at depth d (from 1);
    // listmode[d - 1] is the mode from before the list at depth d began.
    std::vector<int> listnum = std::vector<int>(RTF_LIST_LEVELS + 1, 0);
    std::vector<int> listmode = std::vector<int>(RTF_LIST_LEVELS + 1, NORM);
    // listls[d] is the list override (\ls) of the list at depth d, 0 for
    // none; numbered counts the numbered lists of this document.
    std::vector<int> listls = std::vector<int>(RTF_LIST_LEVELS + 1, 0);
    int numbered = 0;
    int tablehead = 0;
    int cellcnt = 0;
    // Open emphasis groups, innermost last: a toggle that ends an outer one
    // closes and reopens the inner groups, so each end closes its own.
    std::string emphasis;
    size_t embedded = 0; // picture bytes of this document so far
};

RtfState st;

void put(const char *s) {
    answer_puts(out_answer(), s);
}

// A character as RTF's \uN with "?" for readers without Unicode; N is a
// signed 16-bit number, and a character beyond it is a surrogate pair.
void put_unicode(uint32_t cp) {
    if (cp > 0xFFFF) {
        cp -= 0x10000;
        put_unicode(0xD800 + (cp >> 10));
        put_unicode(0xDC00 + (cp & 0x3FF));
        return;
    }
    answer_printf(out_answer(), "\\u%d?",
                  cp > 0x7FFF ? static_cast<int>(cp) - 0x10000 : static_cast<int>(cp));
}

void rtf_putc(char c) {
    unsigned char b = static_cast<unsigned char>(c);
    // Which characters 0x80-0x9F stand for depends on the reader's code
    // page; written as Unicode they are the same everywhere.
    if (b >= 0x80 && b < 0xA0) {
        put_unicode(cp1252_char(b));
        return;
    }
    switch (c) {
    case '\t':
        answer_putc(out_answer(), ' ');
        break;
    case '\n':
    case '\r':
        break;
    case '\\':
    case '{':
    case '}':
        answer_putc(out_answer(), '\\');
        answer_putc(out_answer(), c);
        break;
    default:
        answer_putc(out_answer(), c);
        break;
    }
}

// Every inserted text goes through the same escaping, so a brace or a
// backslash in a title or link cannot unbalance the document.
void rtf_puts(const char *s) {
    if (!s) return;
    while (*s) {
        uint32_t cp;
        if (size_t n = *s == '&' ? charref_len(s, &cp) : 0) {
            if (cp < 0x80)
                rtf_putc(static_cast<char>(cp));
            else
                put_unicode(cp);
            s += n;
        } else {
            rtf_putc(*s++);
        }
    }
}

void ResetParagraph() {
    put("\\pard\\plain \\nowidctlpar\\adjustright \\fs20\\lang1031\\cgrid ");
}

// Colour table entries 1 to 18 (entry 0 is the automatic colour).
constexpr int colours[18][3] = {
    {0, 0, 0},       {0, 0, 255},    {0, 255, 255},   {0, 255, 0},   {255, 0, 255},
    {255, 0, 0},     {255, 255, 0},  {255, 255, 255}, {0, 0, 128},   {0, 128, 128},
    {0, 128, 0},     {128, 0, 128},  {128, 0, 0},     {128, 128, 0}, {128, 128, 128},
    {192, 192, 192}, {66, 105, 115}, {222, 231, 239},
};

void rtf_HeadingBegin(int level) {
    ResetParagraph();
    put("\\pard\\keepn\\sb240\\sa60\\f0");
    put("\\brdrb\\brdrs\\brdrw10\\brsp20\\outlinelevel0");
    switch (level) {
    case 0:
        put("\\shading1000\\cbpat8\\s1\\fs32\\kerning32\\b ");
        break;
    case 1:
        put("\\s2\\fs28\\b ");
        break;
    case 2:
        put("\\s3\\fs24\\b ");
        break;
    default:
        put("\\s4\\fs20\\b ");
        break;
    }
}

void rtf_HeadingEnd(int) {
    put("\\par\n");
    ResetParagraph();
}

// The list definitions: one of bullets (\ls1), then the numbered ones
// (\ls2 on), each with a level per list depth.
void list_tables() {
    auto levels = [](bool numbers) {
        for (int l = 0; l < RTF_LIST_LEVELS; ++l) {
            if (numbers)
                answer_printf(out_answer(),
                              "{\\listlevel\\levelnfc0\\leveljc0\\levelfollow0\\levelstartat1"
                              "{\\leveltext\\'02\\'%02X.;}{\\levelnumbers\\'01;}\\fi-320\\li%d}",
                              l, (l + 1) * 320);
            else
                answer_printf(out_answer(),
                              "{\\listlevel\\levelnfc23\\leveljc0\\levelfollow0\\levelstartat1"
                              "{\\leveltext\\'01\\u8226 ?;}{\\levelnumbers;}\\fi-320\\li%d}",
                              (l + 1) * 320);
        }
    };
    put("{\\*\\listtable\n");
    for (int id = 1; id <= RTF_NUMBERED_LISTS + 1; ++id) {
        answer_printf(out_answer(), "{\\list\\listtemplateid%d", id);
        levels(id > 1);
        answer_printf(out_answer(), "\\listid%d}\n", id);
    }
    put("}\n{\\*\\listoverridetable");
    for (int id = 1; id <= RTF_NUMBERED_LISTS + 1; ++id)
        answer_printf(out_answer(), "{\\listoverride\\listid%d\\listoverridecount0\\ls%d}", id, id);
    put("}\n");
}

void rtf_page_header(Page *page, int) {
    const char *title = page_get_title(page);
    st.emphasis.clear();
    st.numbered = 0;
    st.embedded = 0;
    answer_set_contenttype(out_answer(), "text/rtf");
    // The page's Latin-1 bytes are what RTF's ANSI code page reads.
    answer_set_utf8(out_answer(), false);

    put("{\\rtf\\ansi\\deff0\n");
    put("{\\fonttbl");
    put("{\\f0\\fswiss Arial;}");
    put("{\\f1\\froman Times New Roman;}");
    put("{\\f2\\fmodern Courier New;}");
    put("{\\f3\\fnil\\fcharset2 Symbol;}");
    put("}\n");

    put("{\\info\\title ");
    rtf_puts(title);
    put("}{\\subject ");
    rtf_puts(title);
    put("}{\\author ");
    rtf_puts(page_get_ownername(page));
    put("}");
    put("{\\keywords ");
    rtf_puts(title);
    put("}{\\operator TarnWell}{\\version1}");

    put("{\\colortbl;");
    for (const auto &c : colours)
        answer_printf(out_answer(), "\\red%d\\green%d\\blue%d;", c[0], c[1], c[2]);
    put("}\n");

    put("{\\stylesheet");
    put("{\\widctlpar\\adjustright \\fs20\\lang1031\\cgrid \\snext0 Normal;}\n");
    put("{\\s1\\sb240\\sa60\\keepn\\widctlpar");
    put("\\brdrb\\brdrs\\brdrw10\\brsp20\\outlinelevel0");
    put("\\shading1000\\cbpat8\\b\\f0\\fs32\\lang1031\\kerning32");
    put("\\sbasedon0 \\snext0 heading 1;}");
    put("{\\s2\\sb240\\sa60\\keepn\\widctlpar");
    put("\\brdrb\\brdrs\\brdrw10\\brsp20\\outlinelevel0");
    put("\\b\\f0\\fs28\\lang1031");
    put("\\sbasedon0 \\snext0 heading 2;}");
    put("{\\s3\\sb240\\sa60\\keepn\\widctlpar");
    put("\\brdrb\\brdrs\\brdrw10\\brsp20\\outlinelevel0");
    put("\\b\\f0\\fs24\\lang1031");
    put("\\sbasedon0 \\snext0 heading 3;}");
    put("{\\s4\\sb240\\sa60\\keepn\\widctlpar");
    put("\\brdrb\\brdrs\\brdrw10\\brsp20\\outlinelevel0");
    put("\\b\\f0\\fs20\\lang1031");
    put("\\sbasedon0 \\snext0 heading 4;}");
    put("{\\*\\cs10 \\additive Default Paragraph Font;}");
    put("{\\*\\cs15 \\additive \\ul\\cf2 \\sbasedon10 Hyperlink;}");
    put("{\\s16\\widctlpar\\adjustright \\fs20\\lang1031\\cgrid \\sbasedon0 \\snext16 footnote "
        "text;}");
    // The references raise themselves: pandoc let the style's \\super run
    // on into the title and every list item.
    put("{\\*\\cs17 \\additive \\sbasedon10 footnote reference;}");
    put("{\\s21\\widctlpar\\box\\brdrs\\brdrw10 \\adjustright \\shading500\\cbpat8");
    put("\\f0\\fs20\\lang1031\\cgrid \\sbasedon0 \\snext21 Fixed;}");
    put("}\n");
    list_tables();

    put("\\margl900\\margr900\\margt1100\\margb1100\n");
    put("\\paperw11906\\paperh16838\n");
    put("\\sectd\\pard\\plain\\fs20\n");

    put("{\\header \\pard\\plain \\qr\\sl240\\slmult0\\nowidctlpar\\adjustright");
    put(" \\f1\\fs20\\lang1031\\cgrid");
    put("{\\cgrid0 ");
    rtf_puts(title);
    put(", }");
    put("{\\field{\\*\\fldinst{\\cgrid0  DATE \\\\@ ");
    put("\"dd.MM.yy\"");
    put(" }}");
    put("{\\fldrslt }}");
    put("{\\cgrid0 \\par }}");

    put("{\\footer\\f0\\fs20\\qc Seite\n");
    put("{\\field{\\*\\fldinst { PAGE }}{\\fldrslt 1}}/\n");
    put("{\\field{\\*\\fldinst { NUMPAGES }}{\\fldrslt 1}}\n");
    put("{\\par }\n");
    put("}\n");

    rtf_HeadingBegin(0);
    rtf_puts(title);
    put("\n");
    rtf_HeadingEnd(0);
}

void rtf_page_footer(Page *, int) {
    put("}\n");
}

void rtf_ParaBegin() {
    ResetParagraph();
    st.textmode = PAR;
}

void rtf_ParaEnd() {
    put("\\par\n\\par\n");
    st.textmode = NORM;
}

void rtf_PreBegin() {
    ResetParagraph();
    put("\\s21\\widctlpar\\box\\brdrs\\brdrw10 \\adjustright\n");
    put("\\shading500\\cbpat8 \\f2\\fs20\\lang1031\\cgrid ");
    st.textmode = PRE;
}

void rtf_PreEnd() {
    ResetParagraph();
    put("\\par\n");
    st.textmode = NORM;
}

void rtf_BlockquoteBegin() {
    st.blockindent++;
    ResetParagraph();
    answer_printf(out_answer(), "\\fi%d ", st.blockindent * 100);
    put("\\i ");
    st.textmode = BLK;
}

void rtf_BlockquoteEnd() {
    st.blockindent--;
    put("\\par\n");
    st.textmode = NORM;
}

void rtf_RulerBegin() {
    ResetParagraph();
}

void rtf_RulerEnd() {
    put("\\nowidctlpar\\brdrt\\brdrs\\brdrw10\\brsp20 \\adjustright\n");
    put("\\par\n");
    ResetParagraph();
}

int list_level(int depth) {
    return std::min(depth, RTF_LIST_LEVELS);
}

// The paragraphs from here on belong to the list at depth (its override
// and level); a list past the written definitions gets none.
void list_reference(int depth) {
    int ls = st.listls[depth];
    if (ls > 0)
        answer_printf(out_answer(), "\\ls%d\\ilvl%d\n", ls, list_level(depth) - 1);
    else
        put("\n");
}

void list_open(int mode) {
    size_t need = static_cast<size_t>(st.listindent) + 2;
    if (st.listmode.size() < need) st.listmode.resize(need, NORM);
    if (st.listnum.size() < need) st.listnum.resize(need, 0);
    if (st.listls.size() < need) st.listls.resize(need, 0);
    bool in_numbered = st.textmode == NLIST;
    st.listmode[st.listindent] = st.textmode;
    st.listindent++;
    st.textmode = mode;
    int &ls = st.listls[st.listindent];
    if (mode == LIST)
        ls = 1;
    else if (in_numbered)
        ls = st.listls[st.listindent - 1]; // a deeper level of the same list
    else
        ls = ++st.numbered <= RTF_NUMBERED_LISTS ? st.numbered + 1 : 0;
    answer_printf(out_answer(), "\\pard\\fi-320\\li%d", list_level(st.listindent) * 320);
    list_reference(st.listindent);
}

void list_close() {
    // Unmatched ends are the caller's fault; never index below depth 0.
    if (st.listindent > 0) st.listindent--;
    st.textmode = st.listmode[st.listindent];
    answer_printf(out_answer(), "\\pard\\fi-320\\li%d", list_level(st.listindent) * 320);
    if (st.listindent == 0) {
        ResetParagraph();
        put("\\par\n");
    } else {
        list_reference(st.listindent);
    }
}

void rtf_ListBegin() {
    list_open(LIST);
}

void rtf_NumListBegin() {
    list_open(NLIST);
}

void rtf_ListEnd() {
    list_close();
}

void rtf_NumListEnd() {
    st.listnum[st.listindent] = 0;
    list_close();
}

void rtf_ListItemBegin() {
    // The list text is what readers without lists show in place of the
    // number or bullet they would make.
    if (st.textmode == LIST) {
        put("{\\listtext\\f3\\'B7\\tab}");
        return;
    }
    int n = ++st.listnum[st.listindent];
    if (st.listls[st.listindent] > 0)
        answer_printf(out_answer(), "{\\listtext\\f1 %d.\\tab}", n);
    else
        answer_printf(out_answer(), "%d.\\tab ", n);
}

void rtf_ListItemEnd() {
    put("\\par\n");
}

void rtf_LineBegin() {}

void rtf_LineEnd() {
    switch (st.textmode) {
    case PAR:
    case BLK:
        put(" ");
        break;
    case PRE:
        put("\\par\n");
        break;
    default:
        break;
    }
}

void rtf_Footnote(const char *note) {
    put("{\\cs17\\f1\\super\\cgrid0 \\chftn ");
    put("{\\footnote \\pard\\plain \\s16\\widctlpar\\adjustright ");
    put("\\fs20\\lang1031\\cgrid {\\cs17\\super \\chftn }{ ");
    rtf_puts(note);
    put("}}}");
}

const char *group_open(char e) {
    return e == 'b' ? "{\\b " : "{\\i ";
}

void emphasis_begin(char e) {
    st.emphasis.push_back(e);
    put(group_open(e));
}

void emphasis_end(char e) {
    size_t at = st.emphasis.rfind(e);
    if (at == std::string::npos) return; // a stray brace would end the document group

    std::string inner = st.emphasis.substr(at + 1);
    for (size_t i = 0; i < inner.size(); ++i)
        put("}");
    put("}");
    for (char i : inner)
        put(group_open(i));
    st.emphasis.erase(at, 1);
}

void rtf_BoldBegin() {
    emphasis_begin('b');
}
void rtf_BoldEnd() {
    emphasis_end('b');
}
void rtf_ItalicBegin() {
    emphasis_begin('i');
}
void rtf_ItalicEnd() {
    emphasis_end('i');
}

void rtf_InternalLink(const char *, const char *title, Pagetype) {
    rtf_puts(title);
}
void rtf_BrokenLink(const char *name) {
    rtf_puts(name);
}

void rtf_TableBegin(int cells) {
    st.cellcnt = cells;
    ResetParagraph();
}

void rtf_TableEnd() {
    put("\\pard \\widctlpar\\adjustright\n");
    put("\\par\n");
}

void row_definition(bool head) {
    put("\\trowd \\trgaph50\n");
    put("\\trbrdrt\\brdrs\\brdrw10\n");
    put("\\trbrdrl\\brdrs\\brdrw10\n");
    put("\\trbrdrb\\brdrs\\brdrw10\n");
    put("\\trbrdrr\\brdrs\\brdrw10\n");
    put("\\trbrdrh\\brdrs\\brdrw10\n");
    put("\\trbrdrv\\brdrs\\brdrw10\n");
    // Every row repeats the definitions, so a first row of many bars made
    // each later row cost as much; word processors take no more columns.
    int defined = std::min(st.cellcnt, RTF_MAX_CELLS);
    for (int i = 1; i <= defined; ++i) {
        put("\\clvertalt\n");
        put("\\clbrdrt\\brdrs\\brdrw10\n");
        put("\\clbrdrl\\brdrs\\brdrw10\n");
        put("\\clbrdrb\\brdrs\\brdrw10\n");
        put("\\clbrdrr\\brdrs\\brdrw10\n");
        answer_printf(out_answer(), "%s\\cltxlrtb \\cellx%d", head ? "\\clcbpat16" : "",
                      rtf_cell_edge(i, defined));
    }
    put(head ? "\n\\pard \\widctlpar\\intbl\\adjustright{\n"
             : "\n\\pard \\widctlpar\\intbl\\adjustright {\n");
}

void rtf_TableHeadBegin() {
    row_definition(true);
    st.tablehead = 1;
}

void rtf_TableHeadEnd() {
    put("\n}\\pard \\widctlpar\\intbl\\adjustright\\row\n");
    st.tablehead = 0;
}

void rtf_TableRowBegin() {
    row_definition(false);
}
void rtf_TableRowEnd() {
    put("\n}\\pard \\widctlpar\\intbl\\adjustright \\row\n");
}

void rtf_TableCellBegin() {
    put("\\pard \\widctlpar\\intbl\\adjustright{");
    if (st.tablehead) put("\\b ");
}

void rtf_TableCellEnd() {
    put("\\cell }");
}
void rtf_TableNumberBegin() {
    put("\\pard \\qr\\widctlpar\\intbl\\adjustright{\\cf2 ");
}
void rtf_TableNumberEnd() {
    put("\\cell }");
}

uint32_t be16(const unsigned char *p) {
    return static_cast<uint32_t>(p[0]) << 8 | p[1];
}
uint32_t be32(const unsigned char *p) {
    return be16(p) << 16 | be16(p + 2);
}

} // namespace

bool rtf_picture_size(std::string_view data, RtfPicture &pic) {
    const auto *p = reinterpret_cast<const unsigned char *>(data.data());
    size_t n = data.size();
    uint32_t w = 0, h = 0;
    static const unsigned char png[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (n >= 24 && std::memcmp(p, png, 8) == 0) {
        // The first chunk is always IHDR: length 13, then width and height.
        if (be32(p + 8) != 13 || std::memcmp(p + 12, "IHDR", 4) != 0) return false;
        pic.jpeg = false;
        w = be32(p + 16);
        h = be32(p + 20);
    } else if (n >= 4 && p[0] == 0xFF && p[1] == 0xD8) {
        // Segments up to the first frame header (SOF0..SOF15 but DHT, JPG
        // and DAC), each skipped by its length; every step moves on, and
        // nothing is read past the end.
        pic.jpeg = true;
        size_t i = 2;
        for (;;) {
            while (i < n && p[i] == 0xFF)
                ++i;
            if (i >= n) return false;
            unsigned char m = p[i++];
            if (m == 0xD9 || m == 0xDA) return false; // no frame header before the data
            if (m == 0x01 || (m >= 0xD0 && m <= 0xD7)) continue;
            if (i + 2 > n) return false;
            size_t len = be16(p + i);
            if (len < 2 || i + len > n) return false;
            if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) {
                if (len < 7) return false;
                h = be16(p + i + 3);
                w = be16(p + i + 5);
                break;
            }
            i += len;
        }
    } else {
        return false;
    }
    if (w == 0 || h == 0 || w > RTF_MAX_PIXELS || h > RTF_MAX_PIXELS) return false;
    pic.width = static_cast<int>(w);
    pic.height = static_cast<int>(h);
    long long gw = static_cast<long long>(w) * RTF_TWIPS_PER_PIXEL;
    long long gh = static_cast<long long>(h) * RTF_TWIPS_PER_PIXEL;
    if (gw > RTF_TEXT_WIDTH) {
        // Wider than the text: shrunk to its width, the proportions kept.
        gh = std::max(1LL, gh * RTF_TEXT_WIDTH / gw);
        gw = RTF_TEXT_WIDTH;
    }
    pic.goalWidth = static_cast<int>(gw);
    pic.goalHeight = static_cast<int>(gh);
    return true;
}

namespace {

// The file's bytes, when it is a regular file of at most limit bytes.
bool read_picture(const std::string &path, size_t limit, std::string &data) {
    if (path.empty()) return false;
    // Non-blocking: a pipe in the image directory must not stop the server.
    UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat sb;
    if (!fd || fstat(fd.get(), &sb) != 0 || !S_ISREG(sb.st_mode)) return false;
    if (sb.st_size <= 0 || static_cast<unsigned long long>(sb.st_size) > limit) return false;
    data.resize(static_cast<size_t>(sb.st_size));
    size_t got = 0;
    while (got < data.size()) {
        ssize_t r = read(fd.get(), data.data() + got, data.size() - got);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        got += static_cast<size_t>(r);
    }
    data.resize(got);
    return got > 0;
}

// [name]: the page's own attachment of that name where there is one, else
// the image directory's, embedded with its size; a file that is no PNG or
// JPEG, or one beyond the bounds, is left out.
void rtf_image(const char *name) {
    std::string path = rendered_attachment_path(name);
    if (path.empty() && !get_imagefilename(name, path)) return;
    size_t room = RTF_MAX_IMAGES - std::min(st.embedded, RTF_MAX_IMAGES);
    std::string data;
    RtfPicture pic;
    if (!read_picture(path, std::min(room, RTF_MAX_IMAGE), data) || !rtf_picture_size(data, pic))
        return;
    st.embedded += data.size();
    std::string head = std::string("{\\pict\\") + (pic.jpeg ? "jpegblip" : "pngblip") + "\\picw" +
                       std::to_string(pic.width) + "\\pich" + std::to_string(pic.height) +
                       "\\picwgoal" + std::to_string(pic.goalWidth) + "\\pichgoal" +
                       std::to_string(pic.goalHeight) + "\n";
    put(head.c_str());
    static const char hex[] = "0123456789abcdef";
    // Lines of 64 bytes, so that no reader meets an endless line.
    std::string line;
    for (size_t i = 0; i < data.size(); i += 64) {
        line.clear();
        for (size_t j = i; j < std::min(i + 64, data.size()); ++j) {
            auto b = static_cast<unsigned char>(data[j]);
            line += hex[b >> 4];
            line += hex[b & 15];
        }
        line += '\n';
        put(line.c_str());
    }
    put("}");
}

void field_start(const char *url) {
    put("{\\field\\fldedit{\\*\\fldinst {\\f0\\cgrid0 HYPERLINK \"");
    rtf_puts(url);
    put("\"");
}

void field_with_text(const char *url, const char *text) {
    field_start(url);
    put("}}");
    put("{\\fldrslt {\\ul\\cf2 ");
    rtf_puts(text);
    put("}}}");
}

void field_without_text(const char *url) {
    field_start(url);
    put(" \\\\*\\f0\\cgrid0 MERGEFORMAT }}}");
}

void rtf_url(const char *url) {
    if (url && std::strncmp(url, "mailto:", 7) == 0)
        field_with_text(url, url + 7);
    else
        field_without_text(url);
}

void rtf_image_url(const char *url) {
    field_without_text(url);
}
void rtf_external_link(const char *url, const char *text) {
    field_with_text(url, text);
}

} // namespace

int rtf_cell_edge(int cell, int cells) {
    // Wide product: a first row of a few hundred thousand cells would
    // overflow int and give negative edges.
    return static_cast<int>(10110LL * cell / cells);
}

void rtf_reset() {
    st = RtfState{};
}

const Output rtf = {
    .Putc = rtf_putc,
    .Puts = rtf_puts,
    .page_header = rtf_page_header,
    .page_footer = rtf_page_footer,
    .ParaBegin = rtf_ParaBegin,
    .ParaEnd = rtf_ParaEnd,
    .PreBegin = rtf_PreBegin,
    .PreEnd = rtf_PreEnd,
    .BlockquoteBegin = rtf_BlockquoteBegin,
    .BlockquoteEnd = rtf_BlockquoteEnd,
    .RulerBegin = rtf_RulerBegin,
    .RulerEnd = rtf_RulerEnd,
    .ListBegin = rtf_ListBegin,
    .ListEnd = rtf_ListEnd,
    .NumListBegin = rtf_NumListBegin,
    .NumListEnd = rtf_NumListEnd,
    .ListItemBegin = rtf_ListItemBegin,
    .ListItemEnd = rtf_ListItemEnd,
    .LineBegin = rtf_LineBegin,
    .LineEnd = rtf_LineEnd,
    .HeadingBegin = rtf_HeadingBegin,
    .HeadingEnd = rtf_HeadingEnd,
    .Footnote = rtf_Footnote,
    .BoldBegin = rtf_BoldBegin,
    .BoldEnd = rtf_BoldEnd,
    .ItalicBegin = rtf_ItalicBegin,
    .ItalicEnd = rtf_ItalicEnd,
    .InternalLink = rtf_InternalLink,
    .BrokenLink = rtf_BrokenLink,
    .TableBegin = rtf_TableBegin,
    .TableEnd = rtf_TableEnd,
    .TableHeadBegin = rtf_TableHeadBegin,
    .TableHeadEnd = rtf_TableHeadEnd,
    .TableRowBegin = rtf_TableRowBegin,
    .TableRowEnd = rtf_TableRowEnd,
    .TableCellBegin = rtf_TableCellBegin,
    .TableCellEnd = rtf_TableCellEnd,
    .TableNumberBegin = rtf_TableNumberBegin,
    .TableNumberEnd = rtf_TableNumberEnd,
    .image = rtf_image,
    .url = rtf_url,
    .image_url = rtf_image_url,
    .external_link = rtf_external_link,
};
