// The wiki in a real browser: log in through the form, create a page in the
// editor, see it rendered, meet the edit lock as a second user, search,
// switch the category filter on and off, log off. Run by tests/e2e/run.sh,
// which starts the wiki and passes where it listens.
//
// Steps run in order; a step whose prerequisite failed is skipped. Ends with
// the line "N passed, N failed, N skipped" and a non-zero exit on failure.

import { chromium } from 'playwright-core';
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';

const base = need('E2E_BASE');
const outDir = need('E2E_OUT');
const pageDir = need('E2E_PAGEDIR');
const executablePath = need('E2E_CHROMIUM');
const userA = need('E2E_USER_A');
const passA = need('E2E_PASS_A');
const userB = need('E2E_USER_B'); // typed as "otto meier": the wiki makes it OttoMeier
const passB = need('E2E_PASS_B');
const nameA = 'ErnaSchulz';
const nameB = 'OttoMeier';

const PAGE = 'BrowserTestSeite';
const TWO_PAGE = 'BrowserZweiSeite';
const TITLE = 'Grüße vom Browser-Test';
const TEXT = [
  '= Überschrift mit Umlauten',
  "Äpfel, Öl und Übermut: '''fett''' und ''kursiv'', süß wie ß.",
  'Gehört zur KategorieTest.[1 Fußnote mit ä]',
  ' * Erster Punkt',
  ' * Zweiter Punkt',
  '||Name|Wert|',
  '|Größe|42|',
].join('\n');

function need(name) {
  const v = process.env[name];
  if (!v) {
    console.error(`browser_flow: ${name} is not set (run tests/e2e/run.sh)`);
    console.log('0 passed, 1 failed');
    process.exit(1);
  }
  return v;
}

// ------------------------------------------------------------ harness

const results = { passed: 0, failed: 0, skipped: 0 };
const failedSteps = new Set();
let stepNo = 0;

async function step(name, deps, fn) {
  stepNo++;
  const missing = deps.filter((d) => failedSteps.has(d));
  if (missing.length) {
    results.skipped++;
    failedSteps.add(name);
    console.log(`skip ${stepNo} - ${name} (needs: ${missing.join(', ')})`);
    return;
  }
  try {
    await fn();
    results.passed++;
    console.log(`ok ${stepNo} - ${name}`);
  } catch (err) {
    results.failed++;
    failedSteps.add(name);
    console.log(`not ok ${stepNo} - ${name}`);
    console.log(`  ${String(err && err.message ? err.message : err).split('\n').join('\n  ')}`);
    for (const p of openPages) {
      try {
        await p.screenshot({ path: path.join(outDir, `failed-${stepNo}-${p.__label}.png`), fullPage: true });
      } catch {}
    }
  }
}

function check(cond, msg) {
  if (!cond) throw new Error(msg);
}

// Clicks something that loads a new document and waits for that document.
async function navClick(page, selector) {
  const nav = page.waitForResponse((r) => r.request().isNavigationRequest() && r.frame() === page.mainFrame());
  await page.locator(selector).first().click();
  const resp = await nav;
  await page.waitForLoadState('load');
  return resp;
}

// The editor as a person opens it: the page, and its script's report that
// the user now edits it.
async function openEditor(page, name) {
  const reported = page.waitForResponse((r) => r.url().endsWith(`/Editing/${name}`));
  await page.goto(`${base}/Edit/${name}`);
  const r = await reported;
  check(r.status() === 200, `the report answered ${r.status()}`);
}

async function bodyText(page) {
  return (await page.locator('body').innerText()).replace(/\s+/g, ' ');
}

async function attr(page, selector, name) {
  return page.locator(selector).first().getAttribute(name);
}

async function count(page, selector) {
  return page.locator(selector).count();
}

async function cookie(ctx, name) {
  return (await ctx.cookies(base)).find((c) => c.name === name);
}

async function login(page, user, pass) {
  await page.goto(`${base}/Wiki/TestStart`);
  check((await page.title()) === 'Login', `expected the login page, got title "${await page.title()}"`);
  await page.fill('form[name="login"] input[name="username"]', user);
  await page.fill('form[name="login"] input[name="password"]', pass);
  await navClick(page, 'form[name="login"] input[type="submit"]');
}

async function search(page, text, button) {
  await page.fill('div.bar input[name="tarnwell-search"]', text);
  const resp = await navClick(page, `div.bar input[name="${button}"]`);
  check(new URL(resp.url()).pathname === '/Search/Result', `search went to ${resp.url()}`);
  check(resp.status() === 200, `search answered ${resp.status()}`);
}

async function resultLinks(page) {
  return page.locator('div.middle a.gotopage').evaluateAll((as) => as.map((a) => a.getAttribute('href')));
}

// ------------------------------------------------------------ browser

const args = [
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];
if (process.getuid?.() === 0) args.push('--no-sandbox');

fs.mkdirSync(outDir, { recursive: true });
let browser;
const openPages = [];
const staticProblems = [];
// What the browser reports against the pages' Content-Security-Policy: the
// violation events each page raises and the console lines about refusals.
const policyProblems = [];

function watchPolicy(page) {
  page.on('console', (m) => {
    const t = m.text();
    if (/Content Security Policy|Content-Security-Policy|securitypolicyviolation/i.test(t)) {
      policyProblems.push(`${page.__label} ${page.url()}: ${t}`);
    }
  });
  page.on('pageerror', (e) => policyProblems.push(`${page.__label} ${page.url()}: script error ${e.message}`));
  return page.addInitScript(() => {
    document.addEventListener('securitypolicyviolation', (e) => {
      console.error(`securitypolicyviolation ${e.violatedDirective} ${e.blockedURI} ${e.sourceFile}:${e.lineNumber}`);
    });
  });
}

async function newUserPage(label) {
  const ctx = await browser.newContext({ viewport: { width: 1280, height: 900 }, locale: 'de-DE' });
  const page = await ctx.newPage();
  page.__label = label;
  await watchPolicy(page);
  page.setDefaultTimeout(8000);
  page.setDefaultNavigationTimeout(15000);
  page.on('response', (r) => {
    const p = new URL(r.url()).pathname;
    if ((p.startsWith('/Files/') || p.startsWith('/Images/')) && r.status() >= 400) {
      staticProblems.push(`${r.status()} ${p}`);
    }
  });
  page.on('requestfailed', (r) => {
    const p = new URL(r.url()).pathname;
    // A load cut short by the next navigation (often the icon) is no fault.
    if (r.failure()?.errorText === 'net::ERR_ABORTED') return;
    if (p.startsWith('/Files/') || p.startsWith('/Images/')) staticProblems.push(`failed ${p}: ${r.failure()?.errorText}`);
  });
  openPages.push(page);
  return { ctx, page };
}

