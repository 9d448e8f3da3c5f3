// The document as served and the page's start-up: when the window is shown, the classes,
// the theme and the language.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { describe, test } from "node:test";
import { UI, infoReply, openPage, setup, sleep, until } from "./harness.mjs";

const env = setup();

describe("document", () => {
  test("as served: ids, keys, primary buttons, nothing inline", async () => {
    const p = await openPage(env);
    // The policy lets the page fetch nothing, so the file is handed to the browser's parser.
    const source = fs.readFileSync(path.join(UI, "index.html"), "utf8");
    const doc = await p.page.evaluate((html) => {
      const d = new DOMParser().parseFromString(html, "text/html");
      const all = [...d.querySelectorAll("*")];
      const screens = [...d.querySelectorAll("main.panel > section.screen")];
      return {
        lang: d.documentElement.lang,
        ids: all.filter((e) => e.id).map((e) => e.id),
        keys: [...d.querySelectorAll("[data-t]")].map((e) => e.dataset.t),
        inlineScripts: d.querySelectorAll("script:not([src])").length,
        scripts: [...d.querySelectorAll("script")].map((s) => s.getAttribute("src")),
        styles: d.querySelectorAll("style, [style]").length,
        handlers: all.flatMap((e) => [...e.attributes].map((a) => a.name)).filter((n) => /^on/.test(n)),
        screens: screens.map((s) => ({
          id: s.id,
          primaries: s.querySelectorAll(".btn.primary").length,
          firstOfRow: !!s.querySelector(".actions > .btn.primary:first-child"),
        })),
        drag: [...d.querySelectorAll("[data-shell-drag]")].map((e) => e.className),
        windowButtons: [...d.querySelectorAll(".wbtn")].map((b) => [
          b.id,
          b.tabIndex,
          b.getAttribute("aria-label"),
          b.hasAttribute("data-shell-drag"),
        ]),
        hidden: [...d.querySelectorAll("[hidden]")].map((e) => e.id),
        appClass: d.getElementById("app").className,
        layers: [...d.getElementById("app").children].map((e) => e.tagName.toLowerCase() + "." + e.className),
      };
    }, source);
    assert.equal(doc.lang, "ru");
    assert.deepEqual(doc.ids, [
      "app", "news", "news-list", "btn-theme", "btn-min", "btn-close", "s-welcome", "ver", "note",
      "go", "opts-toggle", "opts", "path", "change", "desktop", "need", "s-confirm", "ver-u",
      "purge", "go-un", "cancel", "s-work", "kicker", "pct", "phase", "file", "track", "s-done",
      "done-title", "done-text", "launch", "done-close", "s-error", "err", "retry", "err-close",
    ]);
    assert.deepEqual(doc.keys, [
      "whats_new", "bar", "lead", "options", "folder", "change", "desktop", "un_q", "un_text",
      "purge", "purge_hint", "remove", "cancel", "launch", "close", "fail", "retry", "close",
    ]);
    assert.equal(doc.inlineScripts, 0);
    assert.deepEqual(doc.scripts, ["i18n.js", "app.js"]);
    assert.equal(doc.styles, 0);
    assert.deepEqual(doc.handlers, []);
    assert.deepEqual(doc.screens, [
      { id: "s-welcome", primaries: 1, firstOfRow: true },
      { id: "s-confirm", primaries: 1, firstOfRow: true },
      { id: "s-work", primaries: 0, firstOfRow: false },
      { id: "s-done", primaries: 1, firstOfRow: true },
      { id: "s-error", primaries: 1, firstOfRow: true },
    ]);
    assert.deepEqual(doc.drag, ["titlebar", "titlebar-text"]);
    assert.deepEqual(doc.windowButtons, [
      ["btn-theme", -1, "☼", false],
      ["btn-min", -1, "—", false],
      ["btn-close", -1, "×", false],
    ]);
    assert.deepEqual(doc.hidden, ["news", "note"]);
    assert.equal(doc.appClass, "mode-install");
    assert.deepEqual(doc.layers, ["div.light", "div.grain", "aside.news", "header.titlebar", "main.panel"]);
    await p.clean();
    await p.close();
  });

  test("the policy is in force: an inline script is refused and reported", async () => {
    const p = await openPage(env);
    await p.ready();
    const ran = await p.page.evaluate(() => {
      const s = document.createElement("script");
      s.textContent = "window.__inline = 1";
      document.body.append(s);
      return window.__inline === 1;
    });
    assert.equal(ran, false);
    // The violation is reported a little later, in a task of its own.
    await until(async () => (await p.log()).some((e) => e.what === "csp"));
    await sleep(50);
    const csp = (await p.log()).filter((e) => e.what === "csp");
    assert.equal(csp.length, 1);
    assert.match(csp[0].directive, /^script-src/);
    await p.close();
  });
});

