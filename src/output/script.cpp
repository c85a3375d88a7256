#include "output/script.h"

namespace {

// What the pages ask for through data attributes and classes:
//   body[data-edit]: a double-click on the text opens the editor there
//     (not on a selected word, a link, a field or the menu bar);
//   [data-status]: the window's status line;
//   form[data-confirm]: the question asked before the form is sent;
//   the editor: an empty text deletes the page, so the browser asks first.
//   the editor (in a block of its own below): its opening is reported to
//     the server, which tells the others; "Zuruecksetzen" asks before it
//     throws typed text away; a double tap on a touch screen is no
//     double-click that opens the editor.
constexpr std::string_view text =
    "(function () {\n"
    "  'use strict';\n"
    "  var body = document.body;\n"
    "  var edit = body && body.getAttribute('data-edit');\n"
    "  if (edit) {\n"
    "    body.addEventListener('dblclick', function (event) {\n"
    "      if (!String(window.getSelection()).trim() &&\n"
    "          !event.target.closest('a, input, textarea, select, label, div.bar'))\n"
    "        if (!(window.tarnwellTouched && Date.now() - window.tarnwellTouched < 1500))\n"
    "          document.location.href = edit;\n"
    "    });\n"
    "  }\n"
    "  var status = document.querySelectorAll('[data-status]');\n"
    "  if (status.length)\n"
    "    window.status = status[status.length - 1].getAttribute('data-status');\n"
    "  Array.prototype.forEach.call(document.querySelectorAll('form[data-confirm]'), function (f) "
    "{\n"
    "    f.addEventListener('submit', function (e) {\n"
    "      if (!confirm(f.getAttribute('data-confirm'))) e.preventDefault();\n"
    "    });\n"
    "  });\n"
    "  Array.prototype.forEach.call(document.forms, function (f) {\n"
    "    var t = f.elements.text;\n"
    "    if (!/\\/Save\\/Result$/.test(f.getAttribute('action') || '') || !t || t.readOnly) "
    "return;\n"
    "    f.addEventListener('submit', function (e) {\n"
    "      var b = e.submitter;\n"
    "      if (b && (b.name === 'cancel' || b.name === 'preview')) return;\n"
    "      if (t.value === '' &&\n"
    "          !confirm('Der Text ist leer. Soll die Seite gel\\u00f6scht werden?')) "
    "e.preventDefault();\n"
    "    });\n"
    "  });\n"
    "})();\n"
    // The editor's notice of who else edits, the reset question, touch.
    "(function () {\n"
    "  'use strict';\n"
    "  var mark = function () { window.tarnwellTouched = Date.now(); };\n"
    "  document.addEventListener('touchstart', mark, { passive: true, capture: true });\n"
    "  document.addEventListener('touchend', mark, { passive: true, capture: true });\n"
    "  Array.prototype.forEach.call(document.forms, function (f) {\n"
    "    var t = f.elements.text, page = f.elements.page, token = f.elements.formtoken;\n"
    "    if (!/\\/Save\\/Result$/.test(f.getAttribute('action') || '') || !t || t.readOnly || "
    "!page)\n"
    "      return;\n"
    "    if (token && window.fetch) {\n"
    "      var body = new URLSearchParams();\n"
    "      body.append('formtoken', token.value);\n"
    "      fetch('/Editing/' + encodeURIComponent(page.value), { method: 'POST', body: body,\n"
    "        credentials: 'same-origin' }).catch(function () {});\n"
    "    }\n"
    "    f.addEventListener('reset', function (e) {\n"
    "      if (t.value !== t.defaultValue &&\n"
    "          !confirm('Ihre \\u00c4nderungen am Text verwerfen und den Text wiederherstellen, "
    "mit dem der Editor ge\\u00f6ffnet wurde?'))\n"
    "        e.preventDefault();\n"
    "    });\n"
    "  });\n"
    "})();\n";

} // namespace

std::string_view script_text() {
    return text;
}

const std::string &script_url() {
    // FNV-1a of the text: changes with every change of it.
    static const std::string url = [] {
        unsigned long h = 2166136261UL;
        for (unsigned char c : text)
            h = ((h ^ c) * 16777619UL) & 0xFFFFFFFFUL;
        std::string version;
        for (int shift = 28; shift >= 0; shift -= 4)
            version += "0123456789abcdef"[(h >> shift) & 15];
        return std::string(SCRIPT_DIR) + "/" + SCRIPT_FILE + "?v=" + version;
    }();
    return url;
}