// Attachments and renaming: upload a real image through the page's form, see
// it rendered on the page, then rename the page and find it (and the image)
// under the new name.
async function attachmentSteps(A) {
  const png = fs.readFileSync(path.join(path.dirname(new URL(import.meta.url).pathname),
    '../../Images/person.png'));
  const imageLoaded = (p, src) => p.evaluate((s) => {
    const img = document.querySelector(`div.middle img[src="${s}"]`);
    return !!img && img.complete && img.naturalWidth > 0;
  }, src);

  await step('upload an image and see it on the page', ['log in through the form'], async () => {
    const p = A.page;
    await p.goto(`${base}/Wiki/BildSeite`);
    check((await count(p, 'textarea[name="text"]')) === 1, 'no editor for the new page');
    await p.fill('textarea[name="text"]', 'Ein Bild: [bild.png]');
    await navClick(p, 'input[type="submit"][value=" Save "]');
    await p.setInputFiles('form.upload input[type="file"]',
      { name: 'bild.png', mimeType: 'image/png', buffer: png });
    const resp = await navClick(p, 'form.upload input[type="submit"]');
    check(resp.status() === 200, `upload answered ${resp.status()}`);
    check((await bodyText(p)).includes('bild.png wurde an die Seite angehängt'), 'no upload notice');
    check(await imageLoaded(p, '/Attachment/BildSeite?name=bild.png'), 'the uploaded image is not shown');
    check((await count(p, 'div.attachments a[href="/Attachment/BildSeite?name=bild.png"]')) === 1,
      'the attachment is not listed');
  });

  await step('rename the page', ['upload an image and see it on the page'], async () => {
    const p = A.page;
    await p.fill('form.rename input[name="newname"]', 'BildSeiteNeu');
    const resp = await navClick(p, 'form.rename input[type="submit"]');
    check(resp.status() === 200, `rename answered ${resp.status()}`);
    check((await bodyText(p)).includes('Die Seite BildSeite heißt jetzt BildSeiteNeu.'), 'no rename notice');
    await p.goto(`${base}/Wiki/BildSeiteNeu`);
    check((await p.title()) === 'Bild Seite Neu', `renamed page has the title "${await p.title()}"`);
    check(await imageLoaded(p, '/Attachment/BildSeiteNeu?name=bild.png'), 'the image did not move along');
    check(fs.existsSync(path.join(pageDir, 'BildSeiteNeu.wik')) && !fs.existsSync(path.join(pageDir, 'BildSeite.wik')),
      'the page file did not move');
  });
}

// ------------------------------------------------------------ printing

// Printed from the browser, a page is its text: no menu bar, no forms
// (upload, rename, delete, settings), no section edit links.
async function printSteps(A) {
  const rendered = (p, sel) => p.evaluate((s) =>
    [...document.querySelectorAll(s)].filter((e) => e.getClientRects().length > 0).length, sel);
  const hidden = ['div.bar', 'form', 'div.settings', 'a.editsection', 'a.skip', 'a.skiplink', 'a.skip-link'];

  await step('printing leaves out the bar and the forms', ['rename the page'], async () => {
    const p = A.page;
    const pages = [
      [`/Wiki/BildSeiteNeu`, ['div.bar', 'form.upload', 'form.rename', 'table.attachments form']],
      [`/Wiki/${nameA}`, ['div.bar', 'div.settings']],
      [`/Wiki/${PAGE}`, ['div.bar']],
    ];
    try {
      for (const [url, onScreen] of pages) {
        await p.emulateMedia({ media: 'screen' });
        await p.goto(`${base}${url}`);
        for (const sel of onScreen)
          check((await rendered(p, sel)) > 0, `${url}: ${sel} is not on the screen to begin with`);
        await p.emulateMedia({ media: 'print' });
        for (const sel of hidden)
          check((await rendered(p, sel)) === 0, `${url}: ${sel} is printed`);
        check((await rendered(p, 'div.middle')) === 1, `${url}: the text is not printed`);
        await p.pdf({ path: path.join(outDir, `print-${url.split('/').pop()}.pdf`) }).catch(() => {});
      }
    } finally {
      await p.emulateMedia({ media: null });
    }
  });
}

// ------------------------------------------------------------ revisions

// Three saves of a page of its own, then the history: read an old
// revision, compare two chosen in the radio columns, restore one.
async function revisionSteps(p) {
  const VPAGE = 'VersionTestSeite';
  const texts = ['Erste Fassung der Seite.', 'Zweite Fassung der Seite.', 'Dritte Fassung der Seite.'];

  await step('three saves make three revisions', ['log in through the form'], async () => {
    for (const text of texts) {
      await p.goto(`${base}/Edit/${VPAGE}`);
      await p.fill('textarea[name="text"]', text);
      const resp = await navClick(p, 'input[type="submit"][value=" Save "]');
      check(resp.status() === 200, `save answered ${resp.status()}`);
    }
    await p.goto(`${base}/Wiki/${VPAGE}`);
    await navClick(p, `div.bar a[href="/History/${VPAGE}"]`);
    const revs = await p.locator('form.history td.number a').allInnerTexts();
    check(revs.join(' ') === '1.3 1.2 1.1', `history lists ${revs.join(' ')}`);
    await p.screenshot({ path: path.join(outDir, 'history.png'), fullPage: true });
  });

  await step('read an old revision from the history', ['three saves make three revisions'], async () => {
    await navClick(p, `form.history a[href="/Revision/${VPAGE}?rev=1.1"]`);
    const banner = await p.locator('div.revision').innerText();
    check(banner.includes('Version 1.1 vom') && banner.includes('Die aktuelle Version ist 1.3.'), `banner: ${banner}`);
    const text = await p.locator('div.middle').innerText();
    check(text.includes(texts[0]) && !text.includes(texts[2]), `revision 1.1 shows: ${text}`);
    await p.screenshot({ path: path.join(outDir, 'revision.png'), fullPage: true });
  });

  await step('compare two revisions chosen in the history', ['three saves make three revisions'], async () => {
    await p.goto(`${base}/History/${VPAGE}`);
    await p.check('form.history input[name="rev1"][value="1.1"]');
    await p.check('form.history input[name="rev2"][value="1.3"]');
    const resp = await navClick(p, 'form.history input[type="submit"]');
    const url = new URL(resp.url());
    check(url.pathname === `/Diff/${VPAGE}` && url.searchParams.get('rev1') === '1.1' &&
      url.searchParams.get('rev2') === '1.3', `compared at ${resp.url()}`);
    const oldPart = await p.locator('div.diff div.old').innerText();
    const newPart = await p.locator('div.diff div.new').innerText();
    check(oldPart.includes('Erste') && newPart.includes('Dritte'), `old: ${oldPart} / new: ${newPart}`);
    const head = await p.locator('div.diff div.head').first().innerText();
    check(head.includes(`${VPAGE}, Version 1.1`) && !head.includes('.wik'), `head: ${head}`);
  });

  await step('restore an old revision', ['read an old revision from the history'], async () => {
    await p.goto(`${base}/Revision/${VPAGE}?rev=1.1`);
    const resp = await navClick(p, 'form.restore input[type="submit"]');
    check(resp.status() === 200, `restore answered ${resp.status()}`);
    check((await p.locator('div.notice').innerText()).includes('Version 1.1 wurde wiederhergestellt'), 'no notice');
    check((await p.locator('div.middle').innerText()).includes(texts[0]), 'the page does not show 1.1 again');
    await p.goto(`${base}/History/${VPAGE}`);
    const first = await p.locator('form.history tr').nth(1).innerText();
    check(first.includes('1.4') && first.includes('wiederhergestellt aus 1.1'), `newest row: ${first}`);
  });
}

