// Form decoding of large request bodies: one big field (a page being saved,
// percent-encoded UTF-8), many small fields, and a whole POST read through a
// socketpair. Each is set against a plain pass over the same bytes.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <string>
#include <thread>

#include "base/var.h"
#include "bench.h"
#include "http/http.h"
#include "http/request.h"

namespace {

// Form encoding as a browser does it: blanks as "+", everything but
// letters and digits as %XX of its UTF-8 bytes.
std::string form_encode_utf8(const std::string &latin1) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    // The digits come from the two halves of the byte: "%" (0x25) becomes "%25" and a line feed
    // "%0A".
    auto pct = [&](unsigned char b) {
        out += '%';
        out += hex[b >> 4];
        out += hex[b & 15];
    };
    for (unsigned char c : latin1) {
        if (c == ' ')
            out += '+';
        else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
            out += static_cast<char>(c);
        else if (c < 0x80)
            pct(c);
        else {
            // A Latin-1 byte is its own code point, so from 0x80 up two UTF-8 bytes hold it: 0xE4
            // gives 0xC0 | 3 = 0xC3 and 0x80 | 0x24 = 0xA4, sent as "%C3%A4".
            pct(static_cast<unsigned char>(0xC0 | (c >> 6)));
            pct(static_cast<unsigned char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

// Repeats one Latin-1 line until size is reached. Lines stay whole, so the result may run over
// size by less than one line.
std::string page_text(size_t size) {
    const std::string line =
        "Ein Absatz mit ''kursivem'' Text, StartPage und Umlauten \xE4\xF6\xFC\xDF "
        "\xC4nderung: 100% [https://example.org/ Verweis].\n";
    std::string t;
    while (t.size() < size)
        t += line;
    return t;
}

// Feeds bytes into a socketpair from a helper thread and reads the request
// at the other end, the way a connection delivers it.
int read_request(const std::string &bytes) {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return -1;
    // Writing needs its own thread: a socket buffer is limited, and a request of hundreds of KiB
    // would block the write while nobody reads. The captured references stay valid because the
    // thread is joined before the function returns.
    std::thread writer([&] {
        size_t done = 0;
        while (done < bytes.size()) {
            // A write may take fewer bytes than offered, so done moves on by what was taken.
            ssize_t n = write(fds[1], bytes.data() + done, bytes.size() - done);
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        // Ends the stream for the reader, while the descriptor itself stays open until after the
        // join.
        shutdown(fds[1], SHUT_WR);
    });
    httpd srv;
    srv.clientSock = fds[0];
    int r = request_read(&srv);
    writer.join();
    var_exit(srv.variables);
    close(fds[0]);
    close(fds[1]);
    return r;
}

} // namespace

int main() {
    // LC_ALL covers LC_NUMERIC too, so the second call has to follow the first to keep a decimal
    // point in the printed figures.
    setlocale(LC_ALL, "");
    setlocale(LC_NUMERIC, "C");
    int reps = bench::reps(5);
    httpd srv;

    std::string big = "title=Gro%C3%9Fe+Seite&text=" + form_encode_utf8(page_text(300 * 1024)) +
                      "&seqno=3&save=Speichern";
    std::string title =
        "Form decoding: one field, " + std::to_string(big.size() / 1024) + " KiB encoded";
    bench::header(title.c_str());
    double ref = bench::best_ms(reps, [&] { bench::reference_pass(big); });
    // Clearing the variables belongs to the run: its cost is in the figure, and the fields of one
    // run are not left for the next.
    double ms = bench::best_ms(reps, [&] {
        request_store_data(&srv, big);
        var_exit(srv.variables);
    });
    bench::report("request_store_data, page text field", ms, ref);

    std::string value = form_encode_utf8(page_text(300 * 1024));
    double ums = bench::best_ms(reps, [&] {
        // request_unescape changes its argument, so each run needs a fresh copy; otherwise the
        // second would get text that is already decoded. The copy counts in the time.
        std::string v = value;
        request_unescape(v);
        bench::sink = v.size();
    });
    double uref = bench::best_ms(reps, [&] { bench::reference_pass(value); });
    bench::report("request_unescape of the field alone", ums, uref);

    std::string latin(1024 * 1024, '\0');
    for (size_t i = 0; i < latin.size(); i++)
        latin[i] = static_cast<char>(i % 2 ? 0xC3 : 0xA4); // "ä" in UTF-8, again and again
    double ims = bench::best_ms(reps, [&] {
        std::string v = latin;
        request_to_iso(v);
        bench::sink = v.size();
    });
    double iref = bench::best_ms(reps, [&] { bench::reference_pass(latin); });
    bench::report("request_to_iso, 1 MiB of two-byte UTF-8", ims, iref);

    std::string many;
    // Gives "feld0=Wert+0%21&feld1=Wert+1%21" and so on, stopping after the field that reaches
    // 1000 KiB.
    for (int i = 0; many.size() < 1000 * 1024; i++)
        many += (i ? "&" : "") + std::string("feld") + std::to_string(i) + "=Wert+" +
                std::to_string(i) + "%21";
    // No "&" stands at the end, so the fields are one more than the separators.
    std::string label = "request_store_data, " +
                        std::to_string(std::count(many.begin(), many.end(), '&') + 1) + " fields";
    double mref = bench::best_ms(reps, [&] { bench::reference_pass(many); });
    double mms = bench::best_ms(reps, [&] {
        request_store_data(&srv, many);
        var_exit(srv.variables);
    });
    bench::report(label.c_str(), mms, mref);

    std::string post = "POST /Save/GrosseSeite HTTP/1.0\r\nContent-Type: "
                       "application/x-www-form-urlencoded\r\nContent-Length: " +
                       std::to_string(big.size()) + "\r\n\r\n" + big;
    double pref = bench::best_ms(reps, [&] { bench::reference_pass(post); });
    // The time includes making the socketpair and starting and joining the writer thread.
    double pms =
        bench::best_ms(reps, [&] { bench::sink = static_cast<size_t>(read_request(post)); });
    bench::report("request_read of the POST via socketpair", pms, pref);
    return 0;
}
