// The texts the wiki shows its users, in the language the configuration
// names. Without a language (or with one the wiki does not know) every text
// is the one older wikis have always shown, so their pages do not change.
#pragma once

enum class Text {
    // The menu bar: titles and alternative texts of its icons.
    MenuHome,
    MenuEdit,
    MenuSource,
    MenuHistoryTitle,
    MenuHistory,
    MenuChanges,
    MenuHelp,
    MenuPrint,
    MenuLogoff,
    MenuSearch,
    // The login page.
    LoginTitle,
    LoginUsername,
    LoginPassword,
    LoginButton,
    LoginClear,
    // The editor.
    EditorSave,
    EditorPassword,
    EditorPagetype,
    EditorTypeNormal,
    EditorTypeHomepage,
    EditorTypeGrouppage,
    EditorTypeCategory,
    PasswordResetForm,
    PasswordResetButton,
    PasswordResetAdminsOnly,
    // Error pages.
    NotAllowedMsg,
    NotAllowedDsc,
    WrongMethodMsg,
    WrongMethodUnknown,
    WrongMethodGet,
    WrongMethodPost,
    NoPageNameMsg,
    NoPageNameDsc,
    BadTitleMsg,
    BadTitleDsc,
    NotDeletedMsg,
    NotDeletedDsc,
    NotSavedMsg,
    NotSavedDsc,
    // The built-in pages: titles (empty: made from the name) and templates.
    EditPageTitle,
    EditPageText,
    SourcePageTitle,
    SourcePageText,
    SearchPageTitle,
    SearchPageText,
    ReversePageTitle,
    ReversePageText,
    ErrorPageTitle,
    StartPageTitle,
    StartPageText,
    IndexPageTitle,
    IndexPageText,
    ChangesPageTitle,
    ChangesPageText,
    InfoPageTitle,
    InfoPageText,
    DeletePageTitle,
    DeletePageText,
    CategoryPageTitle,
    CategoryPageText,
    HelpPageTitle,
    HelpPageText,
    HistoryPageTitle,
    HistoryPageText,
    DiffPageTitle,
    DiffPageText,
    WikiAdminText,
    Count_ // not a text: the size of the table
};

// Set once at start-up from [General] language: "de" for German, anything
// else (or null) for the texts as they always were.
void ui_set_language(const char *language);
bool ui_is_german();
const char *ui_text(Text t);