async function main() {
  browser = await chromium.launch({ executablePath, headless: true, args });
  const A = await newUserPage('erna');
  const B = await newUserPage('otto');

  await step('the login page comes first, styled', [], async () => {
    const resp = await A.page.goto(`${base}/Wiki/TestStart`);
    check(resp.status() === 200, `status ${resp.status()}`);
    check((await A.page.title()) === 'Login', `title "${await A.page.title()}"`);
    check((await count(A.page, 'form[name="login"] input[name="username"]')) === 1, 'no user name field');
    // The style sheet is served and applied (the pages render in quirks mode).
    const radius = await A.page.locator('div.login').evaluate((e) => getComputedStyle(e).borderTopLeftRadius);
    check(radius !== '0px', 'twlogin.css was not applied to div.login');
  });

  await step('log in through the form', ['the login page comes first, styled'], async () => {
    await login(A.page, userA, passA);
    check((await count(A.page, 'div.bar')) === 1, 'no menu bar after logging in');
    const me = A.page.locator(`div.bar a[href="/Wiki/${nameA}"]`);
    check((await me.count()) === 1, 'menu bar has no link to the own home page');
    check((await me.innerText()).trim() === 'Erna Schulz', `user link shows "${await me.innerText()}"`);
    const c = await cookie(A.ctx, 'tarnwell-user');
    check(c && c.value === nameA, `cookie tarnwell-user is ${c && c.value}`);
    check(await cookie(A.ctx, 'tarnwell-auth'), 'no cookie tarnwell-auth');
    // The login returned to the page that asked for it, and a reload of it
    // is a plain GET: the password is never sent again.
    const here = new URL(A.page.url());
    check(here.pathname === '/Wiki/TestStart', `after the login the browser is at ${A.page.url()}`);
    const again = await A.page.reload();
    check(again.request().method() === 'GET', `the reload is a ${again.request().method()}`);
    check(!again.request().postData(), 'the reload sent a body');
    check((await count(A.page, 'div.bar')) === 1, 'no menu bar after the reload');
  });

  await step('create a page through the editor', ['log in through the form'], async () => {
    await A.page.goto(`${base}/Wiki/TestStart`);
    await navClick(A.page, `a.createpage[href="/Wiki/${PAGE}"]`);
    check((await count(A.page, 'textarea.wikisource[name="text"]')) === 1, 'no editor for the new page');
    check((await attr(A.page, 'input[name="seqno"]', 'value')) === '0', 'new page has a seqno other than 0');
    check((await attr(A.page, 'input[name="page"]', 'value')) === PAGE, 'hidden page field is wrong');
    check((await A.page.inputValue('input[name="title"]')) === 'Browser Test Seite', 'no spaced title offered');
    await A.page.fill('input[name="title"]', TITLE);
    await A.page.fill('textarea[name="text"]', TEXT);
    const resp = await navClick(A.page, 'input[type="submit"][value=" Save "]');
    check(new URL(resp.url()).pathname.startsWith('/Save/'), `saved to ${resp.url()}`);
    check(resp.status() === 200, `save answered ${resp.status()}`);
  });

  await step('the saved page is rendered with its markup', ['create a page through the editor'], async () => {
    const p = A.page;
    await p.goto(`${base}/Wiki/${PAGE}`);
    check((await p.title()) === TITLE, `title "${await p.title()}"`);
    check((await p.locator('div.header').innerText()).includes(TITLE), 'header lacks the title');
    const mid = p.locator('div.middle');
    const heading = mid.locator('h3#ueberschrift-mit-umlauten');
    check((await heading.innerText()).replace(/bearbeiten\s*$/, '').trim() === 'Überschrift mit Umlauten', 'heading missing');
    check((await heading.locator('a.editsection[rel="nofollow"]').count()) === 1, 'section link missing');
    check((await mid.locator('b').first().innerText()) === 'fett', 'bold missing');
    check((await mid.locator('i').first().innerText()) === 'kursiv', 'italic missing');
    check((await mid.innerText()).includes('Äpfel, Öl und Übermut'), 'umlauts not shown as typed');
    check((await mid.locator('ul.level0 span.list_item').count()) === 2, 'list items missing');
    check((await mid.locator('th').first().innerText()).trim() === 'Name', 'table header missing');
    check((await mid.locator('td.number').first().innerText()).trim() === '42', 'number cell missing');
    check((await mid.locator('a.gotopage[href="/Wiki/KategorieTest"]').count()) === 1, 'category link missing');
    check((await mid.locator('sup a.footnote[href="#1"]').count()) === 1, 'footnote reference missing');
    check((await mid.locator('div.footnotes').innerText()).includes('Fußnote mit ä'), 'footnote text missing');
    const radius = await p.locator('div.text').evaluate((e) => getComputedStyle(e).borderTopLeftRadius);
    check(radius !== '0px', 'twhtml.css was not applied');
    const broken = await p.locator('img').evaluateAll((imgs) =>
      imgs.filter((i) => !i.complete || i.naturalWidth === 0).map((i) => i.getAttribute('src')),
    );
    check(broken.length === 0, `images not shown: ${broken.join(', ')}`);
    await p.screenshot({ path: path.join(outDir, 'rendered-page.png'), fullPage: true });
  });

  await step('a section is edited from the table of contents', ['log in through the form'], async () => {
    const p = A.page;
    const name = 'BrowserAbschnitte';
    await p.goto(`${base}/Edit/${name}`);
    await p.fill('textarea[name="text"]', '[TableOfContents]\n= Erster Teil\nErster Text.\n= Zweiter Teil\nZweiter Text.');
    await navClick(p, 'input[type="submit"][value=" Save "]');
    await p.goto(`${base}/Wiki/${name}`);
    await p.locator('div.toc a', { hasText: 'Zweiter Teil' }).click();
    check(new URL(p.url()).hash === '#zweiter-teil', `table of contents went to ${p.url()}`);
    await navClick(p, 'h3#zweiter-teil a.editsection');
    const area = p.locator('textarea[name="text"]');
    check((await area.inputValue()) === '= Zweiter Teil\nZweiter Text.', `section editor holds "${await area.inputValue()}"`);
    await area.fill('= Zweiter Teil\nNeuer zweiter Text.');
    await navClick(p, 'input[type="submit"][value=" Save "]');
    await p.goto(`${base}/Wiki/${name}`);
    const mid = await p.locator('div.middle').innerText();
    check(mid.includes('Erster Text.') && mid.includes('Neuer zweiter Text.'), 'the section was not saved into the page');
  });

  await step('the page text is stored as ISO-8859-1', ['create a page through the editor'], async () => {
    const bytes = fs.readFileSync(path.join(pageDir, `${PAGE}.wik`));
    check(bytes.includes(Buffer.from('Äpfel, Öl und Übermut', 'latin1')), 'text file lacks the Latin-1 umlauts');
    check(!bytes.includes(Buffer.from('Ã')), 'text file holds UTF-8 bytes');
  });

  await step('the rendered page fits a phone-sized window', ['the saved page is rendered with its markup'], async () => {
    const p = A.page;
    await p.setViewportSize({ width: 390, height: 844 });
    await p.goto(`${base}/Wiki/${PAGE}`);
    const wide = await p.evaluate(() => document.documentElement.scrollWidth);
    await p.screenshot({ path: path.join(outDir, 'rendered-page-phone.png'), fullPage: true });
    await p.setViewportSize({ width: 1280, height: 900 });
    check(wide <= 391, `page is ${wide}px wide in a 390px window`);
  });

  await step('the editor shows the saved text again', ['create a page through the editor'], async () => {
    const resp = await A.page.goto(`${base}/Edit/${PAGE}`);
    check(resp.status() === 200, `status ${resp.status()}`);
    const text = (await A.page.inputValue('textarea.wikisource')).replace(/\r\n/g, '\n');
    check(text === TEXT, `editor text differs:\n${text}`);
    check((await A.page.inputValue('input[name="title"]')) === TITLE, 'editor title differs');
  });

  await step('two users edit one page at once', ['the editor shows the saved text again'], async () => {
    await login(B.page, userB, passB);
    const me = await cookie(B.ctx, 'tarnwell-user');
    check(me && me.value === nameB, `typed user name became ${me && me.value}`);
    await A.page.goto(`${base}/Wiki/${TWO_PAGE}`);
    await A.page.fill('textarea[name="text"]', 'Zeile eins\nZeile zwei\nZeile drei');
    check((await saveEditor(A.page)).status() === 200, 'the new page did not save');
    await openEditor(A.page, TWO_PAGE);
    await openEditor(B.page, TWO_PAGE);
    // Nobody is refused the editor; the other one is named.
    check((await count(B.page, 'textarea.wikisource')) === 1, 'the second user gets no editor');
    const notice = await B.page.locator('div.notice.editing').innerText();
    check(/^Erna Schulz bearbeitet diese Seite seit \d\d:\d\d\./.test(notice), `notice: ${notice}`);
    await A.page.reload();
    check((await A.page.locator('div.notice.editing').innerText()).startsWith('Otto Meier bearbeitet diese Seite seit'),
      'the first user is not told of the second');
    await A.page.fill('textarea[name="text"]', 'Zeile EINS\nZeile zwei\nZeile drei');
    check((await saveEditor(A.page)).status() === 200, "the first user's save failed");
    await B.page.fill('textarea[name="text"]', 'Zeile eins\nZeile zwei\nZeile DREI');
    const merged = await saveEditor(B.page);
    check(merged.status() === 409, `the second save answered ${merged.status()}`);
    check((await saveEditor(B.page)).status() === 200, 'the merged text did not save');
    const stored = fs.readFileSync(path.join(pageDir, `${TWO_PAGE}.wik`), 'latin1').replace(/\r\n/g, '\n');
    check(stored === 'Zeile EINS\nZeile zwei\nZeile DREI', `the page holds: ${stored}`);
    const footer = await B.page.locator('div.footer').innerText();
    check(!footer.includes('wird gerade editiert'), `the saves left a notice: ${footer}`);
  });

  await step('saving ends the notice', ['two users edit one page at once'], async () => {
    await openEditor(A.page, PAGE);
    await B.page.goto(`${base}/Wiki/${PAGE}`);
    const footer = await B.page.locator('div.footer').innerText();
    check(/wird gerade editiert von Erna Schulz seit \d\d:\d\d, bis \d\d:\d\d/.test(footer), `footer: ${footer}`);
    const resp = await navClick(A.page, 'input[type="submit"][value=" Save "]');
    check(resp.status() === 200, `save answered ${resp.status()}`);
    await B.page.goto(`${base}/Edit/${PAGE}`);
    check((await count(B.page, 'div.notice.editing')) === 0, 'the notice outlived the save');
  });

  await revisionSteps(A.page);

  await step('search by title', ['create a page through the editor'], async () => {
    await A.page.goto(`${base}/Wiki/${PAGE}`);
    await search(A.page, 'Grüße', 'titlesearch');
    const links = await resultLinks(A.page);
    check(links.includes(`/Wiki/${PAGE}`), `title search found: ${links.join(', ') || 'nothing'}`);
    check((await A.page.inputValue('div.bar input[name="tarnwell-search"]')) === 'Grüße', 'search field lost its text');
  });

  await step('search the full text', ['create a page through the editor'], async () => {
    await search(A.page, 'Übermut', 'fullsearch');
    const links = await resultLinks(A.page);
    check(links.includes(`/Wiki/${PAGE}`), `full-text search found: ${links.join(', ') || 'nothing'}`);
    // The word is only in the text, so the title search finds nothing.
    await search(A.page, 'Übermut', 'titlesearch');
    check(!(await resultLinks(A.page)).includes(`/Wiki/${PAGE}`), 'title search matched the text');
    check((await bodyText(A.page)).includes('Kein Ergebnis!'), 'empty title search does not say so');
  });

  await step('the category filter turns on', ['the saved page is rendered with its markup'], async () => {
    const p = A.page;
    await p.goto(`${base}/Wiki/${PAGE}`);
    await navClick(p, 'div.middle a.gotopage[href="/Wiki/KategorieTest"]');
    check((await count(p, 'div.header img[src="/Images/category.png"]')) === 1, 'no category icon');
    check((await attr(p, 'div.bar input[name="category"]', 'value')) === 'KategorieTest', 'hidden filter field empty');
    check((await count(p, 'div.bar a[href="/FilterOff/KategorieTest"] img[src="/Files/filter_off.png"]')) === 1,
      'no filter-off icon');
    const c = await cookie(A.ctx, 'tarnwell-category');
    check(c && c.value === 'KategorieTest', `cookie tarnwell-category is ${c && c.value}`);
    await search(p, 'Test', 'titlesearch');
    const links = await resultLinks(p);
    check(links.includes(`/Wiki/${PAGE}`), `filtered search lacks the page: ${links.join(', ')}`);
    check(!links.includes('/Wiki/TestStart'), 'filtered search lists a page outside the category');
  });

  await step('the category filter turns off', ['the category filter turns on'], async () => {
    const p = A.page;
    await navClick(p, 'div.bar a[href^="/FilterOff/"]');
    check((await count(p, 'div.bar img[src="/Files/filter_on.png"]')) === 1, 'filter icon still shows a filter');
    check(((await attr(p, 'div.bar input[name="category"]', 'value')) || '') === '', 'hidden filter field not empty');
    check(!(await cookie(A.ctx, 'tarnwell-category')), 'cookie tarnwell-category still set');
    await search(p, 'Test', 'titlesearch');
    const links = await resultLinks(p);
    check(links.includes('/Wiki/TestStart') && links.includes(`/Wiki/${PAGE}`),
      `unfiltered search found: ${links.join(', ')}`);
  });

  await attachmentSteps(A);
  await printSteps(A);
  await wrongPasswordStep();
  // The second user holds the page's lock since the last step.
  await previewCancelSaveSteps(B);
  await doubleClickStep(B);
  await screenshotSteps(B, 'desktop');
  await nothingLostSteps(A, B);
  await draftSteps(A);

  await step('log off', ['log in through the form'], async () => {
    const p = A.page;
    await p.goto(`${base}/Wiki/TestStart`);
    // A link no longer logs off: the menu bar's button posts the form.
    await p.goto(`${base}/Wiki/TestStart?logoff=yes`);
    check((await p.title()) !== 'Login', 'a GET with ?logoff= ended the login');
    await navClick(p, 'div.bar button.logoff');
    check((await p.title()) === 'Login', `after log-off the title is "${await p.title()}"`);
    check(!(await cookie(A.ctx, 'tarnwell-user')), 'cookie tarnwell-user still set');
    check(!(await cookie(A.ctx, 'tarnwell-auth')), 'cookie tarnwell-auth still set');
    await p.goto(`${base}/Wiki/${PAGE}`);
    check((await p.title()) === 'Login', 'a page is shown after logging off');
  });

  await step('style sheets and icons load', ['log in through the form'], async () => {
    check(staticProblems.length === 0, `static files failed: ${[...new Set(staticProblems)].join(', ')}`);
  });

  await phoneSteps();
  await phoneTableSteps();
  await axeSteps('desktop', { viewport: { width: 1280, height: 900 } });
  await keyboardStep(B);
  await axeSteps('phone', { viewport: { width: 375, height: 812 }, deviceScaleFactor: 2, isMobile: true, hasTouch: true });

  await step('no page breaks its Content-Security-Policy', ['log in through the form'], async () => {
    check(policyProblems.length === 0, `violations:\n${[...new Set(policyProblems)].join('\n')}`);
  });

  await browser.close();
}