describe("start-up", () => {
  test("the window is shown only after info has answered and the fonts are ready", async () => {
    let releaseFonts;
    const fontsHeld = new Promise((r) => (releaseFonts = r));
    const p = await openPage(env, {
      replies: { info: { hold: true } },
      route: (page) =>
        page.route("**/fonts/*.woff2", async (route) => {
          await fontsHeld;
          await route.continue();
        }),
    });
    const shown = async () => (await p.log()).some((e) => e.what === "window" && e.name === "show");

    // Nothing until info answers: no texts, no screen, no window.
    await p.run(2000);
    assert.equal(await shown(), false);
    assert.equal(await p.stage(), "");
    assert.equal(await p.text("#go"), "");

    await p.answer("info", { value: infoReply() });
    await sleep(200);
    await p.run(2000);
    assert.equal(await p.text("#go"), "Установить", "texts are filled once info is in");
    assert.equal(await shown(), false, "still waiting for the fonts");
    assert.equal(await p.page.evaluate(() => document.fonts.status), "loading");

    releaseFonts();
    await p.ready();
    const log = await p.log();
    const answered = log.findIndex((e) => e.what === "answered" && e.name === "info");
    const show = log.findIndex((e) => e.what === "window" && e.name === "show");
    assert.ok(answered >= 0 && show > answered);
    assert.equal(log.filter((e) => e.what === "window").length, 1, "shown once");
    assert.equal(await p.stage(), "s-welcome");
    await p.clean();
    await p.close();
  });

  test("the show comes from a 30 ms timer after the fonts are ready", async () => {
    const p = await openPage(env);
    await p.page.evaluate(() => document.fonts.ready);
    await sleep(50);
    await p.run(29);
    assert.equal(await p.page.evaluate(() => document.getElementById("app").className), "mode-install");
    const opacity = () => p.page.evaluate(() => getComputedStyle(document.getElementById("app")).opacity);
    assert.equal(await opacity(), "0", "nothing shows before ready");
    await p.run(1);
    assert.equal(await p.page.evaluate(() => document.getElementById("app").className), "mode-install ready");
    const kinds = (await p.log()).map((e) => e.what + ":" + e.name);
    assert.deepEqual(kinds, [
      "listen:progress",
      "listen:result",
      "invoke:info",
      "window:show",
      "screen:s-welcome",
    ]);
    // The fade runs on the browser's clock, which the test does not move: its declaration is
    // checked, then its end.
    const fade = await p.page.evaluate(() => {
      const cs = getComputedStyle(document.getElementById("app"));
      return [cs.transitionProperty, cs.transitionDuration];
    });
    assert.deepEqual(fade, ["opacity", "0.35s"]);
    await until(async () => (await opacity()) === "1");
    await p.clean();
    await p.close();
  });

  test("reduced motion shortens the screen transitions and keeps their delays", async () => {
    for (const [reducedMotion, durations] of [
      ["no-preference", "0.33s, 0.5s, 0s"],
      ["reduce", "0.01s"], // one value, repeated for every property
    ]) {
      const p = await openPage(env, { reducedMotion });
      await p.ready();
      const got = await p.page.evaluate(() =>
        ["s-welcome", "s-work"].map((id) => {
          const cs = getComputedStyle(document.getElementById(id));
          return [cs.transitionDuration, cs.transitionDelay];
        })
      );
      assert.deepEqual(got, [
        [durations, "0.08s, 0.08s, 0s"],
        [durations, "0s, 0s, 0.33s"],
      ], reducedMotion);
      await p.clean();
      await p.close();
    }
  });

  test("class list of app and the first screen, by mode", async () => {
    const cases = [
      ["install", "mode-install ready", "s-welcome", "· установка"],
      ["uninstall", "mode-uninstall ready", "s-confirm", "· удаление"],
    ];
    for (const [mode, classes, screen, bar] of cases) {
      const p = await openPage(env, { info: infoReply({ mode }) });
      await p.ready();
      assert.equal(await p.page.evaluate(() => document.getElementById("app").className), classes);
      assert.equal(await p.stage(), screen);
      assert.equal(await p.text(".titlebar-text i"), bar);
      assert.equal(await p.text(".titlebar-text"), "Vintrela " + bar);
      // The primary button takes the focus 60 ms after its screen is shown.
      await p.run(60);
      const focused = await p.page.evaluate(() => document.activeElement.id);
      assert.equal(focused, mode === "install" ? "go" : "go-un");
      await p.clean();
      await p.close();
    }
  });

  test("theme: the query when exactly light or dark, else the colour-scheme preference", async () => {
    const cases = [
      ["", "dark", "dark"],
      ["", "light", "light"],
      ["?theme=light", "dark", "light"],
      ["?theme=dark", "light", "dark"],
      ["?theme=Light", "dark", "dark"],
      ["?theme=DARK", "light", "light"],
      ["?theme=", "light", "light"],
      ["?theme=blue", "dark", "dark"],
    ];
    for (const [query, colorScheme, want] of cases) {
      const p = await openPage(env, { query, colorScheme, replies: { info: { hold: true } } });
      // Set at once, long before the window is shown.
      assert.equal(await p.page.evaluate(() => document.documentElement.dataset.theme), want, query + " " + colorScheme);
      await p.clean();
      await p.close();
    }
  });

  test("language: from the reply when there is a table, else English", async () => {
    const cases = [
      ["ru", "ru", "Установить", "Параметры"],
      ["uk", "uk", "Встановити", "Параметри"],
      ["be", "be", "Усталяваць", "Параметры"],
      ["en", "en", "Install", "Options"],
      ["de", "de", "Installieren", "Optionen"],
      ["es", "es", "Instalar", "Opciones"],
      ["pt", "pt", "Instalar", "Opções"],
      ["fr", "en", "Install", "Options"],
      ["", "en", "Install", "Options"],
    ];
    // One page, opened again for each reply.
    let p = null;
    for (const [lang, want, go, options] of cases) {
      if (p) await p.reopen({ info: infoReply({ lang }) });
      else p = await openPage(env, { info: infoReply({ lang }) });
      await p.ready();
      assert.equal(await p.page.evaluate(() => document.documentElement.lang), want, lang);
      assert.equal(await p.text("#go"), go);
      assert.equal(await p.text("#opts-toggle span"), options);
      await p.clean();
    }
    await p.close();
  });

  test("every keyed element gets its text; nothing keyed stays empty", async () => {
    for (const mode of ["install", "uninstall"]) {
      const p = await openPage(env, { info: infoReply({ mode, lang: "en" }) });
      await p.ready();
      const empty = await p.page.evaluate(() =>
        [...document.querySelectorAll("[data-t]")].filter((e) => !e.textContent).map((e) => e.dataset.t)
      );
      assert.deepEqual(empty, []);
      assert.equal(await p.text("#s-confirm .title"), "Uninstall Vintrela?");
      assert.equal(await p.text(".news-title"), "What's new");
      await p.clean();
      await p.close();
    }
  });

  test("a refused info still shows the window, on the error screen with its text", async () => {
    const p = await openPage(env, { replies: { info: { error: "сбой" } } });
    await p.ready();
    assert.equal(await p.stage(), "s-error");
    assert.equal(await p.text("#err"), "сбой");
    assert.ok((await p.log()).some((e) => e.what === "window" && e.name === "show"));
    await p.clean();
    await p.close();
  });

  test("a failed subscription shows the error screen with its text instead of the first screen", async () => {
    const cases = [
      // subscription, mode, passive
      ["progress", "install", false],
      ["result", "install", false],
      ["result", "uninstall", false],
      ["progress", "install", true],
      ["result", "uninstall", true],
    ];
    for (const [event, mode, passive] of cases) {
      const name = `${event} ${mode}${passive ? " passive" : ""}`;
      const p = await openPage(env, {
        info: infoReply({ mode, passive }),
        replies: { ["listen:" + event]: { error: "подписка не удалась" } },
      });
      await p.ready();
      await p.run(60);
      assert.equal(await p.stage(), "s-error", name);
      assert.equal(await p.text("#err"), "подписка не удалась", name);
      assert.ok((await p.log()).some((e) => e.what === "window" && e.name === "show"), name);
      assert.deepEqual(await p.calls("start_install"), [], name);
      assert.deepEqual(await p.calls("start_uninstall"), [], name);
      await p.clean();
      await p.close();
    }
  });

  test("a subscription that fails later: the error screen at once, or after the frame of a run", async () => {
    const p = await openPage(env, { replies: { "listen:result": { hold: true } } });
    await p.ready();
    await p.run(60);
    assert.equal(await p.stage(), "s-welcome");
    await p.answer("listen:result", { error: "поздний отказ" });
    assert.equal(await p.stage(), "s-error");
    assert.equal(await p.text("#err"), "поздний отказ");
    await p.clean();
    await p.close();

    const run = await openPage(env, { replies: { "listen:progress": { hold: true } } });
    await run.ready();
    await run.run(60);
    await run.settled();
    await run.page.click("#go");
    await run.answer("listen:progress", { error: "обрыв" });
    await run.run(20);
    assert.equal(await run.stage(), "s-error");
    assert.equal(await run.text("#err"), "обрыв");
    assert.equal(await run.page.evaluate(() => document.getElementById("app").classList.contains("busy")), false);
    await run.clean();
    await run.close();
  });

  test("after a failed subscription, Try again starts the page over", async () => {
    const p = await openPage(env, { replies: { "listen:progress": { error: "нет" } } });
    await p.ready();
    await p.run(60);
    const reload = p.page.waitForEvent("domcontentloaded");
    await p.page.evaluate(() => document.getElementById("retry").click());
    await reload;
    await p.close();
  });
});
