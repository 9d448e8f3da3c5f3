// What every page test needs: the page served over loopback under the window's content security
// policy, Chromium's headless shell, a stand-in for the shell's bridge, a clock the test moves
// by hand, and a record of every console error and policy violation.
import assert from "node:assert/strict";
import crypto from "node:crypto";
import fs from "node:fs";
import http from "node:http";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { after, before } from "node:test";
import { chromium } from "playwright-core";
import { stubShell } from "./stub_shell.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
export const ROOT = path.resolve(here, "../..");
export const UI = path.join(ROOT, "ui");
export const SCREENS_DIR = path.join(ROOT, "build", "page-screens");

// The shell's IPC endpoints as its policy names them: its URL scheme, then its local origin.
const IPC_SOURCES = "vintrela-ipc: http://vintrela-ipc.localhost";

export function scriptHash(file) {
  const digest = crypto.createHash("sha256").update(fs.readFileSync(path.join(UI, file)));
  return "'sha256-" + digest.digest("base64") + "'";
}

export function contentSecurityPolicy() {
  return [
    "default-src 'self'",
    "style-src 'self' 'unsafe-inline'",
    "img-src 'self' data:",
    "font-src 'self'",
    "connect-src " + IPC_SOURCES,
    "script-src 'self' " + scriptHash("app.js") + " " + scriptHash("i18n.js"),
  ].join("; ");
}

const TYPES = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".woff2": "font/woff2",
};

