// The RSS 2.0 feed: written straight to the response, newest change first.
#include "feeds/rss20.h"

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "base/charset.h"
#include "base/misc.h"
#include "config/settings.h"
#include "pages/create.h"
#include "store/attachment.h"
#include "store/page.h"
#include "store/page_list.h"

namespace {

constexpr size_t WIKIURL_MAX = 255;

// Control characters other than tab, line feed and carriage return may not
// appear in an XML document at all, not even as entities.
bool xml_forbidden(char ch) {
    unsigned char c = static_cast<unsigned char>(ch);
    return c < 0x20 && c != '\t' && c != '\n' && c != '\r';
}

// Escaped text; whatever a page or the configuration holds, the document
// stays well-formed. A character reference of the stored text is written as
// its character, so feed readers get the text itself.
void feed_puts(Answer &answer, std::string_view text) {
    std::string utf;
    utf.reserve(text.size() + text.size() / 2);
    for (size_t i = 0; i < text.size(); i++) {
        uint32_t cp;
        if (size_t n = text[i] == '&' ? charref_len(text.substr(i), &cp) : 0) {
            if (cp == '&')
                utf += "&amp;";
            else
                utf8_append(utf, cp);
            i += n - 1;
        } else if (!xml_forbidden(text[i])) {
            for (char c : xml_escape(text.substr(i, 1)))
                utf8_append(utf, cp1252_char(static_cast<unsigned char>(c)));
        }
    }
    // Already UTF-8: sent as it is.
    answer_set_utf8(answer, false);
    answer_puts(answer, utf);
    answer_set_utf8(answer, true);
}

void feed_element(Answer &answer, const char *indent, const char *tag, std::string_view text) {
    answer_printf(answer, "%s<%s>", indent, tag);
    feed_puts(answer, text);
    answer_printf(answer, "</%s>\n", tag);
}

void feed_element(Answer &answer, const char *indent, const char *tag, const char *text) {
    feed_element(answer, indent, tag, std::string_view(text ? text : ""));
}

std::string make_wikiurl() {
    std::string url = wiki_get_baseurl();
    if (url.size() > WIKIURL_MAX) url.resize(WIKIURL_MAX);
    return url;
}

// The page's raw first line of markup.
void rss_print_headlines(Answer &answer, Page *page) {
    bool loaded = false;
    page_load_text(page, &loaded);
    if (const char *text = page_get_text(page)) {
        std::string_view all(text);
        feed_puts(answer, all.substr(0, all.find_first_of("\r\n")));
    }
    page_unload_text(page, loaded);
}

void rss_print_item(Answer &answer, Page *page, const std::string &wikiurl) {
    std::string link = wikiurl + "/Wiki/" + page_get_name(page) + ".htm";
    answer_puts(answer, "    <item>\n");
    feed_element(answer, "      ", "title", page_get_title(page));
    feed_element(answer, "      ", "link", link);
    answer_puts(answer, "      <description>");
    rss_print_headlines(answer, page);
    answer_puts(answer, "      </description>\n");
    feed_element(answer, "      ", "author", page_get_owner(page));
    // RFC 822 with English names, whatever the locale, as feed readers parse it.
    time_t when = page_get_time(page);
    struct tm tm;
    gmtime_r(&when, &tm);
    feed_element(answer, "      ", "pubDate", tw_strftime_c("%a, %d %b %Y %H:%M:%S +0000", &tm));
    // One per change, so a reader shows a page saved again as news again.
    answer_puts(answer, "      <guid isPermaLink=\"false\">");
    feed_puts(answer, link + "#" + std::to_string(static_cast<long long>(when)));
    answer_puts(answer, "</guid>\n");
    if (const char *topic = page_get_topic(page)) feed_element(answer, "      ", "category", topic);
    // The page's attachments, each as an enclosure (names are safe characters).
    for (const Attachment &a : attach_list(page)) {
        answer_puts(answer, "      <enclosure url=\"");
        feed_puts(answer, wikiurl + "/Attachment/" + page->name + "?name=" + a.name);
        answer_printf(answer, "\" length=\"%lld\" type=\"%s\"/>\n", a.size, a.type);
    }
    answer_puts(answer, "    </item>\n");
}

bool is_recent(const Page *page) {
    // The clock is read for every page, as the scan may take a while.
    return page_get_time(page) > time(nullptr) - RSS_WINDOW_SECONDS;
}

} // namespace

void rss_handle_feed(Answer &answer, const char * /*name*/) {
    std::vector<Page *> list = pagelist_time_sorted();
    std::string wikiurl = make_wikiurl();

    answer_set_contenttype(answer, "application/xml");
    answer_set_utf8(answer, true);

    answer_puts(answer, "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<rss version=\"2.0\">\n");
    answer_puts(answer, "  <channel>\n");
    feed_element(answer, "    ", "title", wiki_get_wikiname());
    feed_element(answer, "    ", "link", wikiurl);
    feed_element(answer, "    ", "description", wiki_get_description());
    answer_puts(answer, "    <generator>TarnWell</generator>\n");
    answer_puts(answer, "    <language>de</language>\n");

    // Scanned to the end, not stopped at the first old page, so the result
    // never depends on how the list is ordered.
    // The wiki's own plumbing pages (editor, error page, lists) are no news.
    for (Page *page : list)
        if (is_recent(page) && !page_is_hidden(page) && !create_is_plumbing(page_get_name(page)))
            rss_print_item(answer, page, wikiurl);

    answer_puts(answer, "  </channel>\n");
    answer_puts(answer, "</rss>\n");
}
