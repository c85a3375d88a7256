/*
 * Holds the text of the pages a new wiki begins with and puts them on disk, each as a properties
 * file (.met) and a text file (.wik). The texts are literals in the source's encoding;
 * starter_pages converts them and pairs them with title and flags, and starter_write goes through
 * that list in order. It writes the files directly, using a page record only to produce the
 * properties. A name already taken by either file is passed over, so a further run adds only pages
 * of which neither file is there.
 */
#include "pages/starter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>

#include "base/charset.h"
#include "base/fd.h"
#include "store/page.h"

namespace {

// The texts are written here in UTF-8, so they read as they will show;
// they are stored in the wiki's single-byte set like every page.
std::string stored(const char *utf8) {
    // The conversion works in place on a copy, so the literal stays as it is. An "ä" takes two
    // bytes in UTF-8 (C3 A4) and one in Latin-1 (E4), so lengths must be taken from the result and
    // not from the literal.
    std::string s = utf8;
    request_to_iso(s);
    return s;
}

// The links in this text depend on headings in the other literals: "#vorlagen" is the heading
// "Vorlagen" of category_text, and "#protokoll-vom-datum" comes from "Protokoll vom {{Datum}}" in
// template_text. Rewording either heading changes its anchor and breaks the link here. As in the
// other raw literals, a closing parenthesis directly followed by a double quote would end the
// string early.
const char start_text[] =
    R"(Willkommen in Ihrem neuen Wiki! Hier schreibt eine Gruppe gemeinsam Seiten:
jede Seite lässt sich ändern, jede Fassung wird aufbewahrt, und alles ist mit
dem Suchfeld oben in der Leiste zu finden.

[TableOfContents]

== Die ersten Schritte
 1. Melden Sie sich als WikiAdmin an und wählen Sie ein eigenes Passwort.
 1. Legen Sie für jedes Mitglied der Gruppe einen Benutzer an, auf der Verwaltungsseite unter der Adresse /Admin/ dieses Wikis. Ein Benutzer ist eine Homepage: eine Seite, deren Name der Name der Person ist, zusammengeschrieben und mit großen Anfängen. Jeder bekommt einen Verweis, mit dem er sein Passwort selbst wählt.
 1. Ändern Sie diese Seite: das Stift-Symbol oben in der Leiste öffnet den Editor. Unter dem Textfeld steht eine kurze Hilfe zum Textformat.
 1. Legen Sie die erste eigene Seite an (siehe unten).

== Neue Seiten
Schreiben Sie einen Seitennamen in eine Seite: ein Wort mit großem Anfang und
einem weiteren großen Buchstaben darin, etwa ProtokollSammlung. Nach dem
Speichern ist das Wort ein Verweis; er öffnet den Editor für die neue Seite.

Beim Anlegen bietet der Editor die Vorlagen an: Seiten, deren Text er
übernimmt, mit dem Datum, Ihrem Namen und dem Namen der neuen Seite darin.
Eine Vorlage ist jede Seite, die die [KategorieVorlage#vorlagen Vorlagen-Kategorie]
erwähnt, zum Beispiel die [ProtokollVorlage#protokoll-vom-datum Vorlage für ein Protokoll].

== Hilfe
 * HelpPage beschreibt das ganze Textformat, jeweils mit Beispiel.
 * IndexPage zeigt alle Seiten, ChangesPage die letzten Änderungen.
 * Das Uhr-Symbol zeigt die Geschichte einer Seite und die Unterschiede zwischen ihren Fassungen.
)";

// Most examples stand here twice: indented by at least four spaces, which shows the markup as
// typed, and again without that indent, which shows its result. A change to one copy needs the
// same change in the other. The heading "Vorlagen" is the target of a link in category_text, and
// "Listen" that of a link within this page. The three names in double braces must match the table
// in replace_placeholders in templates.cpp; they stay readable here because only templates_fill
// replaces them.
const char help_text[] =
    R"(Diese Seite beschreibt das Textformat des Wikis. Über jedem Ergebnis steht in
einem grauen Kasten, was man dafür schreibt. Am besten öffnet man die Seite im
Editor und vergleicht.

[TableOfContents]

== Absätze und Betonung
    Zeilen direkt untereinander gehören zum selben Absatz;
    eine leere Zeile beendet ihn.
    Zwei Apostrophe machen ''kursiv'', drei '''fett''', fünf '''''beides'''''.
Zeilen direkt untereinander gehören zum selben Absatz;
eine leere Zeile beendet ihn.

Zwei Apostrophe machen ''kursiv'', drei '''fett''', fünf '''''beides'''''.

== Überschriften
    = Kleine Überschrift
    == Mittlere Überschrift
    === Große Überschrift
= Kleine Überschrift
Text unter der kleinen,
== Mittlere Überschrift
unter der mittleren
=== Große Überschrift
und unter der großen Überschrift.

Jede Überschrift hat einen Anker aus ihrem Text (klein geschrieben, Umlaute
ausgeschrieben, andere Zeichen als Bindestrich): diese Überschrift den Anker
"ueberschriften". Wer die Seite ändern darf, sieht neben jeder Überschrift
"bearbeiten": das öffnet den Editor nur für diesen Abschnitt, bis zur nächsten
Überschrift derselben oder einer höheren Stufe.

== Inhaltsverzeichnis
    [TableOfContents]
Das Inhaltsverzeichnis listet die Überschriften der Seite als Verweise auf
ihre Anker, wie oben auf dieser Seite.

== Listen
    Ein bis drei Leerzeichen vor dem Stern geben die Tiefe an:
     * Obst
      * Äpfel
      * Birnen
     * Gemüse
    Nummern zählt das Wiki selbst:
     1. Anmelden
     1. Bearbeiten
     1. Speichern

 * Obst
  * Äpfel
  * Birnen
 * Gemüse

 1. Anmelden
 1. Bearbeiten
 1. Speichern

== Zitate
    > Ein Zitat steht eingerückt und kursiv.
    >> Eine zweite Stufe steht wieder gerade.
> Ein Zitat steht eingerückt und kursiv.
>> Eine zweite Stufe steht wieder gerade.

== Tabellen
    ||Sorte|Menge|Preis|
    |Äpfel|12|3,50|
    |Birnen|7|2,80|
Eine Zeile aus Zellen beginnt und endet mit einem senkrechten Strich. Zwei
Striche am Anfang machen die Zeile zur Kopfzeile; Zellen mit Zahlen stehen
rechtsbündig.

||Sorte|Menge|Preis|
|Äpfel|12|3,50|
|Birnen|7|2,80|

== Vorformatierter Text
Beginnt eine Zeile mit Leerzeichen und ist sie kein Listenpunkt (mehr als drei
Leerzeichen oder kein Stern, keine Nummer), bleibt sie, wie sie ist, so wie in
allen grauen Kästen dieser Seite. Auszeichnungen gelten darin nicht:
        for (i = 0; i < 10; i++)
            summe += ''wert'';

== Trennlinie
    ----
Vier oder mehr Bindestriche allein auf einer Zeile:
----

== Kommentare
    # Diese Zeile erscheint nicht.
Eine Zeile, die mit einem Doppelkreuz beginnt, ist ein Kommentar: man sieht
sie nur im Editor.
# Wie diese hier.

== Verweise auf Seiten
    Ein Seitenname wie StartPage verweist auf die Seite.
    Fehlt die Seite noch, wie bei SpielWiese, führt der Verweis in den Editor.
    Auf eine Überschrift: [HelpPage#listen] oder [HelpPage#listen mit eigenem Text]
Ein Seitenname ist ein Wort mit großem Anfang, einem kleinen Buchstaben und
danach einem weiteren großen Buchstaben oder einer Ziffer. Der Verweis zeigt
den Titel der Seite.
 * Ein Seitenname wie StartPage verweist auf die Seite.
 * Fehlt die Seite noch, wie bei SpielWiese, führt der Verweis in den Editor.
 * Auf eine Überschrift: [HelpPage#listen] oder [HelpPage#listen mit eigenem Text]

== Verweise ins Netz
    Eine Adresse im Text: http://www.example.org/hilfe
    Mit eigenem Text: [https://www.example.org/ Beispielseite]
    Nur als Symbol: [mailto:redaktion@example.org] [http://www.example.org/]

 * Eine Adresse im Text: http://www.example.org/hilfe
 * Mit eigenem Text: [https://www.example.org/ Beispielseite]
 * Nur als Symbol: [mailto:redaktion@example.org] [http://www.example.org/]
Eine Adresse beginnt mit http, https, ftp, mailto, news, file, gopher oder telnet
und einem Doppelpunkt.

== Bilder und Anhänge
    Ein Bild aus dem Bilder-Verzeichnis, ohne die Endung .png: [people]
    Ein Anhang dieser Seite: [protokoll.pdf]
    Ein angehängtes Bild erscheint in der Seite: [foto.jpg]
Ein Bild aus dem Bilder-Verzeichnis, ohne die Endung .png: [people]

Anhänge lädt man unter der Seite hoch. Der Name eines Anhangs in eckigen
Klammern verweist auf ihn; ein angehängtes Bild erscheint an seiner Stelle.

== Fußnoten
    Fußnoten[1 Die Nummer in der Klammer ist egal, das Wiki zählt selbst.] stehen am Ende der Seite.
Fußnoten[1 Die Nummer in der Klammer ist egal, das Wiki zählt selbst.] stehen am Ende der Seite.

== Werte und Listen
Namen in eckigen Klammern mit großem Anfangsbuchstaben fügen Werte ein:
    Heute ist [ActualDate], [ActualTime] Uhr ([ShortDate]).
    Das Wiki [WikiName] hat [PageCount] Seiten; Sie sind [UserName], dies ist [PageName].
Heute ist [ActualDate], [ActualTime] Uhr ([ShortDate]).
Das Wiki [WikiName] hat [PageCount] Seiten; Sie sind [UserName], dies ist [PageName].

Andere fügen Listen von Seiten ein:
    [pages=Vorlage]       Seiten, deren Titel "Vorlage" enthält
    [topic=Sitzung]       Seiten mit diesem Thema
    [category=HansMeier]  Seiten, die alle genannten Namen erwähnen (mit + verbunden)
    [RecentChanges] [PageIndex] [UserList] [GroupList] [CategoryList]
Zum Beispiel die Seiten, deren Titel "Vorlage" enthält:
[pages=Vorlage]

In Suchen steht ein Stern für beliebig viele Zeichen, ein Fragezeichen für
genau eines.

== Kategorien
Eine Seite gehört zu einer Kategorie, wenn sie deren Namen erwähnt. Wer eine
Kategorie-Seite (im Editor "Pagetype: Category") aufruft, schaltet den Filter
ein: die Suche findet dann nur noch Seiten dieser Kategorie. Das Filter-Symbol
mit dem roten Kreuz schaltet ihn wieder aus.

== Vorlagen
Eine Vorlage ist eine Seite der Vorlagen-Kategorie, anfangs der
[KategorieVorlage#vorlagen Kategorie-Seite für Vorlagen]: wer eine neue Seite
anlegt, wählt über dem Editor eine davon, und ihr Text füllt den Editor.
Darin werden ersetzt:
    {{Datum}}      das heutige Datum, etwa 02.01.2027
    {{Benutzer}}   Ihr Name, wie er als Titel Ihrer Homepage steht
    {{Seite}}      der Name der neuen Seite
Eine Zeile der Vorlage, die die Kategorie erwähnt, wird nicht übernommen: so
wird die neue Seite nicht selbst zur Vorlage. Versteckte Vorlagen bietet der
Editor nur denen an, die sie sehen dürfen.

== Seiten-Eigenschaften
Unter dem Textfeld des Editors:
 * ''Schreibgeschützt'': nur der Besitzer und seine Gruppe dürfen ändern.
 * ''Versteckt'': nur der Besitzer und seine Gruppe sehen die Seite.
 * Ein leerer Text löscht die Seite.

== Gemeinsam schreiben
Mehrere dürfen eine Seite zugleich bearbeiten. Wer den Editor öffnet, sieht,
wer die Seite außerdem gerade offen hat und seit wann; niemand wird
ausgesperrt. Wer später speichert, dessen Änderungen werden mit den schon
gespeicherten zusammengeführt. Haben beide dieselben Zeilen geändert, kommt
der Text mit Konfliktmarkierungen (<<<<<<<, ======= und >>>>>>>) in den
Editor zurück: Man bereinigt die Stelle und speichert; ein Text, der die
Markierungen noch enthält, wird nur mit "Trotzdem speichern" gespeichert.

Während der Editor offen ist, sichert das Wiki den Text alle 30 Sekunden und
beim Verlassen der Seite als Entwurf, den nur Sie sehen. Öffnen Sie den
Editor der Seite wieder, bietet er den Entwurf zum Wiederherstellen oder
Verwerfen an; das Speichern der Seite beendet ihn. Auch ein Text, der nach
dem Ende der Anmeldung abgeschickt wurde, wird so nach der neuen Anmeldung
wieder angeboten.
)";

// This page is stored under TEMPLATE_CATEGORY_DEFAULT, but its list asks for the category by its
// spelled-out name. Whoever changes the constant must therefore change the name here too, and
// likewise in start_text, help_text and template_text, or the links and the list point to a page
// that is not created.
const char category_text[] =
    R"(Die Seiten dieser Kategorie sind Vorlagen: wer eine neue Seite anlegt,
bekommt sie über dem Editor angeboten, und der Text der gewählten füllt den
Editor. Eine Seite wird zur Vorlage, indem sie den Namen dieser Kategorie
erwähnt; wie das geht, steht in der HelpPage unter [HelpPage#vorlagen Vorlagen].

== Vorlagen
[category=KategorieVorlage]
)";

// The last line does two jobs: its mention of KategorieVorlage puts this page into the template
// category, and templates_fill drops that whole line when the category is the default one, so a
// page made from it does not become a template itself. The name must stay on a line of its own
// purpose, since anything else on that line would be lost with it. In the heading, {{Datum}}
// becomes the date given by the caller, for example "Protokoll vom 02.01.2027".
const char template_text[] = R"(= Protokoll vom {{Datum}}
Protokoll: {{Benutzer}}, Seite {{Seite}}

== Anwesend
 * 

== Tagesordnung
 1. 

== Beschlüsse
 * 

== Aufgaben
||Was|Wer|Bis wann|
| | | |

# Eine Vorlage der KategorieVorlage; diese Zeile kommt nicht in neue Seiten.
)";

// Only ENOENT counts as absent. On another error, such as a directory that may not be searched,
// the answer is true, so that a page which cannot be examined is left alone. lstat does not follow
// links, so a symbolic link with no target still occupies the name.
bool exists(const std::string &path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 || errno != ENOENT;
}

// O_EXCL lets the open fail if the name has appeared since the check with exists, so an existing
// file is neither truncated nor overwritten. The mode 0666 is narrowed by the process's umask.
bool write_new(const std::string &path, const std::string &data, std::string &err) {
    UniqueFd fd(open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    // A short write counts as failure; there is no second attempt for the rest.
    bool ok = fd && write(fd.get(), data.data(), data.size()) == static_cast<ssize_t>(data.size());
    // close comes first in the expression so that it runs even after a failed write, and an error
    // reported only on closing still makes the result false.
    ok = fd.close() && ok;
    if (!ok) err = "Can not write " + path + ": " + strerror(errno) + "!";
    return ok;
}

} // namespace

std::vector<StarterPage> starter_pages() {
    // The two flags are category and writeprotected, in that order: the start and help pages are
    // write-protected, while the category page and the example template are not. The order of the
    // entries is also the order of writing.
    return {
        {"StartPage", stored("Willkommen"), stored(start_text), false, true},
        {"HelpPage", stored("Hilfe"), stored(help_text), false, true},
        {TEMPLATE_CATEGORY_DEFAULT, stored("Vorlagen"), stored(category_text), true, false},
        {"ProtokollVorlage", stored("Protokoll"), stored(template_text), false, false},
    };
}

bool starter_write(const std::string &pagedir, std::vector<std::string> &written,
                   std::string &err) {
    // Read once, so all pages made in one run carry the same time.
    time_t now = time(nullptr);
    for (const StarterPage &s : starter_pages()) {
        std::string base = pagedir + "/" + s.name;
        // One of the two files is enough to skip the page. This is no error, and the name does not
        // appear in written.
        if (exists(base + ".wik") || exists(base + ".met")) continue;
        // page_new as the store makes every record; the list never sees it.
        std::unique_ptr<Page, bool (*)(Page *)> page(
            page_new(s.name.c_str(), s.writeprotected ? PF_PRIVATE : 0), page_free);
        // The smart pointer hands the record to page_free on every way out of this round,
        // including the early returns below.
        if (!page) return false;
        page->title = s.title;
        page->owner = "WikiAdmin";
        page->pagetype = s.category ? PT_CATEGORY : PT_NORMAL;
        page->time = now;
        // The properties first: a text without them would be a page of nobody.
        if (!write_new(base + ".met", meta_text(page.get()), err)) return false;
        // The text goes to disk from s.text and is never put into the record.
        if (!write_new(base + ".wik", s.text, err)) {
            // A .met left alone would make the next run take the page for an existing one and skip
            // it. The file removed is the one created just above, since write_new accepts no file
            // that was there before.
            unlink((base + ".met").c_str());
            return false;
        }
        // Reached only when both files are complete. If a later page fails, the names gathered so
        // far stay in written and their files stay on disk.
        written.push_back(s.name);
    }
    return true;
}