// Serves ui/ as the shell does: "/" and unknown paths give the start page, and HTML carries the
// policy header.
export async function startServer() {
  const fonts = ["unbounded-latin-wght-normal.woff2", "unbounded-cyrillic-wght-normal.woff2"];
  for (const f of fonts) {
    assert.ok(
      fs.existsSync(path.join(UI, "fonts", f)),
      `ui/fonts/${f} is missing: build the project first (it copies the fonts from node_modules)`
    );
  }
  const policy = contentSecurityPolicy();
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, "http://127.0.0.1");
    let rel = decodeURIComponent(url.pathname).replace(/\/+$/, "");
    if (rel === "") rel = "/index.html";
    let file = path.join(UI, path.normalize(rel));
    if (!file.startsWith(UI + path.sep) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      file = path.join(UI, "index.html");
    }
    const ext = path.extname(file);
    const headers = { "Content-Type": TYPES[ext] || "application/octet-stream" };
    if (ext === ".html") headers["Content-Security-Policy"] = policy;
    res.writeHead(200, headers);
    res.end(fs.readFileSync(file));
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address();
  return {
    url: `http://127.0.0.1:${port}/`,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

// Playwright gives every launch a fresh, temporary profile (user data folder) of its own.
// Scrollbars stay as the window has them (headless hides them by default): they take room,
// and the screenshots show their colours.
//
// The browser is Chromium's headless shell: the same engine without the browser around it. The
// whole browser run headless still makes its own pages (the address bar's list of suggestions
// for every context, a spare renderer ahead of each navigation), and took about a third more
// processor time than the pages under test needed.
const BROWSER_ARGS = [
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
];

export function launchBrowser() {
  return chromium.launch({
    executablePath: "/usr/bin/chromium-headless-shell",
    headless: true,
    ignoreDefaultArgs: ["--hide-scrollbars"],
    args: BROWSER_ARGS,
  });
}

// A sample info reply as the back end sends it; tests override single keys.
export function infoReply(overrides = {}) {
  return {
    mode: "install",
    version: "0.6.54",
    installed: null,
    dir: "C:\\Program Files\\Vintrela",
    size: 31429500,
    hasPayload: true,
    running: false,
    lang: "ru",
    passive: false,
    relaunch: false,
    desktop: true,
    purge: false,
    changelog: [
      { version: "0.6.54", items: ["Первый пункт.", "Второй пункт."] },
      { version: "0.6.52", items: ["Третий пункт."] },
    ],
    ...overrides,
  };
}

// One page in a context of its own (the clock belongs to the context).
//   info:     the "info" reply; replies: other commands, { value } or { error } or { hold: true },
//             and the two subscriptions, as "listen:progress" and "listen:result"
//   shell:    false leaves the bridge out (demo mode)
//   clock:    false keeps the real clock
//   motion:   false ends every transition and animation at once, for checks of layout and looks
//             that do not test motion: nothing is then left to wait for in real time
//   query, colorScheme, reducedMotion, route: as the test needs
export async function openPage(env, opts = {}) {
  const context = await env.browser.newContext({
    viewport: { width: 880, height: 560 },
    colorScheme: opts.colorScheme || "dark",
    reducedMotion: opts.reducedMotion || "no-preference",
  });
  // Only a bound for a failing test: a loaded machine may be slow to act.
  context.setDefaultTimeout(60000);
  // The clock is set before the tab exists, so that the tab's documents install it and pause it
  // in one go: set up in a live tab, it would run in real time between the two steps, and on a
  // loaded machine could pass the pause before it is asked for.
  if (opts.clock !== false) {
    await context.clock.install({ time: 0 });
    await context.clock.pauseAt(1000);
  }
  const page = await context.newPage();
  const problems = [];
  page.on("console", (m) => {
    if (m.type() === "error") problems.push("console error: " + m.text());
  });
  page.on("pageerror", (e) => problems.push("page error: " + e.message));
  const replies = { info: { value: opts.info || infoReply() }, ...(opts.replies || {}) };
  await page.addInitScript(stubShell, { shell: opts.shell !== false, replies });
  if (opts.motion === false) await page.route("**/style.css", withoutMotion);
  if (opts.route) await opts.route(page);
  // Not "load": a test may hold the fonts back, and the load event waits for them.
  await page.goto(env.server.url + (opts.query || ""), { waitUntil: "domcontentloaded" });

  const p = {
    page,
    problems,
    log: () => page.evaluate(() => window.__stub.log),
    calls: async (name) =>
      (await p.log()).filter((e) => e.what === "invoke" && (!name || e.name === name)),
    emit: (event, payload) =>
      page.evaluate(([e, pl]) => window.__stub.emit(e, pl), [event, payload]),
    answer: (name, outcome) =>
      page.evaluate(([n, o]) => window.__stub.answer(n, o), [name, outcome]),
    run: (ms) => page.clock.runFor(ms),
    // Moves the page clock to the page time t (performance.now).
    runTo: async (t) => {
      const now = await page.evaluate(() => performance.now());
      if (t > now) await page.clock.runFor(Math.round(t - now));
    },
    // Moves the page clock until the screen is shown; gives its log entry.
    runUntilScreen: async (id, maxMs = 5000) => {
      for (let ms = 0; ms <= maxMs; ms += 20) {
        const e = (await p.log()).find((x) => x.what === "screen" && x.name === id);
        if (e) return e;
        await page.clock.runFor(20);
      }
      assert.fail(`${id} not shown within ${maxMs} ms`);
    },
    stage: () =>
      page.evaluate(() => [...document.querySelectorAll(".screen.show")].map((s) => s.id).join()),
    text: (sel) => page.locator(sel).textContent(),
    // Lets the start-up finish: fonts loading in real time, then its timer in page time.
    ready: async () => {
      await until(() => page.evaluate(() => document.fonts.status === "loaded"));
      // The page's own wait for the fonts goes first; after this one its timer is set.
      await page.evaluate(() => document.fonts.ready.then(() => {}));
      for (let i = 0; i < 100; i++) {
        await page.clock.runFor(10);
        if (await page.evaluate(() => document.getElementById("app").classList.contains("ready")))
          return;
        await sleep(10);
      }
      assert.fail("the page never became ready");
    },
    // Waits in real time until no CSS transition runs (screens moving, the options opening):
    // they follow the browser's own clock, not the test's.
    settled: () =>
      until(() =>
        page.evaluate(() => document.getAnimations().every((a) => a.playState !== "running"))
      ),
    // No console error and no policy violation, ever.
    clean: async () => {
      const csp = (await p.log()).filter((e) => e.what === "csp");
      assert.deepEqual(problems, [], "console errors");
      assert.deepEqual(csp, [], "content security policy violations");
    },
    // Opens the page again in the same tab with another info reply and other replies: a fresh
    // document and stub log, without the cost of a new browser context. The clock runs on from
    // where it stands.
    reopen: async (o = {}) => {
      const again = { info: { value: o.info || infoReply() }, ...(o.replies || {}) };
      await page.addInitScript((r) => (window.__stubReplies = r), again);
      await page.goto(env.server.url + (o.query || ""), { waitUntil: "domcontentloaded" });
    },
    close: () => context.close(),
  };
  return p;
}

// The page's style sheet with one rule more, which gives every transition and animation no time.
const NO_MOTION = `
*, *::before, *::after {
  transition-duration: 0s !important;
  transition-delay: 0s !important;
  animation-duration: 0s !important;
  animation-delay: 0s !important;
}
`;
async function withoutMotion(route) {
  const response = await route.fetch();
  await route.fulfill({ response, body: (await response.text()) + NO_MOTION });
}

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Waits in real time (for what the test cannot drive: network, fonts, CSS transitions). The
// bound only ends a failing wait: a loaded machine can be many times slower than an idle one.
// Each look is a round trip through the browser, so it looks every 25 ms, not as fast as it can.
export async function until(fn, ms = 60000) {
  const end = Date.now() + ms;
  for (;;) {
    if (await fn()) return;
    if (Date.now() > end) assert.fail("timed out waiting for " + fn);
    await sleep(25);
  }
}

// One browser and one server per test file.
export function setup() {
  const env = {};
  before(async () => {
    env.server = await startServer();
    env.browser = await launchBrowser();
  });
  after(async () => {
    if (env.browser) await env.browser.close();
    if (env.server) await env.server.close();
  });
  return env;
}
