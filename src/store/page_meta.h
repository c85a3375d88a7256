// The properties file (".met") and the edit token. Every property is one
// row of a table: its key, how a key in the file is matched to it, how its
// line is written and read, how a failed save puts it back, and whether the
// edit token covers it. Writing, reading, restoring and the token are loops
// over the rows, so a new property is one row.
#pragma once

#include <cstdio>
#include <span>
#include <string>
#include <string_view>

#include "store/page_record.h"

enum class KeyMatch {
    // Every key in the file that begins with the row's key ("titles" is
    // title), as files of the first keys have always been read; a row of the
    // longer key itself still takes its own lines (timezone is not time).
    PREFIX,
    // Only the row's key itself: every key added since.
    EXACT,
};

struct PageProperty {
    std::string_view key;
    KeyMatch match;
    // Writes the line's value into value; false for no line.
    bool (*write)(const Page &page, std::string &value);
    // Applies the value of a matching line.
    void (*read)(Page &page, const std::string &value);
    // Copies the field from before, the record as it was.
    void (*restore)(Page &page, const Page &before);
    // Its place among the token's parts, from 1; 0 when the token leaves it
    // out. A flag property (flag set) has its bit in the token's last part,
    // one number for all flag properties of the token, and no part of its own.
    int token;
    int flag; // its PageFlags bit, or 0
    // A property's part of the token (a property that is no flag).
    std::string (*token_part)(const Page &page);
};
using PageProperties = std::span<const PageProperty>;

// The rows, in the order the lines are written.
PageProperties page_properties();

// The loops over the rows; the store passes the real ones.
// The lines of the meta file.
std::string meta_text(const Page *page, PageProperties rows = page_properties());
// Applies a line's key and value: a row of the key itself, else the first
// row whose prefix rule takes it; any other key is ignored.
void apply_meta_line(Page *page, const std::string &key, const std::string &value,
                     PageProperties rows = page_properties());
// Puts back everything but the name: the page table's key is the name's own
// buffer, which must stay where it is.
void restore_fields(Page *page, Page &&before, PageProperties rows = page_properties());
// A title is a single meta line; line breaks in it would add lines of their own.
std::string one_line(const char *title);

bool page_input_meta(Page *page, FILE *file, PageProperties rows = page_properties());
// The same from the meta file's text, as start-up has read it.
bool page_input_meta_text(Page *page, const std::string &text,
                          PageProperties rows = page_properties());
// What reading a properties file gave.
enum class MetaRead {
    MISSING, // there is none: the page keeps its defaults
    READ,    // read whole
    FAILED,  // there, but it could not be opened or read
};
// Reads the properties file name (relative to dirfd, or AT_FDCWD) whole.
// *errnum (when given) gets the error of a failed one. Safe to call from
// several threads at once.
MetaRead page_read_meta(int dirfd, const char *name, std::string &text, int *errnum = nullptr);
// Whether a properties file read whole is torn as a write cut short leaves
// it: empty (truncated, nothing written yet) or holding a zero byte (blocks
// the crash never filled). No writer leaves either; a file cut at or
// inside its last line cannot be told from one written by hand without a
// time line or a final line break, and is read as before.
bool page_meta_torn(const std::string &text);
// Applies what start-up or page_load_meta read of the page's properties
// file. A file read whole and not torn is applied as page_input_meta_text
// does; one that failed or is torn leaves the record's properties alone,
// makes the page one that only administrators see and change
// (PF_META_UNREADABLE, hidden and private besides) and writes one line to
// the error log. False unless properties were applied.
bool page_take_meta(Page *page, MetaRead how, const std::string &text, int errnum = 0);
// Reads the page's properties file through page_take_meta; false when it
// is missing, cannot be read or is torn.
bool page_load_meta(Page *page);
bool page_output_meta(const Page *page, FILE *file);
// Writes the properties file; false when it could not be written, and
// always for a page whose properties could not be read
// (page_meta_unreadable): its file would lose what it may still hold.
bool page_save_meta(Page *page);

// A token of the page's text and of the properties its edit form shows,
// the same across restarts: the edit form carries it, and a save whose
// token is no longer the page's would overwrite what its sender has not
// seen. "<text hash>-<properties hash>" in hexadecimal; a page without text
// (or not yet saved) has the text hash of the empty text.
std::string page_get_token(const Page *page, PageProperties rows = page_properties());
// The text part of a token, for a text of any revision.
std::string page_text_token(const std::string &text);
// Hexadecimal digits of a token's text part.
constexpr size_t PAGE_TOKEN_TEXT_DIGITS = 16;
// A token as the form sends it: the two hashes, nothing else.
bool page_token_parses(const char *token);