// ------------------------------------------------------------ nothing lost

const EURO_PAGE = 'EuroSeite';
const EURO_TEXT = 'Preise in €: 3,50 € … Stand „heute“ – gut → Łódź, Καλημέρα 😀 &#8594;';
const MERGE_PAGE = 'KonfliktSeite';

async function saveEditor(p) {
  return navClick(p, 'input[type="submit"][value=" Save "]');
}

// Every character typed comes back; two tabs of one user do not overwrite
// each other, their changes are merged; "Abbrechen" ends the notice;
// an empty text asks before it deletes.
async function nothingLostSteps(A, B) {
  await step('the euro and every other character survive the round trip', ['log in through the form'], async () => {
    const p = A.page;
    await p.goto(`${base}/Wiki/${EURO_PAGE}`);
    await p.fill('input[name="title"]', 'Preis in €');
    await p.fill('textarea[name="text"]', EURO_TEXT);
    const resp = await saveEditor(p);
    check(resp.status() === 200, `save answered ${resp.status()}`);
    check((await p.title()) === 'Preis in €', `title "${await p.title()}"`);
    check((await bodyText(p)).includes(EURO_TEXT), 'the page does not show the text as typed');
    await p.goto(`${base}/Edit/${EURO_PAGE}`);
    const text = (await p.inputValue('textarea.wikisource')).replace(/\r\n/g, '\n');
    check(text === EURO_TEXT, `editor text differs:\n${text}`);
    await navClick(p, 'input[name="cancel"]');
    const stored = fs.readFileSync(path.join(pageDir, `${EURO_PAGE}.wik`));
    check(stored.includes(Buffer.from([0x80])), 'the euro sign is not the byte 0x80 in the file');
    check(!stored.includes(Buffer.from('_')), 'a character became "_"');
    await search(p, '€', 'fullsearch');
    const links = await resultLinks(p);
    check(links.includes(`/Wiki/${EURO_PAGE}`), `search for the euro found: ${links.join(', ')}`);
  });

  await step('the second tab of one user is merged, not overwritten', ['log in through the form'], async () => {
    const p = A.page;
    await p.goto(`${base}/Wiki/${MERGE_PAGE}`);
    await p.fill('textarea[name="text"]', 'Zeile eins\nZeile zwei\nZeile drei');
    check((await saveEditor(p)).status() === 200, 'the page was not created');
    const tab2 = await A.ctx.newPage();
    tab2.__label = 'erna-tab2';
    await watchPolicy(tab2);
    openPages.push(tab2);
    await p.goto(`${base}/Edit/${MERGE_PAGE}`);
    await tab2.goto(`${base}/Edit/${MERGE_PAGE}`);
    await p.fill('textarea[name="text"]', 'Zeile EINS\nZeile zwei\nZeile drei');
    check((await saveEditor(p)).status() === 200, 'the first tab did not save');
    await tab2.fill('textarea[name="text"]', 'Zeile eins\nZeile zwei\nZeile DREI');
    const refused = await saveEditor(tab2);
    check(refused.status() === 409, `the second tab's save answered ${refused.status()}`);
    check((await bodyText(tab2)).includes('Beide Änderungen sind unten zusammengeführt'), 'no merge notice');
    const merged = (await tab2.inputValue('textarea.wikisource')).replace(/\r\n/g, '\n');
    check(merged === 'Zeile EINS\nZeile zwei\nZeile DREI', `merged text:\n${merged}`);
    check((await count(tab2, 'div.diff div.added')) > 0, 'no difference shown');
    const stored = fs.readFileSync(path.join(pageDir, `${MERGE_PAGE}.wik`), 'latin1').replace(/\r\n/g, '\n');
    check(stored === 'Zeile EINS\nZeile zwei\nZeile drei', `the refused save changed the file: ${stored}`);
    check((await saveEditor(tab2)).status() === 200, 'the merged text did not save');
    check((await bodyText(tab2)).includes('Zeile EINS Zeile zwei Zeile DREI'), 'the merge is not on the page');
    openPages.splice(openPages.indexOf(tab2), 1);
    await tab2.close();
  });

  await step('"Abbrechen" ends the notice', ['the second tab of one user is merged, not overwritten'], async () => {
    await openEditor(A.page, MERGE_PAGE);
    await B.page.goto(`${base}/Edit/${MERGE_PAGE}`);
    check((await count(B.page, 'textarea.wikisource')) === 1, 'the second user gets no editor');
    const footer = await B.page.locator('div.footer').innerText();
    check(footer.includes('Sie bearbeiten') && footer.includes('ebenfalls geöffnet von Erna Schulz seit'),
      `footer: ${footer}`);
    await A.page.fill('textarea[name="text"]', 'Verworfen');
    await navClick(A.page, 'input[name="cancel"]');
    check((await bodyText(A.page)).includes('Zeile EINS'), 'cancel did not return to the page');
    await B.page.goto(`${base}/Edit/${MERGE_PAGE}`);
    check((await count(B.page, 'div.notice.editing')) === 0, 'the notice outlived the cancel');
    await navClick(B.page, 'input[name="cancel"]');
  });

  await step('"Zur\u00fccksetzen" asks before it discards typed text', ['"Abbrechen" ends the notice'], async () => {
    const p = A.page;
    await p.goto(`${base}/Edit/${MERGE_PAGE}`);
    const loaded = await p.inputValue('textarea[name="text"]');
    const asked = [];
    const answer = (yes) => p.once('dialog', (d) => { asked.push(d.message()); yes ? d.accept() : d.dismiss(); });
    answer(false);
    await p.fill('textarea[name="text"]', 'Getippt');
    await p.click('input[type="reset"]');
    check(asked.length === 1 && asked[0].includes('verwerfen'), `asked: ${asked.join(' | ')}`);
    check((await p.inputValue('textarea[name="text"]')) === 'Getippt', 'the typed text was discarded');
    answer(true);
    await p.click('input[type="reset"]');
    check((await p.inputValue('textarea[name="text"]')) === loaded, 'the text was not reset');
    // Nothing typed: nothing to ask.
    await p.click('input[type="reset"]');
    check(asked.length === 2, 'asked with nothing typed');
    await navClick(p, 'input[name="cancel"]');
  });

  await step('an empty text asks before it deletes', ['the second tab of one user is merged, not overwritten'], async () => {
    const p = A.page;
    await p.goto(`${base}/Edit/${MERGE_PAGE}`);
    await p.fill('textarea[name="text"]', '');
    let asked = '';
    p.once('dialog', (d) => {
      asked = d.message();
      d.dismiss();
    });
    // The click returns once the dialog is answered.
    await p.locator('input[type="submit"][value=" Save "]').click();
    check(asked.includes('Soll die Seite gelöscht werden?'), `asked: "${asked}"`);
    check(fs.existsSync(path.join(pageDir, `${MERGE_PAGE}.wik`)), 'the page was deleted without asking');
    await navClick(p, 'input[name="cancel"]');
  });
}

