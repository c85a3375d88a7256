// The administration of users in a real browser on a phone-sized screen:
// the administrator logs in, creates a user on the administration page and
// reads the invitation link; the new user opens it in a browser of their
// own, chooses a password and lands logged in on their home page. Neither
// page may be wider than the screen, and the console shows no error. The
// new user then turns on the second factor with codes worked out here as an
// authenticator app would, and logs in again with password and code. Run by
// tests/e2e/run.sh after the main flow.
//
// Ends with the line "N passed, N failed" and a non-zero exit on failure.

import { chromium } from 'playwright-core';
import crypto from 'node:crypto';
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

// The code of an authenticator app (RFC 6238: HMAC-SHA-1, 30 s, 6 digits)
// for a base32 secret at a step.
function totpAt(secret, stepNo) {
  const alphabet = 'ABCDEFGHIJKLMNOPQRSTUVWXYZ234567';
  let bits = '';
  for (const ch of secret.replace(/[\s=]/g, '').toUpperCase()) bits += alphabet.indexOf(ch).toString(2).padStart(5, '0');
  const key = Buffer.alloc(Math.floor(bits.length / 8));
  for (let i = 0; i < key.length; i++) key[i] = parseInt(bits.slice(i * 8, i * 8 + 8), 2);
  const msg = Buffer.alloc(8);
  msg.writeBigUInt64BE(BigInt(stepNo));
  const mac = crypto.createHmac('sha1', key).update(msg).digest();
  const off = mac[mac.length - 1] & 15;
  const n = (mac.readUInt32BE(off) & 0x7fffffff) % 1000000;
  return String(n).padStart(6, '0');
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

  let secret = '';
  let used = 0; // the last step a code was given for: each works once
  const nextCode = () => {
    used = Math.max(used + 1, Math.floor(Date.now() / 1000 / 30));
    return totpAt(secret, used);
  };

  await step('the new user turns on the second factor on their home page', async () => {
    await submit(user, 'input[name="totpstart"]');
    secret = (await user.locator('code.totpsecret').innerText()).trim();
    check(/^[A-Z2-7]{32}$/.test(secret), `no secret shown: "${secret}"`);
    check((await user.locator('div.totp svg').count()) === 1, 'no QR code');
    await fitsScreen(user, 'the enrolment');
    await user.fill('input[name="totpcode"]', nextCode());
    await submit(user, 'input[name="totpconfirm"]');
    const text = await user.locator('body').innerText();
    const codes = text.match(/[A-Z2-7]{4}-[A-Z2-7]{4}-[A-Z2-7]{4}/g) || [];
    check(new Set(codes).size === 10, `expected ten recovery codes, saw ${codes.length}`);
    await fitsScreen(user, 'the recovery codes');
  });

  await step('a login with the second factor asks for the code after the password', async () => {
    await submit(user, 'button.logoff');
    check((await user.title()) === 'Login', `after the logoff the title is "${await user.title()}"`);
    await user.goto(`${base}/Wiki/LenaNeu`);
    await user.fill('form[name="login"] input[name="username"]', 'LenaNeu');
    await user.fill('form[name="login"] input[name="password"]', 'Lenas-Kennwort-42');
    await submit(user, 'form[name="login"] input[type="submit"]');
    check((await user.locator('input[name="totpcode"]').count()) === 1, 'no code form after the password');
    await fitsScreen(user, 'the code form');
    await user.fill('input[name="totpcode"]', nextCode());
    await submit(user, 'input[type="submit"]');
    check(new URL(user.url()).pathname === '/Wiki/LenaNeu', `landed on ${user.url()}`);
    check((await user.locator('div.bar').count()) === 1, 'not logged in after the code');
    await user.screenshot({ path: path.join(outDir, 'phone-totp-login.png'), fullPage: true });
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
