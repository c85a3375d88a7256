// The administration of users in a real browser on a phone-sized screen:
// the administrator logs in, creates a user on the administration page and
// reads the invitation link; the new user opens it in a browser of their
// own, chooses a password and lands logged in on their home page. Neither
// page may be wider than the screen, and the console shows no error. Run by
// tests/e2e/run.sh after the main flow.
//
// Ends with the line "N passed, N failed" and a non-zero exit on failure.

import { chromium } from 'playwright-core';
import fs from 'node:fs';
import path from 'node:path';

const base = need('E2E_BASE');
const outDir = need('E2E_OUT');
const executablePath = need('E2E_CHROMIUM');
const adminPass = need('E2E_ADMIN_PASS');
const PHONE = { width: 375, height: 740 };

function need(name) {
  const v = process.env[name];
  if (!v) {
    console.error(`admin_flow: ${name} is not set (run tests/e2e/run.sh)`);
    console.log('0 passed, 1 failed');
    process.exit(1);
  }
  return v;
}

function check(cond, msg) {
  if (!cond) throw new Error(msg);
}

const results = { passed: 0, failed: 0 };
const pages = [];

async function step(name, fn) {
  try {
    await fn();
    results.passed++;
    console.log(`ok - ${name}`);
  } catch (err) {
    results.failed++;
    console.log(`not ok - ${name}`);
    console.log(`  ${String(err && err.message ? err.message : err).split('\n').join('\n  ')}`);
    for (const p of pages) {
      try {
        await p.screenshot({ path: path.join(outDir, `admin-failed-${p.__label}.png`), fullPage: true });
      } catch {}
    }
    throw err;
  }
}

async function newPhonePage(browser, label) {
  const ctx = await browser.newContext({ viewport: PHONE, deviceScaleFactor: 2, isMobile: true, hasTouch: true });
  const page = await ctx.newPage();
  page.__label = label;
  page.__errors = [];
  page.on('console', (m) => {
    if (m.type() === 'error') page.__errors.push(m.text());
  });
  page.on('pageerror', (e) => page.__errors.push(String(e)));
  pages.push(page);
  return page;
}

// The page fits the screen: nothing is wider than the viewport.
async function fitsScreen(page, what) {
  const wide = await page.evaluate(() => document.documentElement.scrollWidth);
  check(wide <= PHONE.width + 1, `${what} is ${wide}px wide on a ${PHONE.width}px screen`);
}

async function submit(page, selector) {
  await Promise.all([page.waitForNavigation({ waitUntil: 'load' }), page.locator(selector).first().click()]);
}

const args = ['--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-sync'];
if (process.getuid?.() === 0) args.push('--no-sandbox');
fs.mkdirSync(outDir, { recursive: true });

let browser;
let link = '';
try {
  browser = await chromium.launch({ executablePath, args, headless: true });
  const admin = await newPhonePage(browser, 'admin');
  const user = await newPhonePage(browser, 'user');

  await step('the administrator reaches the administration page through the login', async () => {
    await admin.goto(`${base}/Admin/Users`);
    check((await admin.title()) === 'Login', `expected the login page, got "${await admin.title()}"`);
    await admin.fill('form[name="login"] input[name="username"]', 'WikiAdmin');
    await admin.fill('form[name="login"] input[name="password"]', adminPass);
    await submit(admin, 'form[name="login"] input[type="submit"]');
    check(new URL(admin.url()).pathname === '/Admin/Users', `landed on ${admin.url()}`);
    check((await admin.title()) === 'Benutzerverwaltung', `title "${await admin.title()}"`);
    await fitsScreen(admin, 'the administration page');
  });

  await step('creating a user shows the invitation link', async () => {
    await admin.fill('form.newuser input[name="user"]', 'lena neu');
    await admin.fill('form.newuser input[name="fullname"]', 'Lena Neu');
    await admin.fill('form.newuser input[name="email"]', 'lena@example.org');
    await submit(admin, 'form.newuser input[type="submit"]');
    link = (await admin.locator('p.invitation code').innerText()).trim();
    check(/\/Invitation\/LenaNeu\?code=[0-9a-f]{32}$/.test(link), `no invitation link: "${link}"`);
    const row = await admin.locator('table.users tr', { hasText: 'LenaNeu' }).innerText();
    check(row.includes('eingeladen, bis'), `the new user's row says "${row}"`);
    await fitsScreen(admin, 'the administration page with the new user');
  });

  await step('the invited user chooses a password and is logged in', async () => {
    const address = new URL(link);
    await user.goto(`${base}${address.pathname}${address.search}`);
    check((await user.locator('input[name="password2"]').count()) === 1, 'no password form');
    await fitsScreen(user, 'the invitation page');
    await user.fill('input[name="password"]', 'Lenas-Kennwort-42');
    await user.fill('input[name="password2"]', 'Lenas-Kennwort-42');
    await submit(user, 'input[type="submit"]');
    check(new URL(user.url()).pathname === '/Wiki/LenaNeu', `landed on ${user.url()}`);
    check((await user.title()) !== 'Login', 'the login page after the invitation');
    check((await user.locator('body').innerText()).includes('Lena'), 'not the home page');
  });

  await step('no console errors', async () => {
    for (const p of pages) check(p.__errors.length === 0, `${p.__label}: ${p.__errors.join(' | ')}`);
  });
} catch {
  // the step said what failed
} finally {
  if (browser) await browser.close();
}
console.log(`${results.passed} passed, ${results.failed} failed`);
process.exit(results.failed ? 1 : 0);