// ------------------------------------------------------------ drafts

const DRAFT_PAGE = 'EntwurfSeite';
const LOGIN_PAGE_DRAFT = 'AnmeldeEntwurf';

function draftFile(user, page) {
  return path.join(pageDir, '.drafts', user, page);
}

async function waitFor(cond, what, ms = 15000) {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    if (await cond()) return;
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`waited in vain for ${what}`);
}

// Types in a tab of ctx and closes it; p opens the editor again, restores
// the draft and saves it. On a phone the offer must fit the screen.
async function draftFromClosedTab(ctx, p, user, name, label, phone = false) {
  const tab = await ctx.newPage();
  tab.__label = label;
  await watchPolicy(tab);
  openPages.push(tab);
  await tab.goto(`${base}/Edit/${name}`);
  check((await count(tab, '[data-draft]')) === 1, 'the editor names no draft address');
  await tab.fill('textarea[name="text"]', 'Getippt, nie gespeichert.');
  openPages.splice(openPages.indexOf(tab), 1);
  await tab.close();
  await waitFor(() => fs.existsSync(draftFile(user, name)), 'the draft file');

  await p.goto(`${base}/Edit/${name}`);
  const offer = await p.locator('form.draft').innerText();
  check(/Entwurf vom \d\d\.\d\d\.\d{4}, \d\d:\d\d/.test(offer), `offer: ${offer}`);
  check((await p.inputValue('textarea.wikisource')) === '', 'the editor was filled before asking');
  if (phone) {
    const problems = await layoutProblems(p);
    check(problems.length === 0, `the offer: ${problems.join('; ')}`);
  }
  await navClick(p, 'form.draft input[name="restore"]');
  const text = (await p.inputValue('textarea.wikisource')).replace(/\r\n/g, '\n');
  check(text === 'Getippt, nie gespeichert.', `restored text: ${text}`);
  check((await saveEditor(p)).status() === 200, 'the restored draft did not save');
  check((await bodyText(p)).includes('Getippt, nie gespeichert.'), 'the saved page lacks the text');
  check(!fs.existsSync(draftFile(user, name)), 'the save left the draft');
  await p.goto(`${base}/Edit/${name}`);
  check((await count(p, 'form.draft')) === 0, 'a draft is offered after the save');
  await navClick(p, 'input[name="cancel"]');
}

