#include "base/ui_text.h"

#include <cstring>

namespace {

bool german = false;

struct Entry {
    Text id;
    const char *en;
    const char *de; // ISO-8859-1, like every text the wiki writes
};

// In the order of the enumeration; the check below keeps it so.
constexpr Entry table[] = {
    {Text::MenuHome, "Wiki Home", "Startseite"},
    {Text::MenuEdit, "Edit", "Bearbeiten"},
    {Text::MenuSource, "Wiki-Source", "Quelltext"},
    {Text::MenuHistoryTitle, "Page-History", "Versionsgeschichte"},
    {Text::MenuHistory, "History", "Versionen"},
    {Text::MenuChanges, "Changes", "\xC4nderungen"},
    {Text::MenuHelp, "Help", "Hilfe"},
    {Text::MenuPrint, "Print", "Drucken"},
    {Text::MenuLogoff, "Logoff", "Abmelden"},
    {Text::MenuSearch, "search", "Suche"},

    {Text::LoginTitle, "Login", "Login"}, // the word German users know it by
    {Text::LoginUsername, "Username:", "Benutzername:"},
    {Text::LoginPassword, "Password:", "Passwort:"},
    {Text::LoginButton, " Login ", " Anmelden "},
    {Text::LoginClear, " Clear ", " Leeren "},

    {Text::EditorSave, " Save ", " Speichern "},
    {Text::EditorPassword, "Password:", "Neues Passwort:"},
    {Text::EditorPagetype, "Pagetype:", "Seitentyp:"},
    {Text::EditorTypeNormal, "Normal", "Normal"},
    {Text::EditorTypeHomepage, "Homepage", "Homepage"},
    {Text::EditorTypeGrouppage, "Grouppage", "Gruppenseite"},
    {Text::EditorTypeCategory, "Category", "Kategorie"},
    {Text::PasswordResetForm, "[ Password Reset Form ]",
     "[ Formular zum Zur\xFC"
     "cksetzen von Passw\xF6rtern ]"},
    {Text::PasswordResetButton, " Password Reset ",
     " Passwort zur\xFC"
     "cksetzen "},
    {Text::PasswordResetAdminsOnly, "Just allowed for wiki admins!",
     "Nur f\xFCr Administratoren des Wikis!"},

    {Text::NotAllowedMsg, "You are not allowed to view this page!",
     "Sie d\xFCrfen diese Seite nicht sehen!"},
    {Text::NotAllowedDsc,
     "It may be the case, that somebody did change the permissions, and you just tried to "
     "access the page afterwards.\n\nAlso it may be, that you are one of these bad guys that "
     "want to see things that you better should not see. If you just would have heard on your "
     "mom...",
     "Die Rechte an dieser Seite erlauben Ihnen keinen Zugriff; vielleicht wurden sie gerade "
     "ge\xE4ndert.\n\nWenn Sie die Seite f\xFCr Ihre Arbeit brauchen, wenden Sie sich an ihren "
     "Besitzer oder an einen Administrator des Wikis."},
    {Text::WrongMethodMsg, "Wrong HTTP method!", "Falsche HTTP-Methode!"},
    {Text::WrongMethodUnknown, "The HTTP method you did use is unknown!",
     "Diese HTTP-Methode kennt das Wiki nicht."},
    {Text::WrongMethodGet, "You cann not use a HTTP_GET here!", "Diese Adresse nimmt kein GET an."},
    {Text::WrongMethodPost, "You cann not use a HTTP_POST here!",
     "Diese Adresse nimmt kein POST an."},
    {Text::NoPageNameMsg, "There is no page name in the POST data!",
     "Das Formular nennt keine Seite!"},
    {Text::NoPageNameDsc, "How can you save a not named page?",
     "Eine Seite ohne Namen kann nicht gespeichert werden."},
    {Text::BadTitleMsg, "This is no valid page title!", "Das ist kein g\xFCltiger Seitenname!"},
    {Text::BadTitleDsc, "The page title must be a WikiWord!",
     "Ein Seitenname muss ein WikiWort sein, zum Beispiel MeineSeite."},
    {Text::NotDeletedMsg, "Could not delete the page!", "Die Seite wurde nicht gel\xF6scht!"},
    {Text::NotDeletedDsc, "Maybe, the page does not exist or you may not change it?",
     "Vielleicht gibt es sie nicht mehr, oder Sie d\xFCrfen sie nicht \xE4ndern?"},
    {Text::NotSavedMsg, "Could not save the page!", "Die Seite wurde nicht gespeichert!"},
    {Text::NotSavedDsc, "Maybe, somebody other has changed it in the meantime?",
     "Vielleicht hat sie inzwischen jemand anderes ge\xE4ndert?"},

    {Text::EditPageTitle, "", "Seite bearbeiten"},
    {Text::EditPageText, "This is the text of '''[PageName]''':\n\n[EditForm]",
     "Der Text von '''[PageName]''':\n\n[EditForm]"},
    {Text::SourcePageTitle, "", "Quelltext"},
    {Text::SourcePageText, "This is the text of '''[PageName]''':\n\n[PageSource]",
     "Der Text von '''[PageName]''':\n\n[PageSource]"},
    {Text::SearchPageTitle, "", "Suche"},
    {Text::SearchPageText, "This is our search for '''[SearchText]''':\n\n[SearchList]",
     "Die Suche nach '''[SearchText]''':\n\n[SearchList]"},
    {Text::ReversePageTitle, "ReverseLookup", "Verweise"},
    {Text::ReversePageText, "These pages do point to '''[PageName]''':\n\n[ReverseList]",
     "Diese Seiten verweisen auf '''[PageName]''':\n\n[ReverseList]"},
    {Text::ErrorPageTitle, "", "Fehler"},
    {Text::StartPageTitle, "", "Startseite"},
    {Text::StartPageText,
     "This is just an example startpage. If you like to change the title or have to show it up "
     "in another language, just edit this page and change it.",
     "Dies ist die Startseite des Wikis. Ihren Titel und Text \xE4ndern Sie, indem Sie sie "
     "bearbeiten."},
    {Text::IndexPageTitle, "", "Alle Seiten"},
    {Text::IndexPageText, "This is the index of all pages: \n\n[PageIndex]",
     "Alle Seiten des Wikis: \n\n[PageIndex]"},
    {Text::ChangesPageTitle, "", "Letzte \xC4nderungen"},
    {Text::ChangesPageText,
     "This is the history of the latest changes in our wiki: \n\n[RecentChanges]",
     "Die letzten \xC4nderungen im Wiki: \n\n[RecentChanges]"},
    {Text::InfoPageTitle, "", "Wiki-Status"},
    {Text::InfoPageText,
     "This is the Status of the Wiki: \n\n"
     "|| Parameter  | actual Value |\n"
     "| Page count  | [PageCount]  |\n"
     "| Memory consumption | [MainMemory] |\n"
     "| Disk usage  | [DiskUsage]  |",
     "Der Zustand des Wikis: \n\n"
     "|| Kenngr\xF6\xDF"
     "e  | Wert |\n"
     "| Seiten  | [PageCount]  |\n"
     "| Arbeitsspeicher | [MainMemory] |\n"
     "| Plattenplatz  | [DiskUsage]  |"},
    {Text::DeletePageTitle, "", "Seite gel\xF6scht"},
    {Text::DeletePageText, "You deleted the page '''[PageName]'''! \n\nGo on at the StartPage...\n",
     "Die Seite '''[PageName]''' ist gel\xF6scht. \n\nWeiter geht es auf der StartPage.\n"},
    {Text::CategoryPageTitle, "", "Kategorien"},
    {Text::CategoryPageText,
     "This is a list of all categories you did define in this Wiki:\n\n-----\n[CategoryList]",
     "Alle Kategorien dieses Wikis:\n\n-----\n[CategoryList]"},
    {Text::HelpPageTitle, "", "Hilfe"},
    {Text::HelpPageText,
     "This is an initial HelpPage.\n"
     "-----\n"
     "The little icons in the menu bar have the following meaning:\n"
     "\n"
     " 1. The HomePage - go here to get an overview of this wiki.\n"
     " 2. The Editor - if visible, click here to edit the actual page.\n"
     " 3. The index - see all pages you are allowed to see.\n"
     " 4. The latest changes - see, what pages have been changed the last 7 days.\n"
     " 5. The info - get some infos about the state of this wiki.\n"
     " 6. This help - well, you already see it here.\n"
     " 7. Print view - you get a new window with the page in a printable form.\n"
     " 8. Ascii view - get the page in pure ASCII form.\n"
     " 9. Richtext view - click here to get your page in Richtxt format.\n"
     " 10. Search form - insert some text and search it in the page titles or fulltext.\n"
     " 11. Personal page - click on your name to get to your own page.\n"
     "-----There is much more to tell, especially about the formatting options of this wiki. "
     "But this will come later...",
     "Die Hilfe zum Wiki.\n"
     "-----\n"
     "Die Symbole in der Men\xFC"
     "leiste bedeuten:\n"
     "\n"
     " 1. Startseite - der \xDC"
     "berblick \xFC"
     "ber das Wiki.\n"
     " 2. Bearbeiten - \xF6"
     "ffnet den Editor f\xFCr diese Seite, wenn Sie sie \xE4ndern d\xFCrfen.\n"
     " 3. Alle Seiten - jede Seite, die Sie sehen d\xFCrfen.\n"
     " 4. Letzte \xC4nderungen - welche Seiten in den letzten 7 Tagen ge\xE4ndert wurden.\n"
     " 5. Wiki-Status - wie es um das Wiki steht.\n"
     " 6. Hilfe - diese Seite.\n"
     " 7. Drucken - die Seite in einem neuen Fenster, zum Drucken gesetzt.\n"
     " 8. Text - die Seite als reiner Text.\n"
     " 9. Richtext - die Seite im RTF-Format.\n"
     " 10. Suche - einen Begriff in den Titeln oder im ganzen Text der Seiten suchen.\n"
     " 11. Ihr Name - f\xFChrt zu Ihrer eigenen Seite.\n"
     "-----Wie Texte gestaltet werden, zeigt die Hilfe im Editor."},
    {Text::HistoryPageTitle, "", "Versionsgeschichte"},
    {Text::HistoryPageText, "This is the history of '''[PageName]''':\n\n[PageHistory]",
     "Die Versionen von '''[PageName]''':\n\n[PageHistory]"},
    {Text::DiffPageTitle, "", "Unterschiede"},
    {Text::DiffPageText,
     "These are the changes to revision [PageRevision] for page '''[PageName]''':\n\n"
     "[PageDiffs]",
     "Die \xC4nderungen in Version [PageRevision] der Seite '''[PageName]''':\n\n"
     "[PageDiffs]"},
    {Text::WikiAdminText,
     "You are the Wiki's administrator. Congratulations!\n\n-----\n"
     "This is the user password reset. Just type in his name an enter:\n"
     "[PasswordReset]",
     "Die Seite des Administrators des Wikis.\n\n-----\n"
     "Hier setzen Sie das Passwort eines Benutzers zur\xFC"
     "ck; geben Sie seinen Namen ein:\n"
     "[PasswordReset]"},
};

constexpr bool in_order() {
    for (size_t i = 0; i < sizeof table / sizeof table[0]; i++)
        if (static_cast<size_t>(table[i].id) != i) return false;
    return sizeof table / sizeof table[0] == static_cast<size_t>(Text::Count_);
}
static_assert(in_order(), "the table of texts follows the enumeration");

} // namespace

void ui_set_language(const char *language) {
    german = language && std::strcmp(language, "de") == 0;
}

bool ui_is_german() {
    return german;
}

const char *ui_text(Text t) {
    const Entry &e = table[static_cast<size_t>(t)];
    return german ? e.de : e.en;
}
