// A page text that uses every block and inline construct of the markup,
// with characters that HTML and RTF must escape, and the words a reader of
// the rendered document must find.
#pragma once

// Every block and inline construct of the markup, with characters that RTF
// and HTML must escape.
inline const char *const ALL_CONSTRUCTS =
    "= Grosse Ueberschrift\n"
    "== Mittlere Ueberschrift\n"
    "=== Kleine Ueberschrift\n"
    "Ein Absatz mit ''kursiv'' und '''fett''' und ''''beides''''.\n"
    "Zweite Zeile mit {Klammern} und \\Backslash und <spitz> & "
    "Prozent 100% \xe4\xf6\xfc\xdf.\n"
    "# ein Kommentar, der nicht erscheint\n"
    "Verweis auf ZielSeite und auf FehlendeSeite.\n"
    "Adresse http://www.example.org/pfad?a=1&b=2 und "
    "mailto:wer@example.org im Text.\n"
    "Klammerlink [http://www.example.org/] und "
    "[https://example.org/x Linktext {mit} Klammer].\n"
    "Eine Fussnote[1 Fussnotentext mit {Klammer}] am Ende.\n"
    "\n"
    "> Zitat erster Stufe\n"
    "> > Zitat zweiter Stufe\n"
    "----\n"
    " * Punkt eins\n"
    "  * Punkt unten\n"
    "   1. Nummer tief\n"
    "   2. Nummer tiefer\n"
    " * Punkt zwei\n"
    "\n"
    " 1. Nummer eins\n"
    " 2. Nummer zwei\n"
    "\n"
    "||Kopf A|Kopf B|Zahl|\n"
    "|Zelle 1|Zelle 2|12,5|\n"
    "|Zelle 3|''schief''|-3|Rest\n"
    "\n"
    "    Vorformatiert {roh} \\n <b>\n"
    "    zweite Zeile\n"
    "Schlusswort.\n";

inline const char *const WORDS[] = {
    "Grosse",  "Ueberschrift",  "Absatz",        "kursiv",   "fett",    "Klammern", "Backslash",
    "Verweis", "Ziel",          "FehlendeSeite", "Zitat",    "Punkt",   "Nummer",   "Kopf",
    "Zelle",   "Vorformatiert", "Schlusswort",   "Linktext", "Fussnote"};