// A text typed in a tab that is then closed comes back as a draft; a save
// that meets the login page keeps its text until the next login.
async function draftSteps(A) {
  await step('a draft from a closed tab is offered and restored', ['log in through the form'], async () => {
    await draftFromClosedTab(A.ctx, A.page, nameA, DRAFT_PAGE, 'erna-draft');
  });

  await step('a save after the login expired keeps its text until the next login', ['log in through the form'], async () => {
    const p = A.page;
    await p.goto(`${base}/Edit/${LOGIN_PAGE_DRAFT}`);
    await p.fill('textarea[name="text"]', 'Nach Ablauf der Anmeldung getippt.');
    await A.ctx.clearCookies();
    await saveEditor(p);
    check((await p.title()) === 'Login', `the save answered "${await p.title()}"`);
    await p.fill('form[name="login"] input[name="username"]', userA);
    await p.fill('form[name="login"] input[name="password"]', passA);
    await navClick(p, 'form[name="login"] input[type="submit"]');
    check((await count(p, 'div.bar')) === 1, 'no menu bar after logging in again');
    await waitFor(() => fs.existsSync(draftFile(nameA, LOGIN_PAGE_DRAFT)), 'the text sent on as a draft');
    await p.goto(`${base}/Edit/${LOGIN_PAGE_DRAFT}`);
    await navClick(p, 'form.draft input[name="restore"]');
    const text = (await p.inputValue('textarea.wikisource')).replace(/\r\n/g, '\n');
    check(text === 'Nach Ablauf der Anmeldung getippt.', `restored text: ${text}`);
    await navClick(p, 'input[name="cancel"]');
    check(!fs.existsSync(draftFile(nameA, LOGIN_PAGE_DRAFT)), '"Abbrechen" left the draft');
  });
}

// ------------------------------------------------------------ messages, preview, phones

const PREVIEW_LINE = "Eine neue Zeile mit '''Vorschau'''.";

async function wrongPasswordStep() {
  await step('a wrong password is refused with a message', ['the login page comes first, styled'], async () => {
    const { ctx, page } = await newUserPage('wrong-password');
    await page.goto(`${base}/Wiki/TestStart`);
    check((await count(page, 'p.failed')) === 0, 'the first login page already reports a failure');
    await page.fill('form[name="login"] input[name="username"]', userA);
    await page.fill('form[name="login"] input[name="password"]', `${passA}-falsch`);
    await navClick(page, 'form[name="login"] input[type="submit"]');
    check((await page.title()) === 'Login', `after a wrong password the title is "${await page.title()}"`);
    const msg = (await page.locator('div.login p.failed').innerText()).trim();
    check(msg.startsWith('Anmeldung fehlgeschlagen'), `message: "${msg}"`);
    check(!(await cookie(ctx, 'tarnwell-auth')), 'a wrong password set a login cookie');
    await page.screenshot({ path: path.join(outDir, 'desktop-login-failed.png') });
    openPages.splice(openPages.indexOf(page), 1);
    await ctx.close();
  });
}

// "Vorschau" shows the text above the still-open editor without saving;
// "Abbrechen" leaves without saving; a save after a preview stores the text.
async function previewCancelSaveSteps(user) {
  const p = user.page;
  const stored = () => fs.readFileSync(path.join(pageDir, `${PAGE}.wik`));
  await step('the editor previews without saving', ['saving ends the notice'], async () => {
    const before = stored();
    await p.goto(`${base}/Edit/${PAGE}`);
    await p.fill('textarea[name="text"]', `${TEXT}\n${PREVIEW_LINE}`);
    const resp = await navClick(p, 'input[name="preview"]');
    check(resp.status() === 200, `preview answered ${resp.status()}`);
    check((await p.locator('div.preview b').last().innerText()) === 'Vorschau', 'preview lacks the new bold word');
    check((await p.locator('div.preview h3').innerText()).trim() === 'Überschrift mit Umlauten', 'preview lacks the heading');
    const text = (await p.inputValue('textarea.wikisource')).replace(/\r\n/g, '\n');
    check(text === `${TEXT}\n${PREVIEW_LINE}`, `the editor lost the typed text:\n${text}`);
    check(stored().equals(before), 'the preview saved the page');
    await p.screenshot({ path: path.join(outDir, 'desktop-preview.png'), fullPage: true });
  });

  await step('the editor is left without saving', ['the editor previews without saving'], async () => {
    const before = stored();
    if ((await count(p, 'input[name="cancel"]')) > 0) {
      await navClick(p, 'input[name="cancel"]');
    } else {
      // Without a cancel button the way out is the page itself.
      await p.goto(`${base}/Wiki/${PAGE}`);
    }
    check(stored().equals(before), 'leaving the editor saved the page');
    check(!(await bodyText(p)).includes('Eine neue Zeile mit Vorschau'), 'the page shows the unsaved line');
  });

  await step('a previewed text is saved', ['the editor previews without saving'], async () => {
    await p.goto(`${base}/Edit/${PAGE}`);
    await p.fill('textarea[name="text"]', `${TEXT}\n${PREVIEW_LINE}`);
    await navClick(p, 'input[name="preview"]');
    const resp = await navClick(p, 'input[type="submit"][value=" Save "]');
    check(resp.status() === 200, `save answered ${resp.status()}`);
    check((await bodyText(p)).includes('Eine neue Zeile mit Vorschau'), 'the saved page lacks the new line');
    check(stored().includes(Buffer.from(PREVIEW_LINE, 'latin1')), 'the text file lacks the new line');
  });
}

// A double-click on a word selects it; on the page's empty ground it opens
// the editor.
async function doubleClickStep(user) {
  await step('a double-click selects a word, off the text it opens the editor', ['a previewed text is saved'], async () => {
    const p = user.page;
    await p.goto(`${base}/Wiki/${PAGE}`);
    await p.locator('div.middle b').first().dblclick();
    await p.waitForTimeout(300);
    check(new URL(p.url()).pathname === `/Wiki/${PAGE}`, `a double-click on a word went to ${p.url()}`);
    const selected = await p.evaluate(() => String(window.getSelection()).trim());
    check(selected.length > 0, 'the double-click selected nothing');
    const footer = p.locator('div.footer');
    const box = await footer.boundingBox();
    const nav = p.waitForURL(`**/Edit/${PAGE}`);
    await footer.dblclick({ position: { x: box.width - 4, y: box.height - 4 } });
    await nav;
    check((await count(p, 'textarea.wikisource')) === 1, 'no editor after a double-click off the text');
  });
}

// What a phone must not show: an element running past the screen's edge
// (other than inside a box that scrolls) or text under 14 CSS px; and the
// menu bar's and the forms' touch targets are at least 40 px high.
async function layoutProblems(page) {
  return page.evaluate(() => {
    const W = document.documentElement.clientWidth;
    const problems = [];
    const scrollsInside = (e) => {
      for (let q = e.parentElement; q && q !== document.body; q = q.parentElement) {
        const o = getComputedStyle(q).overflowX;
        if (o === 'auto' || o === 'scroll' || o === 'hidden') return true;
      }
      return false;
    };
    const name = (e) => `${e.tagName.toLowerCase()}${e.className ? '.' + String(e.className).split(' ')[0] : ''}`;
    if (document.documentElement.scrollWidth > W + 1)
      problems.push(`page is ${document.documentElement.scrollWidth}px wide in ${W}px`);
    for (const e of document.body.querySelectorAll('*')) {
      const cs = getComputedStyle(e);
      if (cs.display === 'none' || cs.visibility === 'hidden') continue;
      const r = e.getBoundingClientRect();
      if (r.width === 0 && r.height === 0) continue;
      if ((r.right > W + 1 || r.left < -1) && !scrollsInside(e))
        problems.push(`${name(e)} spans ${Math.round(r.left)}..${Math.round(r.right)}px`);
      const text =
        [...e.childNodes].some((n) => n.nodeType === 3 && n.textContent.trim()) ||
        e.matches('input:not([type="checkbox"]):not([type="hidden"]), textarea, select');
      if (text && parseFloat(cs.fontSize) < 14)
        problems.push(`${name(e)} "${(e.textContent || e.value || '').trim().slice(0, 24)}" at ${cs.fontSize}`);
      if (e.matches('div.bar a, input[type="submit"], input[type="reset"], select') && r.height < 40)
        problems.push(`${name(e)} "${(e.title || e.value || '').trim()}" only ${Math.round(r.height)}px high`);
    }
    return problems;
  });
}

const VIEWS = [
  ['start', () => '/Wiki/StartPage'],
  ['table', () => `/Wiki/${PAGE}`],
  ['editor', () => `/Edit/${PAGE}`],
  ['history', () => `/History/${PAGE}`],
];

async function screenshotSteps(user, size) {
  await step(`screenshots at ${size} size`, ['create a page through the editor'], async () => {
    for (const [label, url] of VIEWS) {
      const resp = await user.page.goto(`${base}${url()}`);
      check(resp.status() === 200, `${label} answered ${resp.status()}`);
      await user.page.screenshot({ path: path.join(outDir, `${size}-${label}.png`), fullPage: true });
    }
  });
}

// The flow again on an emulated phone: a wrong and a right login, the
// views, a preview and a save, each page laid out for the narrow screen.
async function phoneSteps() {
  const ctx = await browser.newContext({
    viewport: { width: 390, height: 844 },
    deviceScaleFactor: 3,
    isMobile: true,
    hasTouch: true,
    locale: 'de-DE',
  });
  const page = await ctx.newPage();
  page.__label = 'phone';
  await watchPolicy(page);
  page.setDefaultTimeout(8000);
  openPages.push(page);

  // As the second user, who holds the page's edit lock.
  await step('on a phone the login says when it fails', ['log in through the form'], async () => {
    await page.goto(`${base}/Wiki/TestStart`);
    const first = await layoutProblems(page);
    check(first.length === 0, `login page: ${first.join('; ')}`);
    await page.fill('form[name="login"] input[name="username"]', userB);
    await page.fill('form[name="login"] input[name="password"]', 'falsch');
    await navClick(page, 'form[name="login"] input[type="submit"]');
    check((await page.locator('p.failed').innerText()).includes('Anmeldung fehlgeschlagen'), 'no failure message');
    await page.screenshot({ path: path.join(outDir, 'phone-login-failed.png'), fullPage: true });
    await login(page, userB, passB);
    check((await count(page, 'div.bar')) === 1, 'no menu bar after logging in on the phone');
  });

  await step('on a phone a double tap does not open the editor', ['on a phone the login says when it fails'], async () => {
    await page.goto(`${base}/Wiki/${PAGE}`);
    check(!!(await attr(page, 'body', 'data-edit')), 'the double-click editor is off for this user');
    const box = await page.locator('div.footer').boundingBox();
    const x = box.x + box.width - 4, y = box.y + box.height - 4;
    await page.evaluate(() => {
      window.__dblclicks = 0;
      document.addEventListener('dblclick', () => { window.__dblclicks++; });
    });
    await page.touchscreen.tap(x, y);
    await page.touchscreen.tap(x, y);
    await page.waitForTimeout(800);
    const fired = await page.evaluate(() => window.__dblclicks).catch(() => -1);
    check(new URL(page.url()).pathname === `/Wiki/${PAGE}`, `a double tap (${fired} dblclick) went to ${page.url()}`);
  });

  await step('on a phone every view fits the screen', ['on a phone the login says when it fails'], async () => {
    const found = [];
    for (const [label, url] of VIEWS) {
      await page.goto(`${base}${url()}`);
      for (const p of await layoutProblems(page)) found.push(`${label}: ${p}`);
      await page.screenshot({ path: path.join(outDir, `phone-${label}.png`), fullPage: true });
    }
    check(found.length === 0, found.join('\n'));
    // The dark variant of the screen style, for a look.
    await page.emulateMedia({ colorScheme: 'dark' });
    await page.goto(`${base}/Wiki/${PAGE}`);
    await page.screenshot({ path: path.join(outDir, 'phone-table-dark.png'), fullPage: true });
    await page.emulateMedia({ colorScheme: 'light' });
  });

  await step('on a phone the editor previews and saves', ['on a phone every view fits the screen'], async () => {
    await page.goto(`${base}/Edit/${PAGE}`);
    const text = (await page.inputValue('textarea.wikisource')).replace(/\r\n/g, '\n');
    await page.fill('textarea[name="text"]', `${text}\nVom Telefon.`);
    await navClick(page, 'input[name="preview"]');
    check((await page.locator('div.preview').innerText()).includes('Vom Telefon.'), 'no preview on the phone');
    const problems = await layoutProblems(page);
    check(problems.length === 0, `preview: ${problems.join('; ')}`);
    await page.screenshot({ path: path.join(outDir, 'phone-preview.png'), fullPage: true });
    await navClick(page, 'input[type="submit"][value=" Save "]');
    check((await bodyText(page)).includes('Vom Telefon.'), "the phone's save is not shown");
  });

  await step('on a phone a draft from a closed tab is restored', ['on a phone the login says when it fails'], async () => {
    await draftFromClosedTab(ctx, page, nameB, 'TelefonEntwurf', 'phone-draft', true);
  });

  openPages.splice(openPages.indexOf(page), 1);
  await ctx.close();
}

// ------------------------------------------------------------ phone tables

const WIDE_PAGE = 'BreiteTabelle';
const WIDE_TEXT = [
  '||Spalte|Beschreibung|Menge|Einheit|Lieferant|Bemerkung|Adresse|',
  // Text only: a table that scrolls must be reachable by keyboard without a link in it.
  '|1|Donaudampfschifffahrtsgesellschaftskapitänsmütze|12|Stück|Großhandel Müller & Söhne|eilig|' +
    'Hauptstraße 123, 12345 Irgendwo-an-der-Donau|',
  '|2|Kurz|3|kg|Otto|–|–|',
].join('\n');

// Every table a page shows, on the narrowest usual phone: the page keeps its
// width, and a table wider than its box scrolls inside it (none is cut off).
async function phoneTableSteps() {
  await step('on a 375 px phone every table scrolls or wraps', ['three saves make three revisions',
    'upload an image and see it on the page'], async () => {
    const ctx = await browser.newContext({
      viewport: { width: 375, height: 812 }, deviceScaleFactor: 2, isMobile: true, hasTouch: true, locale: 'de-DE',
    });
    const page = await ctx.newPage();
    page.setDefaultTimeout(8000);
    page.setDefaultNavigationTimeout(15000);
    const found = [];
    try {
      await page.goto(`${base}/Wiki/TestStart`);
      await login(page, userA, passA);
      await page.goto(`${base}/Edit/${WIDE_PAGE}`);
      await page.fill('textarea[name="text"]', WIDE_TEXT);
      await saveEditor(page);
      const views = [
        ['wide table', `/Wiki/${WIDE_PAGE}`],
        ['history', '/History/VersionTestSeite'],
        ['attachments', '/Wiki/BildSeiteNeu'],
        ['difference', '/Diff/VersionTestSeite?rev1=1.1&rev2=1.3'],
        ['index', '/Wiki/IndexPage'],
        ['changes', '/Wiki/ChangesPage'],
      ];
      for (const [label, url] of views) {
        const resp = await page.goto(`${base}${url}`);
        check(resp.status() === 200, `${label} answered ${resp.status()}`);
        for (const p of await layoutProblems(page)) found.push(`${label}: ${p}`);
        const cut = await page.locator('table').evaluateAll((tables) => tables
          .filter((t) => t.scrollWidth > t.clientWidth + 1 && !['auto', 'scroll'].includes(getComputedStyle(t).overflowX))
          .map((t) => `table.${t.className || '-'} is ${t.scrollWidth}px in a ${t.clientWidth}px box that does not scroll`));
        found.push(...cut.map((c) => `${label}: ${c}`));
        await page.screenshot({ path: path.join(outDir, `phone375-${label.replace(/ /g, '-')}.png`), fullPage: true });
      }
      // The wide table is wider than the screen, so the check above saw it scroll.
      await page.goto(`${base}/Wiki/${WIDE_PAGE}`);
      const wide = await page.locator('div.middle table').first().evaluate((t) => t.scrollWidth > t.clientWidth);
      check(wide, 'the wide table fits the phone: the test page does not test scrolling');
    } finally {
      await ctx.close();
    }
    check(found.length === 0, `\n${found.join('\n')}`);
  });
}

// ------------------------------------------------------------ accessibility

const axeSource = fs.readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

// What axe-core finds of impact critical or serious on one page, as lines
// naming the rule and the elements it hit.
async function axeProblems(page, label) {
  await page.addScriptTag({ content: axeSource });
  const found = await page.evaluate(async () => {
    const r = await window.axe.run(document, { resultTypes: ['violations'] });
    return r.violations
      .filter((v) => v.impact === 'critical' || v.impact === 'serious')
      .map((v) => `${v.impact} ${v.id}: ${v.nodes.slice(0, 6).map((n) => n.target.join(' ') +
        (v.id === 'color-contrast' ? ` (${n.any[0]?.data?.fgColor} on ${n.any[0]?.data?.bgColor}, ${n.any[0]?.data?.contrastRatio})` : '')).join(', ')}` +
        `${v.nodes.length > 6 ? ` (+${v.nodes.length - 6})` : ''}`);
  });
  return found.map((f) => `${label}: ${f}`);
}

// Every page kind through axe-core, in both colour schemes. A context of its
// own lets the checker's script past the pages' Content-Security-Policy.
async function axeSteps(size, device) {
  await step(`axe-core finds nothing serious at ${size} size`, ['create a page through the editor',
    'upload an image and see it on the page', 'three saves make three revisions',
    'on a 375 px phone every table scrolls or wraps'], async () => {
    const ctx = await browser.newContext({ ...device, locale: 'de-DE', bypassCSP: true });
    const page = await ctx.newPage();
    page.setDefaultTimeout(8000);
    page.setDefaultNavigationTimeout(15000);
    const found = [];
    try {
      for (const scheme of ['light', 'dark']) {
        await page.emulateMedia({ colorScheme: scheme });
        await ctx.clearCookies();
        await page.goto(`${base}/Wiki/TestStart`);
        found.push(...(await axeProblems(page, `${scheme} login`)));
        await login(page, userA, passA);
        const views = [
          ['start', '/Wiki/StartPage'],
          ['table', `/Wiki/${PAGE}`],
          ['images', '/Wiki/BildSeiteNeu'],
          ['wide table', `/Wiki/${WIDE_PAGE}`],
          ['editor', '/Edit/BildSeiteNeu'],
          ['history', '/History/VersionTestSeite'],
          ['diff', '/Diff/VersionTestSeite?rev1=1.1&rev2=1.3'],
          ['settings', `/Wiki/${nameA}`],
        ];
        for (const [label, url] of views) {
          const resp = await page.goto(`${base}${url}`);
          check(resp.status() === 200, `${label} answered ${resp.status()}`);
          found.push(...(await axeProblems(page, `${scheme} ${label}`)));
        }
        await search(page, 'Seite', 'titlesearch');
        found.push(...(await axeProblems(page, `${scheme} search`)));
      }
    } finally {
      await ctx.close();
    }
    check(found.length === 0, `\n${found.join('\n')}`);
  });
}

// The first Tab of a page reaches the skip link, shown with a visible
// focus ring; following it puts the content next in line.
async function keyboardStep(user) {
  await step('the keyboard reaches the skip link first and sees where it is', ['log in through the form'], async () => {
    const p = user.page;
    await p.goto(`${base}/Wiki/${PAGE}`);
    await p.keyboard.press('Tab');
    const first = await p.evaluate(() => {
      const e = document.activeElement;
      const r = e.getBoundingClientRect();
      const cs = getComputedStyle(e);
      return { cls: e.className, text: e.textContent.trim(), top: r.top, bottom: r.bottom,
        outline: cs.outlineStyle !== 'none' && parseFloat(cs.outlineWidth) >= 2 };
    });
    check(first.cls === 'skip' && first.text === 'Zum Inhalt', `the first Tab reached ${first.cls} "${first.text}"`);
    check(first.bottom > 0 && first.top >= 0, `the focused skip link is off the screen (${first.top}..${first.bottom})`);
    check(first.outline, 'the focused skip link shows no focus ring');
    await p.keyboard.press('Enter');
    check(new URL(p.url()).hash === '#Inhalt', `the skip link went to ${p.url()}`);
    await p.keyboard.press('Tab');
    const inside = await p.evaluate(() => !!document.activeElement.closest('div.middle') &&
      getComputedStyle(document.activeElement).outlineStyle !== 'none');
    check(inside, 'after the skip link the next Tab is not in the content with a visible focus');
  });
}

try {
  await main();
} catch (err) {
  results.failed++;
  console.log(`not ok - harness: ${err && err.stack ? err.stack : err}`);
  try {
    await browser?.close();
  } catch {}
}
console.log(`${results.passed} passed, ${results.failed} failed, ${results.skipped} skipped`);
process.exit(results.failed || results.skipped ? 1 : 0);
